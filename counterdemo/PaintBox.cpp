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
    canvas.Brush.Color = color;
    canvas.FillRect(QRect(0, 0, width(), height()));
    canvas.Brush = TBrush{};
    if (OnPaint)
        OnPaint(this, canvas);
}
