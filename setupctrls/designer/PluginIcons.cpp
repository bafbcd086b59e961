/*
 * Paints each icon with QPainter calls on a transparent square pixmap. The public functions pass a
 * drawing lambda to one shared helper, which prepares the pixmap and wraps it as a QIcon; the
 * panel and jumper icons share the same jumper drawing.
 */
#include "PluginIcons.h"

#include <QPainter>
#include <QPixmap>
#include <functional>

namespace {

constexpr int iconSize = 22;

QIcon drawn(const std::function<void(QPainter&)>& draw)
{
    QPixmap pixmap(iconSize, iconSize);
    // A new pixmap holds undefined pixels until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return QIcon(pixmap);
}

// A jumper as on the card: grey header, two yellow pins, a maroon shunt when closed.
void drawJumper(QPainter& p, QRectF r, bool closed)
{
    p.setPen(Qt::black);
    p.setBrush(closed ? QColor(128, 0, 0) : QColor(128, 128, 128));
    p.drawRect(r);
    // Pins scale with the box: a height of 9 gives a diameter of 4.95, and a width of 19 puts the
    // centres 5.13 and 13.87 from the left edge.
    const qreal d = r.height() * 0.55;
    p.setBrush(QColor(255, 255, 0));
    p.drawEllipse(QPointF(r.left() + r.width() * 0.27, r.center().y()), d / 2, d / 2);
    p.drawEllipse(QPointF(r.left() + r.width() * 0.73, r.center().y()), d / 2, d / 2);
}

} // namespace

QIcon boardImageIcon()
{
    return drawn([](QPainter& p) {
        p.setPen(QColor(0, 80, 0));
        p.setBrush(QColor(30, 120, 50));
        p.drawRect(QRectF(1.5, 3.5, 19, 15));
        p.setBrush(Qt::black);
        p.drawRect(QRectF(4.5, 6.5, 6, 4));
        p.drawRect(QRectF(12.5, 6.5, 6, 4));
        p.setPen(QColor(220, 180, 60));
        for (int x = 4; x <= 18; x += 2)
            p.drawLine(QPointF(x, 15), QPointF(x, 18));
    });
}

QIcon highlightIcon()
{
    return drawn([](QPainter& p) {
        p.setBrush(Qt::NoBrush);
        // The wide translucent ring must come first so that the narrow opaque one lies on top of
        // its glow. At width 5 it spans 1.5 to 20.5, just inside the 22 pixels.
        p.setPen(QPen(QColor(255, 140, 0, 110), 5));
        p.drawEllipse(QRectF(4, 4, 14, 14));
        p.setPen(QPen(QColor(255, 140, 0), 2));
        p.drawEllipse(QRectF(4, 4, 14, 14));
    });
}

QIcon radioPanelIcon()
{
    return drawn([](QPainter& p) {
        p.setPen(QColor(90, 90, 90));
        p.setBrush(QColor(236, 236, 236));
        p.drawRect(QRectF(1.5, 2.5, 19, 17));
        drawJumper(p, QRectF(4.5, 5.5, 13, 5), true);
        drawJumper(p, QRectF(4.5, 12.5, 13, 5), false);
    });
}

QIcon jumperIcon()
{
    return drawn([](QPainter& p) { drawJumper(p, QRectF(1.5, 6.5, 19, 9), true); });
}
