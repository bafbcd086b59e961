/*
 * Draws dial faces into a function-local cache keyed by fill and background, and computes the
 * rectangle that a needle's move leaves stale.
 */
#include "DialPaint.h"

#include <vector>

#include "Canvas.h"

const QImage& DialFace(TColor fill, TColor background)
{
    struct Face
    {
        TColor fill, background;
        QImage image;
    };
    static std::vector<Face> faces;
    for (const Face& f : faces)
        if (f.fill == fill && f.background == background)
            return f.image;
    QImage image(105, 105, QImage::Format_RGB32);
    image.fill(toQColor(background));
    TCanvas canvas(image);
    canvas.Brush.Color = fill;
    canvas.Pen.Color = clBlack;
    canvas.Ellipse(10, 10, 100, 100);
    faces.push_back({fill, background, image});
    return faces.back().image;
}

std::optional<QRect> NeedleRepaintBox(const PaintedDial& last, TColor face, QPoint tip)
{
    if (!last.painted || face != last.face)
        return std::nullopt;
    const QPoint centre(55, 55);
    // normalized() is needed because a tip may lie left of or above the centre. Tips (55, 100) and
    // (100, 55) give (55, 55)-(100, 100), which the margin widens to (54, 54)-(101, 101).
    const QRect needles = QRect(centre, last.tip).normalized() | QRect(centre, tip).normalized();
    return needles.adjusted(-1, -1, 1, 1);
}
