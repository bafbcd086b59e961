#pragma once

// The drawn jumper's glyph geometry. Inside SetupCtrls only (not installed).

#include <QPoint>
#include <QRect>

#include "SetupCtrlsEnums.h" // TOrientationType

// Geometry of the glyph on a work bitmap w wide and h high, apart from painting so that it can
// be checked on its own. Boxes include their left and top edges and exclude right and bottom.
struct TJumperPins
{
    int radius;
    int x1, x2, y; // pin centres
    QRect leftBox() const { return QRect(x1 - radius, y - radius, 2 * radius, 2 * radius); }
    QRect rightBox() const { return QRect(x2 - radius, y - radius, 2 * radius, 2 * radius); }
};
TJumperPins jumperPins(int w, int h);

// Where work pixel (x, y) of a w x h work bitmap lands in the turned output.
QPoint turnedPixel(TOrientationType o, int x, int y, int w, int h);
