#pragma once

#include <cstdint>

#include "Canvas.h"
#include "Color.h"
#include "GraphicControl.h"

// The direction in which a jumper is drawn. otLeft and otRight stand the glyph upright.
enum TOrientationType : std::uint8_t { otUp, otDown, otLeft, otRight };
enum TBorderStyle : std::uint8_t { bsNone, bsSingle };

// One two-pin jumper of a circuit board: a pin header with two round pins and, when the
// jumper is installed (Closed), a shunt over both. A click toggles it.
//
// The glyph is drawn across a work bitmap (pins side by side along its width) and then turned
// to the orientation. Changing between the horizontal pair (otUp, otDown) and the vertical pair
// (otLeft, otRight) exchanges width and height at the next paint, but only once the jumper has
// painted: a jumper created with its final size keeps that size whatever its orientation.
class TTwoJumper : public TGraphicControl
{
    Q_OBJECT
public:
    // A new jumper is 34 x 18, otUp, open.
    explicit TTwoJumper(QWidget* parent = nullptr);

    // True: the shunt is installed (for an address jumper, the bit is 0). Repaints and tells
    // assistive tools when it changes; never fires OnClick.
    bool Closed() const { return closed; }
    void SetClosed(bool value);

    // Fill of the open pin header (repaints).
    TColor BaseColor() const { return baseColor; }
    void SetBaseColor(TColor value);
    // Fill of the two pins (repaints).
    TColor PinColor() const { return pinColor; }
    void SetPinColor(TColor value);
    // Fill of the shunt of a closed jumper (repaints).
    TColor JumperColor() const { return jumperColor; }
    void SetJumperColor(TColor value);
    // Repaints; a change of axis exchanges width and height at the next paint once painted.
    TOrientationType Orientation() const { return orientation; }
    void SetOrientation(TOrientationType value);
    // bsSingle outlines the header or shunt in black, bsNone in its own fill (repaints).
    TBorderStyle BorderStyle() const { return borderStyle; }
    void SetBorderStyle(TBorderStyle value);

    // Toggles Closed, lets a TRadioPanel parent with RadioEnabled run its radio pass, then
    // fires OnClick, which so sees the final states.
    void Click() override;

protected:
    void Paint(TCanvas& canvas) override;

private:
    bool closed = false;
    TColor baseColor = clGray;
    TColor pinColor = clYellow;
    TColor jumperColor = clMaroon;
    TOrientationType orientation = otUp;
    TBorderStyle borderStyle = bsSingle;

    TBitmap work;   // the glyph in its unturned frame
    TBitmap output; // the glyph turned to the orientation
    bool axisChanged = false;
    bool painted = false;
};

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
