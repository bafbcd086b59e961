#include "Canvas.h"

#include <QPainter>
#include <cstdlib>

namespace {

// Rasterises a shape whose box runs from (x1, y1) up to, not including, (x2, y2): `inside`
// tells whether a pixel belongs to the shape. Pixels of the shape with a 4-neighbour outside it
// are the outline (pen); the others are the fill (brush). Done pixel by pixel so that shapes are
// symmetric and never leave their box, whatever their size.
template <class Inside>
void rasterise(QImage& img, const TPen& pen, const TBrush& brush, int x1, int y1, int x2, int y2, Inside inside)
{
    const bool outline = pen.Style != psClear;
    const bool fill = brush.Style != bsClearBrush;
    const QRgb penRgb = toQColor(pen.Color).rgb(), brushRgb = toQColor(brush.Color).rgb();
    const int xa = std::max(x1, 0), xb = std::min(x2, img.width());
    const int ya = std::max(y1, 0), yb = std::min(y2, img.height());
    for (int y = ya; y < yb; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = xa; x < xb; ++x) {
            if (!inside(x, y))
                continue;
            const bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
            if (edge && outline)
                line[x] = penRgb;
            else if (fill)
                line[x] = brushRgb;
        }
    }
}

// Whether the centre of pixel (x, y) lies in the ellipse inscribed in the box.
bool inEllipse(int x, int y, double left, double top, double right, double bottom)
{
    const double rx = (right - left) / 2, ry = (bottom - top) / 2;
    if (rx <= 0 || ry <= 0)
        return false;
    const double dx = (x + 0.5 - (left + rx)) / rx, dy = (y + 0.5 - (top + ry)) / ry;
    return dx * dx + dy * dy <= 1.0;
}

} // namespace

void TCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    if (x2 <= x1 || y2 <= y1)
        return;
    rasterise(*img, Pen, Brush, x1, y1, x2, y2,
              [&](int x, int y) { return x >= x1 && x < x2 && y >= y1 && y < y2; });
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
    cw = std::min(std::max(cw, 0), x2 - x1);
    ch = std::min(std::max(ch, 0), y2 - y1);
    rasterise(*img, Pen, Brush, x1, y1, x2, y2, [&](int x, int y) {
        if (x < x1 || x >= x2 || y < y1 || y >= y2)
            return false;
        // In a corner square, the pixel must lie in that corner's ellipse.
        const bool left = x < x1 + cw / 2, right = x >= x2 - cw / 2;
        const bool top = y < y1 + ch / 2, bottom = y >= y2 - ch / 2;
        if (cw == 0 || ch == 0 || !((left || right) && (top || bottom)))
            return true;
        const double ex = left ? x1 : x2 - cw, ey = top ? y1 : y2 - ch;
        return inEllipse(x, y, ex, ey, ex + cw, ey + ch);
    });
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2)
{
    if (x2 <= x1 || y2 <= y1)
        return;
    rasterise(*img, Pen, Brush, x1, y1, x2, y2, [&](int x, int y) {
        return x >= x1 && x < x2 && y >= y1 && y < y2 && inEllipse(x, y, x1, y1, x2, y2);
    });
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
