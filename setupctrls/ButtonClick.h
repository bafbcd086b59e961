#pragma once

// The handler a calibration button runs. Inside SetupCtrls only (not installed).

#include <QAbstractButton>
#include <functional>

// The click handler of a calibration button. Calibration swaps a button's handler between a
// start and a stop role, so the handler lives beside the button (a small child object that
// dies with it) and the button's clicked signal calls whatever is assigned at that moment,
// with the button as sender. An empty handler makes a click do nothing.
using TButtonClick = std::function<void(QObject* Sender)>;
void SetButtonClick(QAbstractButton* button, TButtonClick handler);
// The handler assigned to button, or an empty one.
TButtonClick ButtonClick(const QAbstractButton* button);
