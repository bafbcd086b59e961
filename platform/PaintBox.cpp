#include "PaintBox.h"

#include <QPaintEvent>

TPaintBox::TPaintBox(QWidget* parent) : TGraphicControl(parent) {}

void TPaintBox::SetColor(TColor c)
{
    if (c == m_color)
        return;
    m_color = c;
    Invalidate();
}

void TPaintBox::Paint(TCanvas& canvas)
{
    // The surface keeps the previous frame; whatever OnPaint leaves undrawn must show the
    // box's colour, as the window behind it would.
    canvas.image().fill(toQColor(m_color));
    if (OnPaint)
        OnPaint(this, canvas);
}

void TPaintBox::paintEvent(QPaintEvent* event)
{
    m_paintRect = event->rect();
    TGraphicControl::paintEvent(event);
    m_paintRect = QRect();
}
