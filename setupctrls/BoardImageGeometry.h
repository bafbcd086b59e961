#pragma once

// Where the board picture draws and places itself: plain values, checked without widgets.
// Inside SetupCtrls only (not installed).

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the picture lands in a control of the given size: the whole client area when
// stretched, else unscaled in the middle when centred, else unscaled at the top left.
QRect PictureDestRect(bool stretch, bool center, QSize control, QSize picture);

// Top-left place that centres a control in a parent of the given (outer) size; the halves
// truncate toward zero.
QPoint CenteredPlace(QSize parentOuter, QSize control);
