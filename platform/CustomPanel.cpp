#include "CustomPanel.h"

#include <QPainter>

TCustomPanel::TCustomPanel(QWidget* parent) : QWidget(parent)
{
    // Qt no longer clears the background first, so Paint(), overridden or not, has to cover the
    // whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TCustomPanel::SetColor(TColor c)
{
    if (c == m_color)
        return;
    m_color = c;
    update();
}

void TCustomPanel::SetBevelOuter(TBevelCut b)
{
    if (b == m_bevelOuter)
        return;
    m_bevelOuter = b;
    update();
}

void TCustomPanel::SetBevelInner(TBevelCut b)
{
    if (b == m_bevelInner)
        return;
    m_bevelInner = b;
    update();
}

void TCustomPanel::SetBevelWidth(int w)
{
    if (w == m_bevelWidth)
        return;
    m_bevelWidth = w;
    update();
}

void TCustomPanel::paintEvent(QPaintEvent*)
{
    ++m_paintCount;
    Paint();
}

void TCustomPanel::Paint()
{
    QPainter p(this);
    p.fillRect(rect(), toQColor(m_color));
    QRect r = rect();
    const QColor light = toQColor(clWhite), dark = toQColor(clGray);
    auto bevel = [&](TBevelCut cut) {
        if (cut == bvNone)
            return;
        for (int i = 0; i < m_bevelWidth && r.width() > 1 && r.height() > 1; ++i) {
            if (cut != bvSpace) {
                const QColor& tl = cut == bvRaised ? light : dark;
                const QColor& br = cut == bvRaised ? dark : light;
                p.setPen(tl);
                p.drawLine(r.left(), r.top(), r.right(), r.top());
                p.drawLine(r.left(), r.top(), r.left(), r.bottom());
                p.setPen(br);
                p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
                p.drawLine(r.right(), r.top(), r.right(), r.bottom());
            }
            r.adjust(1, 1, -1, -1);
        }
    };
    bevel(m_bevelOuter);
    bevel(m_bevelInner);
}
