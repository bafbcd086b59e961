#include "PaintBox.h"

#include <QPaintEvent>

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

void TPaintBox::paintEvent(QPaintEvent* event)
{
    paintRect = event->rect();
    TGraphicControl::paintEvent(event);
    paintRect = QRect();
}
