#include "Color.h"

#include <QApplication>
#include <QPalette>

TColor ColorToRGB(TColor c)
{
    if (!isSystemColor(c))
        return c & 0xFFFFFF;
    const QPalette pal = QApplication::palette();
    switch (c) {
    case clWindow:
        return fromQColor(pal.color(QPalette::Active, QPalette::Base));
    case clWindowText:
        return fromQColor(pal.color(QPalette::Active, QPalette::Text));
    case clBtnText:
        return fromQColor(pal.color(QPalette::Active, QPalette::ButtonText));
    case clBtnFace:
    // System colours without a case of their own resolve to the button face.
    default:
        return fromQColor(pal.color(QPalette::Active, QPalette::Button));
    }
}

QColor toQColor(TColor c)
{
    const TColor rgb = ColorToRGB(c);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

TColor fromQColor(const QColor& c)
{
    return RGB(c.red(), c.green(), c.blue());
}
