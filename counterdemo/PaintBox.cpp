#include "PaintBox.h"

TPaintBox::TPaintBox(QWidget* parent) : TGraphicControl(parent) {}

void TPaintBox::SetColor(TColor c)
{
    if (c == color)
        return;
    color = c;
    Invalidate();
}

void TPaintBox::Paint(TCanvas& canvas)
{
    // The surface keeps the previous frame; whatever OnPaint leaves undrawn must show the
    // box's colour, as the window behind it would.
    canvas.image().fill(toQColor(color));
    if (OnPaint)
        OnPaint(this, canvas);
}
