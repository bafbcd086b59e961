#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <optional>

#include "Color.h"

// What a dial's painting keeps between paints, apart from the window: the face drawn once per
// look, and the part of a dial a moving needle needs repainted.

// A dial's face, its circle in the square (10, 10)-(100, 100) with a black outline, over the
// paint box's colour. Rasterising the circle costs far more than the rest of a dial and a face
// has only two looks (white, or red at full scale), so each look is drawn once and copied in.
const QImage& DialFace(TColor fill, TColor background);

// What a dial showed when it was last painted: needle tip and face colour.
struct PaintedDial
{
    bool painted = false;
    QPoint tip;
    TColor face = clWhite;
};

// The part of the dial to repaint when its needle moves to `tip` with the face `face`: the box
// around the old and the new needle, or empty when the whole dial must be (never painted yet,
// or a new face colour).
std::optional<QRect> NeedleRepaintBox(const PaintedDial& last, TColor face, QPoint tip);
