/*
 * Draws a two-pin jumper that toggles between open and closed when clicked. Paint composes the
 * glyph lying flat in m_work, copies it pixel by pixel into m_output in the wanted orientation,
 * and draws that on the canvas. The setters ignore an unchanged value and otherwise only store it
 * and ask for a repaint. A change between lying and standing is passed to Paint through
 * m_axisChanged.
 */
#include "TwoJumper.h"

#include <algorithm>

#include "Accessible.h"
#include "Components.h"
#include "Numbers.h"
#include "RadioPanel.h"
#include "TwoJumperGeometry.h"

namespace {

bool horizontal(TOrientationType o)
{
    return o == otUp || o == otDown;
}

} // namespace

TJumperPins jumperPins(int w, int h)
{
    const int a = static_cast<int>(RoundHalfEven(w / 3.5));
    TJumperPins p{};
    p.radius = std::min(a / 3, static_cast<int>(RoundHalfEven(h / 4.0)));
    p.x1 = a + 1;
    p.x2 = w - p.x1;
    p.y = h / 2;
    return p;
}

// Maps a pixel of the flat w x h glyph to its place in the output, which is h wide and w high for
// otLeft and otRight. In a 34 x 18 glyph, (33, 0) goes to (0, 0) for otLeft and to (17, 33) for
// otRight.
QPoint turnedPixel(TOrientationType o, int x, int y, int w, int h)
{
    switch (o) {
    case otDown:
        return QPoint(w - 1 - x, h - 1 - y);
    case otLeft:
        return QPoint(y, w - 1 - x); // the right end of the glyph goes to the top
    case otRight:
        return QPoint(h - 1 - y, x); // the right end goes to the bottom
    case otUp:
        break;
    }
    return QPoint(x, y);
}

TTwoJumper::TTwoJumper(QWidget* parent) : TGraphicControl(parent)
{
    installSetupCtrlsAccessibility();
    resize(34, 18);
}

// Unlike Click, this does not tell a surrounding radio panel about the change.
void TTwoJumper::SetClosed(bool value)
{
    if (value == m_closed)
        return;
    m_closed = value;
    Invalidate();
    announceCheckedChange(this);
}

void TTwoJumper::SetBaseColor(TColor value)
{
    if (value == m_baseColor)
        return;
    m_baseColor = value;
    Invalidate();
}

void TTwoJumper::SetPinColor(TColor value)
{
    if (value == m_pinColor)
        return;
    m_pinColor = value;
    Invalidate();
}

void TTwoJumper::SetJumperColor(TColor value)
{
    if (value == m_jumperColor)
        return;
    m_jumperColor = value;
    Invalidate();
}

void TTwoJumper::SetOrientation(TOrientationType value)
{
    if (value == m_orientation)
        return;
    // The size is not touched here, since Paint decides whether the control has to turn on screen.
    // Going from otUp to otDown keeps the axis and needs no resize.
    if (horizontal(value) != horizontal(m_orientation))
        m_axisChanged = true;
    m_orientation = value;
    Invalidate();
}

void TTwoJumper::SetBorderStyle(TBorderStyle value)
{
    if (value == m_borderStyle)
        return;
    m_borderStyle = value;
    Invalidate();
}

void TTwoJumper::Click()
{
    m_closed = !m_closed;
    Invalidate();
    announceCheckedChange(this);
    QWidget* p = parentWidget();
    if (TRadioPanel* panel = ExactlyOf<TRadioPanel>(p)) {
        // The state is already toggled when the panel is told, so SelectJumper sees the new value.
        if (panel->RadioEnabled())
            panel->SelectJumper(this);
    }
    // Comes last, so the base class's click handling runs after the toggle and the panel's
    // selection.
    TGraphicControl::Click();
}

void TTwoJumper::Paint(TCanvas& canvas)
{
    const int W = width(), H = height();
    // A standing control of 18 x 34 gets a work image of 34 x 18, so the drawing below needs no
    // case for orientation.
    if (horizontal(m_orientation))
        m_work.SetSize(W, H);
    else
        m_work.SetSize(H, W);
    const int w = m_work.Width(), h = m_work.Height();
    TCanvas& c = m_work.Canvas();

    QWidget* p = parentWidget();
    const TRadioPanel* panel = ExactlyOf<TRadioPanel>(p);
    const TColor background = panel ? panel->Color() : clBtnFace;
    c.Pen = TPen{background, 1, psSolid};
    c.Brush = TBrush{background, bsSolidBrush};
    // Fills the whole image first, because the rounded open shape leaves its corners and a margin
    // uncovered.
    c.Rectangle(0, 0, w, h);

    const TColor fill = m_closed ? m_jumperColor : m_baseColor;
    // Without a border the pen takes the fill colour, so the outline merges into the shape.
    c.Pen = TPen{m_borderStyle == bsSingle ? clBlack : fill, 1, psSolid};
    c.Brush = TBrush{fill, bsSolidBrush};
    if (m_closed)
        c.Rectangle(0, 0, w, h); // the shunt covers the whole glyph
    else
        c.RoundRect(1, 1, w - 1, h - 1, h / 2, h / 2);

    const TJumperPins pins = jumperPins(w, h);
    // No outline on the pins: the ellipses are pure fill. At 34 x 18 the first spans (8, 6) to
    // (14, 12).
    c.Pen.Style = psClear;
    c.Brush = TBrush{m_pinColor, bsSolidBrush};
    const int r = pins.radius;
    c.Ellipse(pins.x1 - r, pins.y - r, pins.x1 + r, pins.y + r);
    c.Ellipse(pins.x2 - r, pins.y - r, pins.x2 + r, pins.y + r);

    if (horizontal(m_orientation))
        m_output.SetSize(w, h);
    else
        m_output.SetSize(h, w);
    const QImage& src = m_work.image();
    QImage& dst = m_output.image();
    for (int y = 0; y < h; ++y) {
        // Reading and writing whole QRgb values requires both images to hold 32 bits per pixel.
        const QRgb* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QPoint t = turnedPixel(m_orientation, x, y, w, h);
            reinterpret_cast<QRgb*>(dst.scanLine(t.y()))[t.x()] = line[x];
        }
    }

    if (m_axisChanged) {
        // Cleared before the resize so that one change of axis swaps the sides once. The first
        // Paint drops the flag without resizing, since m_painted is set only at the end.
        m_axisChanged = false;
        // A jumper that has shown itself turns on screen; one still being set up keeps the
        // size it was given.
        if (m_painted)
            resize(H, W);
    }

    canvas.Draw(0, 0, m_output.image());
    m_painted = true;
}
