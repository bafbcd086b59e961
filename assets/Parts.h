/*
 * Draws electronic components from above, each as separate layers that a caller can ask for
 * through one base class. Positions are kept at board level around a centre point; a body gets its
 * depth from lift(), whose offset for a given height shifts the top face away from its foot. The
 * usual order is side walls from foot to top, then a move by that offset, then the top face and
 * its details, so later strokes cover earlier ones. Shading assumes light from the top left
 * throughout. Wherever the painter is moved, turned or clipped, save and restore enclose the
 * change.
 */
#pragma once

#include <QColor>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Drawing.h"
#include "Materials.h"
#include "Noise.h"

namespace photo {

// ---------------------------------------------------------------------------------------------
// Parts. Each draws itself in layers: copper under the solder mask, white silkscreen print,
// exposed metal, its outline for the shadows, and its body.

class Part
{
public:
    // Virtual so that a derived part, which may own strings or vectors, is destroyed properly
    // through a Part pointer.
    virtual ~Part() = default;
    // Every layer defaults to nothing, so a part overrides just those it has. Overrides may leave
    // their pen and brush set on the painter, so a new one must choose both before drawing shapes
    // instead of relying on what it receives.
    virtual void copper(QPainter&) const {}
    virtual void silk(QPainter&) const {}
    virtual void pads(QPainter&) const {}
    // An empty path with height 0 describes a part without a raised body; MountingHole relies on
    // this default.
    virtual QPainterPath outline() const { return {}; }
    virtual double height() const { return 0; }
    virtual void body(QPainter&) const {}
};

// Builds both outlines and wall footprints. A radius of zero or less gives sharp corners.
inline QPainterPath rectPath(const QRectF& r, double radius = 0)
{
    QPainterPath path;
    if (radius > 0)
        path.addRoundedRect(r, radius, radius);
    else
        path.addRect(r);
    return path;
}

// A dual in-line chip lying horizontally with its notch to the left; pin 1 is at the lower left.
class Dip : public Part
{
public:
    Dip(QPointF centre, int pinsPerSide, bool wide, QString marking, QString dateCode, double angle,
        uint32_t seed)
        : m_c(centre), m_n(pinsPerSide), m_wide(wide), m_marking(std::move(marking)),
          m_dateCode(std::move(dateCode)), m_angle(angle), m_seed(seed)
    {
    }

    // Pin position: index 0..n-1 from the left, on the top or bottom row.
    QPointF pin(int i, bool top) const
    {
        // Subtracting (m_n - 1) / 2.0 centres the row for odd and even counts alike. With 4 pins
        // the offsets are -1.5, -0.5, 0.5 and 1.5 times P; integer division would push an even row
        // half a step sideways. Y grows downward, so the top row takes the minus sign.
        return {m_c.x() + (i - (m_n - 1) / 2.0) * P, m_c.y() + (top ? -1 : 1) * rowSpan() / 2};
    }
    double rowSpan() const { return m_wide ? 6 * P : 3 * P; }
    QRectF bodyRect() const
    {
        // The length follows the pin count while the width is fixed per package. The width must
        // stay below rowSpan(), because body() takes the length of the leads from the difference.
        double len = m_n * P + 1.0, wid = m_wide ? 70.0 : 32.5;
        return {m_c.x() - len / 2, m_c.y() - wid / 2, len, wid};
    }

    void copper(QPainter& p) const override
    {
        // Plain white with no outline: the layer carries the shape of the pads, not a metal
        // colour. The radius of 4.6 leaves a 0.4 rim of copper around the 4.2 joints drawn in
        // pads().
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        for (int i = 0; i < m_n; ++i)
            for (bool top : {true, false})
                p.drawEllipse(pin(i, top), 4.6, 4.6);
    }
    void pads(QPainter& p) const override
    {
        for (int i = 0; i < m_n; ++i)
            for (bool top : {true, false})
                solderJoint(p, pin(i, top), 4.2);
    }
    QPainterPath outline() const override { return rectPath(bodyRect(), 1.5); }
    double height() const override { return 19; }

    void body(QPainter& p) const override
    {
        const QRectF b = bodyRect();
        // Hand-placed parts never sit quite square to the pads.
        p.save();
        // Moving to the centre, turning and moving back makes m_c the pivot; rotating alone would
        // swing the chip around the picture's origin. Copper and solder are drawn without this
        // turn, so the pads stay in line with the board.
        p.translate(m_c);
        p.rotate(m_angle);
        p.translate(-m_c);
        // Leads: the wide shoulder leaves the body and bends down; the narrow tail runs on into
        // the hole.
        const double gap = (rowSpan() - b.height()) / 2;
        // The gap runs from the body's edge to the row of holes, and the extra 1.2 carries the
        // shoulder just past the hole's centre line.
        const double shoulder = gap + 1.2;
        for (int i = 0; i < m_n; ++i)
            for (bool top : {true, false}) {
                QPointF q = pin(i, top);
                const double dir = top ? -1 : 1;
                const double edge = top ? b.top() : b.bottom();
                const double outer = edge + dir * shoulder;
                // A rectangle needs its upper edge first, and which end that is depends on the
                // row. On the top row it is the outer end, on the bottom row the end tucked 0.8
                // under the body. Both cases cover the shoulder plus that 0.8, which the body
                // later hides.
                QRectF wideRect(q.x() - 3.1, std::min(edge - dir * 0.8, outer), 6.2,
                                shoulder + 0.8);
                // Running from the body's edge outward, not from top to bottom, makes the gradient
                // mirror itself between the rows: on both, the highlight at 0.78 lies near the
                // bend and the dark stop at the outer end.
                QLinearGradient g(0, edge, 0, outer);
                g.setColorAt(0, QColor(168, 169, 165));
                g.setColorAt(0.5, QColor(214, 215, 210));
                g.setColorAt(0.78, QColor(244, 244, 240));
                g.setColorAt(1, QColor(132, 133, 130));
                p.fillRect(wideRect, g);
                // A dark strip on the right and a pale one on the left give the flat lead
                // thickness under light from the left.
                p.fillRect(QRectF(wideRect.right() - 0.9, wideRect.top(), 0.9, wideRect.height()),
                           QColor(40, 40, 40, 110));
                p.fillRect(QRectF(wideRect.left(), wideRect.top(), 0.6, wideRect.height()),
                           QColor(255, 255, 255, 70));
            }
        // Chips differ slightly in shade according to their seed. The factor is 100, 106, 112 or
        // 118, where 100 leaves the colour unchanged; seed 7 gives 7 % 4 = 3 and so 118.
        const QColor epoxy = QColor(31, 31, 34).lighter(100 + int(m_seed % 4) * 6);
        const QPointF t = lift(m_c, height());
        // Walls start from the foot and must be painted before the painter moves. After the
        // translate, board-level coordinates such as b and m_c land on the top face, so the
        // details below need no offset of their own.
        walls(p, rectPath(b, 1.4), t, epoxy);
        p.translate(t);
        plasticBlock(p, b, 1.4, epoxy, 7.5, m_seed);

        // Notch, mould dimple for pin 1 and the two ejector-pin marks.
        p.save();
        // The notch is a full circle centred on the left edge. Clipping to the body cuts off its
        // outer half, which would otherwise spill over the board.
        p.setClipPath(rectPath(b, 1.4));
        p.setPen(Qt::NoPen);
        const double nr = m_wide ? 5.2 : 4.2;
        p.setBrush(QColor(10, 10, 11));
        p.drawEllipse(QPointF(b.left(), m_c.y()), nr, nr);
        p.setPen(QPen(QColor(95, 95, 100, 150), 0.7));
        // Angles are in sixteenths of a degree, counter-clockwise from three o'clock. Starting at
        // -90 and sweeping 80 covers the lower right of the notch, the side that faces the light.
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(b.left() - nr + 0.4, m_c.y() - nr + 0.4, 2 * nr - 0.8, 2 * nr - 0.8),
                  -90 * 16, 80 * 16);
        p.setPen(Qt::NoPen);
        if (m_wide) {
            QPointF dimple(b.left() + 8, b.bottom() - 8);
            p.setBrush(QColor(16, 16, 18));
            p.drawEllipse(dimple, 2.6, 2.6);
            p.setPen(QPen(QColor(90, 90, 96, 140), 0.6));
            p.setBrush(Qt::NoBrush);
            p.drawArc(QRectF(dimple.x() - 2.3, dimple.y() - 2.3, 4.6, 4.6), -100 * 16, 120 * 16);
            p.setPen(Qt::NoPen);
            // An alpha of 9 out of 255 barely lifts the epoxy, so the two marks read as faint
            // polish rather than paint.
            p.setBrush(QColor(255, 255, 255, 9));
            p.drawEllipse(QPointF(b.left() + 20, m_c.y() + 3), 6, 6);
            p.drawEllipse(QPointF(b.right() - 20, m_c.y() + 3), 6, 6);
        }
        // Ends the clip but keeps the turn and the lift, which the marking still needs.
        p.restore();

        // Ink marking, a little worn.
        QColor ink(186, 186, 180, 205);
        double cap = m_wide ? 7.0 : 5.4;
        // On the narrow body the text moves 4 to the right, away from the notch.
        double x = m_c.x() + (m_wide ? 0 : 4);
        // The two offsets balance the pair around the centre line. With cap 7 the upper line spans
        // 9.45 to 2.45 above it, and the date code, 5.6 tall, spans 3.85 to 9.45 below it.
        // Changing the 0.8 scale alone would upset that balance.
        fillText(p, QPointF(x, m_c.y() - cap * 0.85), 0,
                 textPath(m_marking, markFamily, false, cap, 1.0), ink);
        fillText(p, QPointF(x, m_c.y() + cap * 0.95), 0,
                 textPath(m_dateCode, markFamily, false, cap * 0.8, 1.0), ink);
        p.restore();
    }

private:
    QPointF m_c;
    // Pins per side, so the chip has twice as many.
    int m_n;
    bool m_wide;
    QString m_marking, m_dateCode;
    double m_angle;
    uint32_t m_seed;
};

// A two-row female stack-through bus connector seen from above (the bus headers at the top edge).
class BusHeader : public Part
{
public:
    BusHeader(QPointF centre, int columns, uint32_t seed)
        : m_c(centre), m_cols(columns), m_seed(seed)
    {
    }
    QPointF pin(int i, bool top) const
    {
        // Columns are centred as in Dip::pin; the two rows lie half of P above and below the
        // centre.
        return {m_c.x() + (i - (m_cols - 1) / 2.0) * P, m_c.y() + (top ? -P / 2 : P / 2)};
    }
    QRectF bodyRect() const
    {
        // Both sides grow with P, leaving a fixed margin of 1.25 at each end and 2.25 along each
        // long side beyond the pin cells.
        double len = m_cols * P + 2.5, wid = 2 * P + 4.5;
        return {m_c.x() - len / 2, m_c.y() - wid / 2, len, wid};
    }
    QPainterPath outline() const override { return rectPath(bodyRect(), 1.2); }
    double height() const override { return 40; }
    void body(QPainter& p) const override
    {
        const QColor black(26, 26, 29);
        const QPointF t = lift(m_c, height());
        // The outline doubles as the foot of the walls, so the shape reported for shadows and the
        // drawn block cannot drift apart.
        walls(p, outline(), t, black);
        p.save();
        p.translate(t);
        plasticBlock(p, bodyRect(), 1.2, black, 6.5, m_seed);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < m_cols; ++i)
            for (bool top : {true, false}) {
                QPointF q = pin(i, top);
                // Half sizes: each funnel narrows from a 6.8 square at the surface to a 4.2 square
                // hole. Four trapezoids join the squares at their corners, so changing either
                // number keeps the faces closed.
                const double o = 3.4, in = 2.1;
                auto pt = [&](double dx, double dy) { return QPointF(q.x() + dx, q.y() + dy); };
                // Lead-in funnel: the faces turned to the light are the far ones.
                p.setBrush(QColor(30, 30, 33));
                p.drawPolygon(QPolygonF({pt(-o, -o), pt(o, -o), pt(in, -in), pt(-in, -in)}));
                p.setBrush(QColor(34, 34, 37));
                p.drawPolygon(QPolygonF({pt(-o, -o), pt(-in, -in), pt(-in, in), pt(-o, o)}));
                p.setBrush(QColor(64, 64, 69));
                p.drawPolygon(QPolygonF({pt(-o, o), pt(-in, in), pt(in, in), pt(o, o)}));
                p.setBrush(QColor(54, 54, 58));
                p.drawPolygon(QPolygonF({pt(o, -o), pt(o, o), pt(in, in), pt(in, -in)}));
                p.setBrush(QColor(5, 5, 6));
                p.drawRect(QRectF(q.x() - in, q.y() - in, 2 * in, 2 * in));
                // The gold spring contact deep inside.
                p.setBrush(QColor(150, 118, 52, 200));
                p.drawRect(QRectF(q.x() - 1.1, q.y() + 0.5, 2.2, 0.8));
            }
        // Pin 1 mark moulded into the end of the body.
        QRectF b = bodyRect();
        // A small triangle near the upper left corner, pointing right into the body. It uses the
        // lifted frame and so must come before the restore.
        p.setBrush(QColor(62, 62, 66));
        p.drawPolygon(QPolygonF({QPointF(b.left() + 1.2, b.top() + 1.8),
                                 QPointF(b.left() + 1.2, b.top() + 5.6),
                                 QPointF(b.left() + 3.4, b.top() + 3.7)}));
        p.restore();
    }

private:
    QPointF m_c;
    int m_cols;
    uint32_t m_seed;
};

// A shrouded two-row boxed header standing upright, lying vertically on the card.
class BoxHeader : public Part
{
public:
    BoxHeader(QPointF centre, int rows, bool keyRight, uint32_t seed)
        : m_c(centre), m_rows(rows), m_keyRight(keyRight), m_seed(seed)
    {
    }
    QPointF pin(int row, int col) const
    {
        // Rows count downward and column 0 is the left one, so pin(0, 0) is at the upper left,
        // where the moulded triangle points.
        return {m_c.x() + (col == 0 ? -P / 2 : P / 2), m_c.y() + (row - (m_rows - 1) / 2.0) * P};
    }
    QRectF outer() const
    {
        // Just the length depends on the row count; the extra 39 leaves 19.5 of shroud beyond the
        // pin cells at each end.
        double len = m_rows * P + 39, wid = 45.5;
        return {m_c.x() - wid / 2, m_c.y() - len / 2, wid, len};
    }
    QPainterPath outline() const override { return rectPath(outer(), 1.2); }
    double height() const override { return 44; }
    void copper(QPainter& p) const override
    {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        for (int r = 0; r < m_rows; ++r)
            for (int col = 0; col < 2; ++col)
                p.drawEllipse(pin(r, col), 4.4, 4.4);
    }
    void body(QPainter& p) const override
    {
        const QRectF o = outer();
        const QColor black(32, 32, 35);
        const QPointF t = lift(m_c, height());
        walls(p, outline(), t, black);
        p.save();
        p.translate(t);
        plasticBlock(p, o, 1.2, black, 6.5, m_seed);
        // The rim is 4.3 thick, and 2.3 is how much of each inner wall shows, measured inward from
        // the rim.
        const double wall = 4.3, face = 2.3;
        const QRectF in = o.adjusted(wall, wall, -wall, -wall);
        // A seed one higher gives the floor a grain pattern of its own instead of repeating that
        // of the rim.
        p.fillRect(in, grainBrush(QColor(14, 14, 15), 3, m_seed + 1));
        // Inner walls: those on the light's side stand in shade, the far ones are lit.
        p.setPen(Qt::NoPen);
        auto quad = [&](QPointF a, QPointF b, QPointF d, QPointF e, QColor col) {
            p.setBrush(col);
            p.drawPolygon(QPolygonF({a, b, d, e}));
        };
        QPointF tl = in.topLeft(), tr = in.topRight(), bl = in.bottomLeft(), br = in.bottomRight();
        // Each offset moves one corner diagonally inward by the face width. Neighbouring quads
        // share these inner corners, so the walls meet in mitred joints without gaps.
        QPointF f(face, face), g(-face, face), h(face, -face), k(-face, -face);
        // Top and left walls face away from the light and are nearly black; bottom and right face
        // it and are paler.
        quad(tl, tr, tr + g, tl + f, QColor(7, 7, 8));
        quad(tl, tl + f, bl + h, bl, QColor(9, 9, 10));
        quad(bl, bl + h, br + k, br, QColor(66, 66, 71));
        quad(tr, br, br + k, tr + g, QColor(52, 52, 56));
        // The polarising slot cut through the wall on the side facing the chips.
        const double slot = 24;
        // The cut is 0.2 wider than the wall on both sides, so no thin line of rim is left at its
        // edges. On the right it spans from o.right() - 4.5 to o.right() + 0.2; the left case
        // mirrors this.
        QRectF cut(m_keyRight ? o.right() - wall - 0.2 : o.left() - 0.2, m_c.y() - slot / 2,
                   wall + 0.4, slot);
        p.fillRect(cut, QColor(16, 16, 17));
        p.fillRect(QRectF(cut.left(), cut.bottom() - 0.9, cut.width(), 0.9), QColor(74, 74, 79));
        p.fillRect(QRectF(cut.left(), cut.top(), cut.width(), 0.8), QColor(6, 6, 7));
        // Pins rising from the floor, with their short shadows on it. The floor lies deeper than
        // the rim, so in this frame it sits a little back toward the middle of the picture.
        const QPointF floorShift = lift(m_c, 8) - t;
        for (int r = 0; r < m_rows; ++r)
            for (int col = 0; col < 2; ++col) {
                QPointF q = pin(r, col);
                QPointF foot = q + floorShift;
                p.setBrush(QColor(0, 0, 0, 130));
                // The patch reaches 3.4 right of the foot but only 0.4 left, and 4.8 below but
                // only 0.4 above, so the shadow falls away from the light.
                p.drawRect(QRectF(foot.x() - 0.4, foot.y() - 0.4, 3.8, 5.2));
                p.setPen(QPen(QColor(150, 118, 56), 2.6, Qt::SolidLine, Qt::FlatCap));
                // The shaft joins the foot to the tip, which are apart because they lie at
                // different heights. The tip comes last and covers the blunt end of the line.
                p.drawLine(foot, q);
                // Without this reset the next pin's shadow and the triangle after the loop would
                // be outlined in gold.
                p.setPen(Qt::NoPen);
                pinTip(p, q, 3.6, Gold);
            }
        // Pin 1 triangle moulded on the wall beside the first row.
        QPointF mark(o.left() + wall / 2, pin(0, 0).y());
        p.setBrush(QColor(70, 70, 75));
        p.drawPolygon(QPolygonF(
            {mark + QPointF(-1.3, -2.0), mark + QPointF(-1.3, 2.0), mark + QPointF(1.5, 0)}));
        p.restore();
    }

private:
    QPointF m_c;
    int m_rows;
    bool m_keyRight;
    uint32_t m_seed;
};

// An upright two-pin jumper header, pins one above the other, with or without a shunt.
class Jumper : public Part
{
public:
    Jumper(QPointF centre, bool shunted, QColor shuntColor, uint32_t seed)
        : m_c(centre), m_shunted(shunted), m_shuntColor(shuntColor), m_seed(seed)
    {
    }
    QRectF base() const { return {m_c.x() - 6.3, m_c.y() - 12.8, 12.6, 25.6}; }
    // The shunt is 0.1 narrower than the base on each side and 0.2 longer at each end.
    QRectF shunt() const { return {m_c.x() - 6.2, m_c.y() - 13.0, 12.4, 26.0}; }
    void copper(QPainter& p) const override
    {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(m_c + QPointF(0, -P / 2), 4.3, 4.3);
        p.drawEllipse(m_c + QPointF(0, P / 2), 4.3, 4.3);
    }
    QPainterPath outline() const override { return rectPath(m_shunted ? shunt() : base(), 1.0); }
    // This height and the outline change together with the shunt, so callers see the taller part
    // when one is fitted. Drawing does not use the value; body() has levels of its own.
    double height() const override { return m_shunted ? 38 : 26; }
    void body(QPainter& p) const override
    {
        const QColor black(24, 24, 26);
        // Three offsets from board level: top of the plastic base, tip of a bare pin and top of
        // the shunt.
        const QPointF baseTop = lift(m_c, 13), pinTop = lift(m_c, 54), shuntTop = lift(m_c, 42);
        walls(p, rectPath(base(), 0.8), baseTop, black);
        p.save();
        p.translate(baseTop);
        plasticBlock(p, base(), 0.8, black, 6, m_seed);
        // The joint between the two pin cells of the header.
        p.fillRect(QRectF(m_c.x() - 6.3, m_c.y() - 0.35, 12.6, 0.7), QColor(8, 8, 9));
        p.fillRect(QRectF(m_c.x() - 6.3, m_c.y() + 0.35, 12.6, 0.5), QColor(60, 60, 64, 160));
        // The lift is dropped here, so the code below adds baseTop or pinTop itself. Adding them
        // inside the lifted frame would count the base's height twice.
        p.restore();
        if (!m_shunted) {
            // The upper pin is finished before the lower one, and for each the order is shadow,
            // shaft, tip, so a tip is not darkened by its own shadow.
            for (double dy : {-P / 2, P / 2}) {
                QPointF q = m_c + QPointF(0, dy);
                QPointF foot = q + baseTop, tip = q + pinTop;
                // A tall pin throws a thin shadow across the plastic.
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0, 0, 0, 150));
                // A slanted strip: its short side lies across the foot, and the far side is the
                // same pair of points moved by (3.9, 5.5), to the lower right.
                QPolygonF shadow({foot + QPointF(-1.5, 1.7), foot + QPointF(1.7, -1.5),
                                  foot + QPointF(5.6, 4.0), foot + QPointF(2.4, 7.2)});
                p.drawPolygon(shadow);
                p.setPen(QPen(QColor(156, 122, 56), 2.8, Qt::SolidLine, Qt::FlatCap));
                p.drawLine(foot, tip);
                p.setPen(Qt::NoPen);
                pinTip(p, tip, 3.5, Gold);
            }
            // Leaving here is balanced, since the save above has already been restored. With a
            // shunt fitted, the pins are not drawn.
            return;
        }
        const QRectF s = shunt().translated(baseTop);
        // The shunt's foot already sits on top of the base, so its walls need just the remaining
        // rise, shuntTop - baseTop. The translate below uses the same difference for the same
        // reason; passing shuntTop whole would lift it too far.
        walls(p, rectPath(s, 1.8), shuntTop - baseTop, m_shuntColor);
        p.save();
        p.translate(shuntTop - baseTop);
        // A shifted seed keeps the grain from repeating the base's pattern, and the sheen of 1.4
        // is above the default of 1.
        plasticBlock(p, s, 1.8, m_shuntColor, 5, m_seed + 7, 1.4);
        // The shallow grip recess on top of the shunt.
        QRectF recess(s.center().x() - 3.1, s.center().y() - 8.0, 6.2, 16.0);
        // The recess is shaded the opposite way to a raised block: its lower and right edges are
        // light and its upper edge dark. The dark strip is drawn last and so takes the upper right
        // corner.
        p.fillRect(recess, m_shuntColor.darker(140));
        p.fillRect(QRectF(recess.left(), recess.bottom() - 0.8, recess.width(), 0.8),
                   m_shuntColor.lighter(170));
        p.fillRect(QRectF(recess.right() - 0.7, recess.top(), 0.7, recess.height()),
                   m_shuntColor.lighter(140));
        p.fillRect(QRectF(recess.left(), recess.top(), recess.width(), 0.7),
                   m_shuntColor.darker(220));
        specular(p, QPointF(s.left() + 3.0, s.top() + 4.0), 1.8, 3.0, 120);
        p.restore();
    }

private:
    QPointF m_c;
    bool m_shunted;
    QColor m_shuntColor;
    uint32_t m_seed;
};

// A radial aluminium electrolytic capacitor seen from its top.
class Electrolytic : public Part
{
public:
    Electrolytic(QPointF centre, double radius) : m_c(centre), m_r(radius) {}
    void silk(QPainter& p) const override
    {
        p.setPen(QPen(Qt::white, 1.0));
        p.setBrush(Qt::NoBrush);
        // Drawn 2.5 outside the can, so the ring stays visible around the foot.
        p.drawEllipse(m_c, m_r + 2.5, m_r + 2.5);
        // Plus sign beside the positive lead.
        QPointF plus = m_c + QPointF(-m_r - 1.5, m_r + 1.5);
        p.drawLine(plus + QPointF(-2.5, 0), plus + QPointF(2.5, 0));
        p.drawLine(plus + QPointF(0, -2.5), plus + QPointF(0, 2.5));
    }
    QPainterPath outline() const override
    {
        QPainterPath path;
        path.addEllipse(m_c, m_r, m_r);
        return path;
    }
    // Height scales with the radius: a can of radius 10 stands 30 tall and is shifted accordingly.
    double height() const override { return m_r * 3.0; }
    void body(QPainter& p) const override
    {
        // The sleeve's side, with its polarity band, where the lens sees past the top.
        const QPointF t = lift(m_c, height());
        walls(p, outline(), t, QColor(30, 34, 66));
        p.save();
        // Keeps the smeared band inside the foot circle and the circle halfway toward the top, so
        // it cannot spill onto the board.
        p.setClipPath(outline().translated(t * 0.5).united(outline()));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(150, 154, 166));
        // Nine copies of one pie slice, moved in steps of an eighth of t from foot to top, merge
        // into a continuous band down the side.
        for (int s = 0; s <= 8; ++s)
            p.drawPie(
                QRectF(m_c.x() - m_r, m_c.y() - m_r, 2 * m_r, 2 * m_r).translated(t * (s / 8.0)),
                200 * 16, 55 * 16);
        p.restore();
        p.save();
        p.translate(t);
        p.setPen(Qt::NoPen);
        // The focal point lies up and to the left of the centre, which puts the brightest part of
        // the sleeve toward the light.
        QRadialGradient sleeve(m_c, m_r, m_c + QPointF(-0.4 * m_r, -0.4 * m_r));
        sleeve.setColorAt(0, QColor(46, 52, 92));
        sleeve.setColorAt(0.8, QColor(26, 30, 58));
        sleeve.setColorAt(1, QColor(12, 14, 28));
        p.setBrush(sleeve);
        p.drawEllipse(m_c, m_r, m_r);
        // The polarity band where the sleeve folds over the rim.
        p.setBrush(QColor(170, 174, 186));
        // Same angles as the slices on the side, 200 to 255 degrees, so the band continues over
        // the rim without a step.
        p.drawPie(QRectF(m_c.x() - m_r, m_c.y() - m_r, 2 * m_r, 2 * m_r), 200 * 16, 55 * 16);
        p.setBrush(sleeve);
        // Repainting the sleeve inside 0.84 of the radius leaves the band visible just on the
        // outer ring. With radius 10 the band shows from 8.4 to 10, plain sleeve from 7.4 to 8.4,
        // and bare metal inside that. The same gradient brush keeps the join invisible.
        p.drawEllipse(m_c, m_r * 0.84, m_r * 0.84);
        QRadialGradient can(m_c + QPointF(-0.25 * m_r, -0.3 * m_r), m_r);
        can.setColorAt(0, QColor(226, 228, 232));
        can.setColorAt(0.6, QColor(178, 181, 188));
        can.setColorAt(1, QColor(120, 122, 128));
        p.setBrush(can);
        p.drawEllipse(m_c, m_r * 0.74, m_r * 0.74);
        // Pressure vent scored into the can.
        for (double a : {90.0, 210.0, 330.0}) {
            double rad = a * M_PI / 180.0;
            // The sine is negated because y grows downward; 90 degrees therefore points up, and
            // the three scores are 120 degrees apart.
            QPointF end = m_c + QPointF(std::cos(rad), -std::sin(rad)) * m_r * 0.5;
            p.setPen(QPen(QColor(120, 122, 128, 200), 0.8, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(m_c, end);
            p.setPen(QPen(QColor(240, 242, 246, 90), 0.4, Qt::SolidLine, Qt::RoundCap));
            // A faint light line, half a pixel down and right of the dark one, makes the score
            // look cut in.
            p.drawLine(m_c + QPointF(0.5, 0.5), end + QPointF(0.5, 0.5));
        }
        p.setPen(QPen(QColor(255, 255, 255, 110), 1.0));
        p.setBrush(Qt::NoBrush);
        // A highlight from 100 to 170 degrees, on the upper left of the folded rim.
        p.drawArc(QRectF(m_c.x() - m_r * 0.92, m_c.y() - m_r * 0.92, m_r * 1.84, m_r * 1.84),
                  100 * 16, 70 * 16);
        specular(p, m_c + QPointF(-0.3 * m_r, -0.35 * m_r), m_r * 0.3, m_r * 0.22, 150);
        p.restore();
    }

private:
    QPointF m_c;
    double m_r;
};

// A dipped radial ceramic capacitor: a small glossy blob.
class Ceramic : public Part
{
public:
    Ceramic(QPointF centre, bool vertical, QColor colour)
        : m_c(centre), m_vertical(vertical), m_colour(colour)
    {
    }
    QRectF rect() const
    {
        // Turning the part swaps the sides of the rectangle instead of rotating the painter, so
        // the highlight stays at the upper left either way.
        return m_vertical ? QRectF(m_c.x() - 4.4, m_c.y() - 6.6, 8.8, 13.2)
                          : QRectF(m_c.x() - 6.6, m_c.y() - 4.4, 13.2, 8.8);
    }
    void silk(QPainter& p) const override
    {
        p.setPen(QPen(Qt::white, 0.9));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(-2.2, -2.2, 2.2, 2.2));
    }
    QPainterPath outline() const override { return rectPath(rect(), 4.0); }
    double height() const override { return 20; }
    void body(QPainter& p) const override
    {
        const QPointF t = lift(m_c, height());
        walls(p, outline(), t, m_colour);
        // Here the rectangle is moved and not the painter. Gradient and highlight must therefore
        // be placed from r; using m_c would leave them at board level.
        QRectF r = rect().translated(t);
        QRadialGradient g(r.center() + QPointF(-2.0, -2.0), 8.0);
        g.setColorAt(0, m_colour.lighter(150));
        g.setColorAt(0.6, m_colour);
        g.setColorAt(1, m_colour.darker(200));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(r, 4.2, 4.2);
        specular(p, r.center() + QPointF(-1.8, -1.8), 1.9, 1.3, 190);
    }

private:
    QPointF m_c;
    bool m_vertical;
    QColor m_colour;
};

// An axial resistor lying flat, its leads bent down into two pads 0.4 inch apart.
class Resistor : public Part
{
public:
    Resistor(QPointF centre, bool vertical, std::vector<QColor> bands, QColor bodyColour)
        : m_c(centre), m_vertical(vertical), m_bands(std::move(bands)), m_bodyColour(bodyColour)
    {
    }
    QPointF padA() const
    {
        // The pads lie 2 * P either side of the centre, with this one at the left, or at the top
        // when vertical. The leads in body() end at the same distance, so the two must change
        // together.
        return m_vertical ? m_c + QPointF(0, -2 * P) : m_c + QPointF(-2 * P, 0);
    }
    QPointF padB() const { return m_vertical ? m_c + QPointF(0, 2 * P) : m_c + QPointF(2 * P, 0); }
    void copper(QPainter& p) const override
    {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(padA(), 4.4, 4.4);
        p.drawEllipse(padB(), 4.4, 4.4);
    }
    void silk(QPainter& p) const override
    {
        p.save();
        p.translate(m_c);
        // The outline is described lying flat, and the quarter turn stands it up, so a single set
        // of numbers serves both directions.
        if (m_vertical)
            p.rotate(90);
        p.setPen(QPen(Qt::white, 0.9));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(-18.5, -7.0, 37, 14));
        p.restore();
    }
    void pads(QPainter& p) const override
    {
        solderJoint(p, padA(), 3.9);
        solderJoint(p, padB(), 3.9);
    }
    QPainterPath outline() const override
    {
        QTransform t;
        // QTransform applies the latest step to points first: the shape is turned about its own
        // origin and then moved to the centre. In the opposite order the position would be turned
        // as well.
        t.translate(m_c.x(), m_c.y());
        if (m_vertical)
            t.rotate(90);
        return t.map(rectPath(QRectF(-15, -5, 30, 10), 4));
    }
    double height() const override { return 13; }
    void body(QPainter& p) const override
    {
        p.save();
        p.translate(m_c);
        if (m_vertical)
            p.rotate(90);
        // Leads.
        for (double sx : {-1.0, 1.0}) {
            // Each lead starts at 14, one unit inside the body's end at 15. The body is painted
            // afterwards and hides the joint.
            QLineF lead(QPointF(sx * 14, 0), QPointF(sx * 2 * P, 0));
            p.setPen(QPen(QColor(130, 132, 130), 1.7, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(lead);
            p.setPen(QPen(QColor(235, 236, 232), 0.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(lead.translated(0, -0.35));
        }
        QPainterPath shape;
        shape.addRoundedRect(QRectF(-15, -5.2, 7.5, 10.4), 3.4, 3.4);
        shape.addRoundedRect(QRectF(7.5, -5.2, 7.5, 10.4), 3.4, 3.4);
        // The waist reaches 1.5 into each end bulge, so the three pieces overlap and leave no
        // seam.
        shape.addRect(QRectF(-9, -4.4, 18, 8.8));
        // Merges the pieces into one silhouette. Under a path's default odd-even fill the overlaps
        // would otherwise come out as holes, in the fill and in the clip alike.
        shape = shape.simplified();
        p.setPen(Qt::NoPen);
        p.fillPath(shape, m_bodyColour);
        p.save();
        p.setClipPath(shape);
        // The first band starts at the end toward padA(), also when vertical, because the quarter
        // turn takes the left end to the top.
        double x = -10.5;
        for (size_t i = 0; i < m_bands.size(); ++i) {
            double bw = 2.4;
            p.fillRect(QRectF(x, -6, bw, 12), m_bands[i]);
            // A wider step before the last band sets it apart. Four bands start at -10.5, -6.9,
            // -3.3 and 2.9: the usual gap is 1.2, the last one 3.8. An empty list draws no bands.
            x += (i + 2 == m_bands.size()) ? 6.2 : 3.6;
        }
        // Cylinder shading over body and bands alike.
        QLinearGradient g(0, -5.2, 0, 5.2);
        g.setColorAt(0, QColor(0, 0, 0, 120));
        g.setColorAt(0.3, QColor(255, 255, 255, 70));
        g.setColorAt(0.42, QColor(255, 255, 255, 20));
        g.setColorAt(1, QColor(0, 0, 0, 150));
        p.fillPath(shape, g);
        p.fillRect(QRectF(-12, -2.6, 24, 0.7), QColor(255, 255, 255, 110));
        p.restore();
        p.restore();
    }

private:
    QPointF m_c;
    bool m_vertical;
    // Band colours in drawing order, starting from the padA() end.
    std::vector<QColor> m_bands;
    QColor m_bodyColour;
};

// A low-profile HC-49/US crystal lying flat.
class Crystal : public Part
{
public:
    Crystal(QPointF centre, QString marking) : m_c(centre), m_marking(std::move(marking)) {}
    QRectF rect() const { return {m_c.x() - 28.5, m_c.y() - 11.8, 57, 23.6}; }
    void silk(QPainter& p) const override
    {
        p.setPen(QPen(Qt::white, 0.9));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(rect().adjusted(-2.5, -2.5, 2.5, 2.5), 13, 13);
    }
    // The radius is half the height of 23.6, so the ends are full half circles.
    QPainterPath outline() const override { return rectPath(rect(), 11.8); }
    double height() const override { return 18; }
    void body(QPainter& p) const override
    {
        const QPointF lifted = lift(m_c, height());
        walls(p, outline(), lifted, QColor(150, 152, 156));
        p.save();
        p.translate(lifted);
        QRectF r = rect();
        // Several stops across the short side imitate the reflections of a rounded metal can,
        // brightest at 0.3 of the way down and dark along both edges.
        QLinearGradient g(0, r.top(), 0, r.bottom());
        g.setColorAt(0.0, QColor(104, 106, 110));
        g.setColorAt(0.16, QColor(196, 198, 202));
        g.setColorAt(0.3, QColor(246, 247, 248));
        g.setColorAt(0.46, QColor(186, 188, 192));
        g.setColorAt(0.75, QColor(142, 144, 148));
        g.setColorAt(1.0, QColor(72, 74, 78));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(r, 11.8, 11.8);
        // The flat top face of the can.
        QRectF top = r.adjusted(4, 3.2, -4, -3.2);
        QLinearGradient t(top.topLeft(), top.bottomRight());
        t.setColorAt(0, QColor(255, 255, 255, 40));
        t.setColorAt(1, QColor(0, 0, 0, 30));
        p.setBrush(t);
        p.drawRoundedRect(top, 8.6, 8.6);
        fillText(p, m_c + QPointF(0, 1.5), 0, textPath(m_marking, markFamily, false, 5.0),
                 QColor(70, 72, 78, 170));
        p.restore();
    }

private:
    QPointF m_c;
    QString m_marking;
};

// A single-in-line resistor network lying horizontally.
class Sip : public Part
{
public:
    Sip(QPointF centre, int pins, QString marking)
        : m_c(centre), m_pins(pins), m_marking(std::move(marking))
    {
    }
    // The length is exactly one P for each pin, centred on m_c.
    QRectF rect() const { return {m_c.x() - m_pins * P / 2, m_c.y() - 6.2, m_pins * P, 12.4}; }
    void silk(QPainter& p) const override
    {
        p.setPen(QPen(Qt::white, 0.9));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(-2.2, -2.2, 2.2, 2.2));
        p.setBrush(Qt::white);
        // The outline's white pen is still active and adds 0.45 to the radius, so the dot measures
        // about 1.85. Its centre is 3.3 beyond the printed frame, which leaves the two clear of
        // each other.
        p.drawEllipse(QPointF(rect().left() - 5.5, m_c.y()), 1.4, 1.4);
    }
    QPainterPath outline() const override { return rectPath(rect(), 4); }
    double height() const override { return 26; }
    void body(QPainter& p) const override
    {
        const QPointF t = lift(m_c, height());
        walls(p, outline(), t, QColor(40, 40, 43));
        p.save();
        p.translate(t);
        QRectF r = rect();
        QLinearGradient g(0, r.top(), 0, r.bottom());
        g.setColorAt(0, QColor(28, 28, 30));
        g.setColorAt(0.3, QColor(78, 78, 82));
        g.setColorAt(0.5, QColor(44, 44, 47));
        g.setColorAt(1, QColor(12, 12, 13));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(r, 5, 5);
        fillText(p, m_c + QPointF(0, 0.6), 0, textPath(m_marking, markFamily, false, 4.4),
                 QColor(190, 190, 184, 170));
        p.restore();
    }

private:
    QPointF m_c;
    int m_pins;
    QString m_marking;
};

// A plated mounting hole with its keep-out ring.
class MountingHole : public Part
{
public:
    explicit MountingHole(QPointF centre) : m_c(centre) {}
    // A radius, so the opening is 11.2 across.
    static constexpr double Hole = 5.6;
    void copper(QPainter& p) const override
    {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // One unit wider than the gold ring in pads(), so a rim of copper surrounds it.
        p.drawEllipse(m_c, 11.5, 11.5);
    }
    void silk(QPainter& p) const override
    {
        p.setPen(QPen(Qt::white, 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(m_c, 15.5, 15.5);
    }
    void pads(QPainter& p) const override
    {
        QPainterPath ring;
        ring.addEllipse(m_c, 10.5, 10.5);
        QPainterPath hole;
        hole.addEllipse(m_c, Hole, Hole);
        QRadialGradient g(m_c + QPointF(-4, -4), 18);
        g.setColorAt(0, QColor(232, 200, 130));
        g.setColorAt(0.5, QColor(200, 160, 80));
        g.setColorAt(1, QColor(140, 104, 46));
        // Cutting the hole out of the ring leaves whatever was painted there before, which the
        // translucent black then merely darkens.
        p.fillPath(ring.subtracted(hole), g);
        // Inside the hole: the plated barrel, lit on its far side, and the bench below in shade.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 120));
        p.drawEllipse(m_c, Hole, Hole);
        p.setPen(QPen(QColor(190, 150, 74, 230), 1.3));
        p.setBrush(Qt::NoBrush);
        // With radius 4.9 and a 1.3 pen the stroke covers 4.25 to 5.55, just inside the hole's
        // edge. It sweeps from -120 to 30 degrees, the lower right.
        p.drawArc(
            QRectF(m_c.x() - Hole + 0.7, m_c.y() - Hole + 0.7, 2 * Hole - 1.4, 2 * Hole - 1.4),
            -120 * 16, 150 * 16);
    }

private:
    QPointF m_c;
};

} // namespace photo
