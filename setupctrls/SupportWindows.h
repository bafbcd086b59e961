#pragma once

// What the setup supporter's windows are built from: the help window's scale on large
// screens, the dialog keys, the text memo and its Close button. Inside SetupCtrls only (not
// installed).

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSize>
#include <QString>

#include "Form.h"

class QKeyEvent;

// Scale of the help window on a large screen: the smaller of height/450 and width/800, at
// least 1.
double HelpScale(QSize screen);
// The help window's client size on that screen: width, then height, times the scale, each
// rounded half to even.
QSize ScaledHelpClientSize(QSize built, QSize screen);

// Enter presses defaultButton, Esc presses cancelButton (either may be null). True when the
// key was taken. A window made in code has no dialog keys of its own, so the supporter's
// windows route them here.
bool PressDialogButton(QKeyEvent* event, QPushButton* defaultButton, QPushButton* cancelButton);

// Sets a memo's whole text; CR LF pairs (and lone CRs or LFs) break it into lines.
void SetMemoText(QPlainTextEdit* memo, const QString& text);

// The parts the supporter's text windows share: a read-only memo at (8, 8), 305 x 89, with a
// vertical scroll bar, and a "Close" button at (left, 105), 73 x 25, first in the tab order,
// whose click calls closeClick with the button as sender. Both are shown with the window.
QPlainTextEdit* AddTextMemo(TForm* form, const QString& name);
QPushButton* AddCloseButton(TForm* form, QPlainTextEdit* memo, int left,
                            TForm::TNotifyEvent closeClick);
