#include "Canvas.h"

#include <QPainter>
#include <cmath>
#include <cstdlib>

namespace {

struct Span
{
    int left = 0, right = 0; // pixels left .. right - 1; empty when right <= left
};

// Pixels of row y whose centres lie in the ellipse inscribed in the box.
Span ellipseSpan(int y, double left, double top, double right, double bottom)
{
    const double rx = (right - left) / 2, ry = (bottom - top) / 2;
    if (rx <= 0 || ry <= 0)
        return {};
    const double dy = (y + 0.5 - (top + ry)) / ry;
    if (dy < -1 || dy > 1)
        return {};
    const double half = rx * std::sqrt(1 - dy * dy), cx = left + rx;
    return {static_cast<int>(std::ceil(cx - half - 0.5)),
            static_cast<int>(std::floor(cx + half - 0.5)) + 1};
}

// Rasterises a shape that is one span per row within rows y1 .. y2 - 1. Pixels of the shape
// with a 4-neighbour outside it are the outline (pen); the others are the fill (brush). Done
// row by row so that shapes are symmetric and never leave their box, whatever their size.
template <class SpanOf>
void rasterise(QImage& img, const TPen& pen, const TBrush& brush, int y1, int y2, SpanOf spanOf)
{
    const bool outline = pen.Style != psClear;
    const bool fill = brush.Style != bsClearBrush;
    if (!outline && !fill)
        return;
    const QRgb penRgb = toQColor(pen.Color).rgb(), brushRgb = toQColor(brush.Color).rgb();
    Span above{}, row = spanOf(y1);
    for (int y = y1; y < y2; ++y) {
        const Span below = y + 1 < y2 ? spanOf(y + 1) : Span{};
        if (y >= 0 && y < img.height() && row.right > row.left) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            const int from = std::max(row.left, 0), to = std::min(row.right, img.width());
            for (int x = from; x < to; ++x) {
                const bool edge = x == row.left || x == row.right - 1 || x < above.left ||
                                  x >= above.right || x < below.left || x >= below.right;
                if (edge && outline)
                    line[x] = penRgb;
                else if (fill)
                    line[x] = brushRgb;
            }
        }
        above = row;
        row = below;
    }
}

} // namespace

void TCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    if (x2 <= x1 || y2 <= y1)
        return;
    rasterise(*m_img, Pen, Brush, y1, y2, [&](int) { return Span{x1, x2}; });
}

void TCanvas::FillRect(const QRect& r)
{
    if (Brush.Style == bsClearBrush || r.isEmpty())
        return;
    QPainter p(m_img);
    p.fillRect(r, toQColor(Brush.Color));
}

void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int cw, int ch)
{
    if (x2 <= x1 || y2 <= y1)
        return;
    cw = std::min(std::max(cw, 0), x2 - x1);
    ch = std::min(std::max(ch, 0), y2 - y1);
    rasterise(*m_img, Pen, Brush, y1, y2, [&](int y) {
        // Rows in the top or bottom band take their ends from the corner ellipses.
        const bool top = y < y1 + ch / 2, bottom = y >= y2 - ch / 2;
        if (cw == 0 || ch == 0 || !(top || bottom))
            return Span{x1, x2};
        const double ey = top ? y1 : y2 - ch;
        const Span leftCorner = ellipseSpan(y, x1, ey, x1 + cw, ey + ch);
        const Span rightCorner = ellipseSpan(y, x2 - cw, ey, x2, ey + ch);
        if (leftCorner.right <= leftCorner.left)
            return Span{};
        return Span{std::min(leftCorner.left, x1 + cw / 2),
                    std::max(rightCorner.right, x2 - cw / 2)};
    });
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2)
{
    if (x2 <= x1 || y2 <= y1)
        return;
    rasterise(*m_img, Pen, Brush, y1, y2, [&](int y) { return ellipseSpan(y, x1, y1, x2, y2); });
}

void TCanvas::plot(int x, int y, QRgb c)
{
    if (x >= 0 && y >= 0 && x < m_img->width() && y < m_img->height())
        reinterpret_cast<QRgb*>(m_img->scanLine(y))[x] = c;
}

void TCanvas::LineTo(int x, int y)
{
    const QPoint from = m_penPos;
    m_penPos = QPoint(x, y);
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
    if (x < 0 || y < 0 || x >= m_img->width() || y >= m_img->height())
        return -1;
    const QRgb c = m_img->pixel(x, y);
    return RGB(qRed(c), qGreen(c), qBlue(c));
}

void TCanvas::SetPixel(int x, int y, TColor c)
{
    plot(x, y, toQColor(c).rgb());
}

void TCanvas::Draw(int x, int y, const QImage& src)
{
    QPainter p(m_img);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(x, y, src);
}

void TCanvas::CopyRect(const QRect& dest, const QImage& src, const QRect& source)
{
    if (dest.size() != source.size()) {
        StretchDraw(dest, src.copy(source));
        return;
    }
    QPainter p(m_img);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(dest.topLeft(), src, source);
}

void TCanvas::StretchDraw(const QRect& dest, const QImage& src)
{
    if (dest.isEmpty() || src.isNull())
        return;
    QPainter p(m_img);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (dest.size() == src.size())
        p.drawImage(dest.topLeft(), src);
    else
        p.drawImage(dest.topLeft(),
                    src.scaled(dest.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void TBitmap::SetSize(int w, int h)
{
    if (w == m_img.width() && h == m_img.height())
        return;
    m_img = QImage(std::max(w, 0), std::max(h, 0), QImage::Format_RGB32);
}
