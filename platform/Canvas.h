#pragma once

#include "PlatformExport.h"

#include <QImage>
#include <QPoint>
#include <QRect>

#include "Color.h"

enum TPenStyle : std::uint8_t
{
    psSolid,
    psClear
};
enum TBrushStyle : std::uint8_t
{
    bsSolidBrush,
    bsClearBrush
};

struct TPen
{
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
};

struct TBrush
{
    TColor Color = clWhite;
    TBrushStyle Style = bsSolidBrush;
};

// Drawing on a 32-bit image (bytes blue, green, red, unused) with the edge rules the widgets
// count on: rectangles, rounded rectangles and ellipse boxes include their left and top edges
// and exclude their right and bottom edges; a line excludes its end point. Never antialiased.
class KX_PLATFORM_EXPORT TCanvas
{
public:
    explicit TCanvas(QImage& image) : m_img(&image) {}

    TPen Pen;
    TBrush Brush;

    void Rectangle(int x1, int y1, int x2, int y2);
    void Rectangle(const QRect& r)
    {
        Rectangle(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    }
    // Fills with the brush alone; no outline.
    void FillRect(const QRect& r);
    // Corner ellipse cw wide and ch high.
    void RoundRect(int x1, int y1, int x2, int y2, int cw, int ch);
    void Ellipse(int x1, int y1, int x2, int y2);
    void MoveTo(int x, int y) { m_penPos = QPoint(x, y); }
    void LineTo(int x, int y);
    QPoint PenPos() const { return m_penPos; }

    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor c);

    // Block copy of the whole source with its top-left corner at (x, y).
    void Draw(int x, int y, const QImage& src);
    // Block copy of part of the source.
    void CopyRect(const QRect& dest, const QImage& src, const QRect& source);
    // Draws the source scaled into dest with a smooth (area-averaging) filter; a copy
    // when the sizes agree.
    void StretchDraw(const QRect& dest, const QImage& src);

    QImage& image() { return *m_img; }
    const QImage& image() const { return *m_img; }

private:
    void plot(int x, int y, QRgb c);

    QImage* m_img;
    QPoint m_penPos;
};

// An off-screen 32-bit image with a canvas on it.
class KX_PLATFORM_EXPORT TBitmap
{
public:
    TBitmap() : m_img(0, 0, QImage::Format_RGB32), m_canvas(m_img) {}
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return m_img.width(); }
    int Height() const { return m_img.height(); }
    // Resizes the image; its contents are undefined until drawn.
    void SetSize(int w, int h);
    TCanvas& Canvas() { return m_canvas; }
    QImage& image() { return m_img; }
    const QImage& image() const { return m_img; }

private:
    QImage m_img;
    TCanvas m_canvas;
};
