#include "Canvas.h"

#include <QPainter>
#include <cstdlib>

namespace {

// Sets up a painter for a shape whose box runs from (x1, y1) up to, not including, (x2, y2).
// With an outline the stroked shape is one pixel wider than its geometric rect, so the rect
// shrinks by one; without one the fill covers the rect exactly.
QRect shapeRect(QPainter& p, const TPen& pen, const TBrush& brush, int x1, int y1, int x2, int y2)
{
    p.setRenderHint(QPainter::Antialiasing, false);
    if (pen.Style == psClear) {
        p.setPen(Qt::NoPen);
    } else {
        QPen qp(toQColor(pen.Color));
        qp.setWidth(pen.Width);
        qp.setJoinStyle(Qt::MiterJoin);
        p.setPen(qp);
    }
    if (brush.Style == bsClearBrush)
        p.setBrush(Qt::NoBrush);
    else
        p.setBrush(toQColor(brush.Color));
    const int shrink = pen.Style == psClear ? 0 : 1;
    return QRect(x1, y1, x2 - x1 - shrink, y2 - y1 - shrink);
}

} // namespace

void TCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    if (x2 <= x1 || y2 <= y1)
        return;
    QPainter p(img);
    p.drawRect(shapeRect(p, Pen, Brush, x1, y1, x2, y2));
}

void TCanvas::FillRect(const QRect& r)
{
    if (Brush.Style == bsClearBrush || r.isEmpty())
        return;
    QPainter p(img);
    p.fillRect(r, toQColor(Brush.Color));
}

void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int cw, int ch)
{
    if (x2 <= x1 || y2 <= y1)
        return;
    QPainter p(img);
    const QRect r = shapeRect(p, Pen, Brush, x1, y1, x2, y2);
    p.drawRoundedRect(r, cw / 2.0, ch / 2.0, Qt::AbsoluteSize);
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2)
{
    if (x2 <= x1 || y2 <= y1)
        return;
    QPainter p(img);
    p.drawEllipse(shapeRect(p, Pen, Brush, x1, y1, x2, y2));
}

void TCanvas::plot(int x, int y, QRgb c)
{
    if (x >= 0 && y >= 0 && x < img->width() && y < img->height())
        reinterpret_cast<QRgb*>(img->scanLine(y))[x] = c;
}

void TCanvas::LineTo(int x, int y)
{
    const QPoint from = penPos;
    penPos = QPoint(x, y);
    if (Pen.Style == psClear)
        return;
    const QRgb c = toQColor(Pen.Color).rgb();
    // Bresenham from the pen position up to, not including, the end point.
    int x0 = from.x(), y0 = from.y();
    const int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
    const int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
    int err = dx + dy;
    while (x0 != x || y0 != y) {
        plot(x0, y0, c);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

TColor TCanvas::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= img->width() || y >= img->height())
        return -1;
    const QRgb c = img->pixel(x, y);
    return RGB(qRed(c), qGreen(c), qBlue(c));
}

void TCanvas::SetPixel(int x, int y, TColor c) { plot(x, y, toQColor(c).rgb()); }

void TCanvas::Draw(int x, int y, const QImage& src)
{
    QPainter p(img);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(x, y, src);
}

void TCanvas::CopyRect(const QRect& dest, const QImage& src, const QRect& source)
{
    if (dest.size() != source.size()) {
        StretchDraw(dest, src.copy(source));
        return;
    }
    QPainter p(img);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(dest.topLeft(), src, source);
}

void TCanvas::StretchDraw(const QRect& dest, const QImage& src)
{
    if (dest.isEmpty() || src.isNull())
        return;
    QPainter p(img);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (dest.size() == src.size())
        p.drawImage(dest.topLeft(), src);
    else
        p.drawImage(dest.topLeft(), src.scaled(dest.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void TBitmap::SetSize(int w, int h)
{
    if (w == img.width() && h == img.height())
        return;
    img = QImage(std::max(w, 0), std::max(h, 0), QImage::Format_RGB32);
}
