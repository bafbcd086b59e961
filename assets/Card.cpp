#include "Card.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

#include "KxEnc8Card.h"
#include "Parts.h"

namespace photo {

namespace {

// The interrupt level jumpers, ten in a row, and the base address jumpers A9..A5, A9 at the
// left: the centre of jumper k.
QPointF irqJumperAt(int k)
{
    return QPointF(128 + (k - 4.5) * 15.5, 422);
}
QPointF baseJumperAt(int k)
{
    return QPointF(466.5 + (k - 2) * 26, 422);
}
// Jumper k of the base block stands for address line A(9 - k); an installed jumper makes its bit
// 0, so the card shows the factory base.
bool baseJumperInstalled(int k)
{
    return (kxenc8::DefaultBase & (1u << (9 - k))) == 0;
}

// A trace with 45 degree bends from a to b: straight along the longer axis for the fraction
// 'split' of the straight run, then the diagonal, then straight again.
QPolygonF route(QPointF a, QPointF b, double split = 0.5)
{
    double dx = b.x() - a.x(), dy = b.y() - a.y();
    double sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    QPolygonF poly;
    poly << a;
    if (std::abs(dy) >= std::abs(dx)) {
        double run = std::abs(dy) - std::abs(dx);
        QPointF p1 = a + QPointF(0, sy * run * split);
        poly << p1 << p1 + QPointF(dx, sy * std::abs(dx));
    } else {
        double run = std::abs(dx) - std::abs(dy);
        QPointF p1 = a + QPointF(sx * run * split, 0);
        poly << p1 << p1 + QPointF(sx * std::abs(dy), dy);
    }
    poly << b;
    return poly;
}

// Dust and the odd fibre: no card on a bench is ever quite clean.
void scatterDust(QPainter& p)
{
    Rng rng(0xD057);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 140; ++i) {
        QPointF at(rng.uniform(8, 592), rng.uniform(8, 545));
        double r = rng.uniform(0.25, 0.9);
        int grey = int(rng.uniform(170, 235));
        p.setBrush(QColor(grey, grey, grey - 8, int(rng.uniform(50, 150))));
        p.drawEllipse(at, r, r * rng.uniform(0.6, 1.0));
    }
    for (int i = 0; i < 7; ++i) {
        QPointF a(rng.uniform(20, 580), rng.uniform(20, 530));
        double ang = rng.uniform(0, 2 * M_PI), len = rng.uniform(6, 16);
        QPointF d(std::cos(ang) * len, std::sin(ang) * len);
        QPointF bend(rng.uniform(-4, 4), rng.uniform(-4, 4));
        QPainterPath fibre(a);
        fibre.cubicTo(a + d * 0.3 + bend, a + d * 0.7 - bend, a + d);
        p.setPen(QPen(QColor(215, 212, 204, 110), 0.35));
        p.setBrush(Qt::NoBrush);
        p.drawPath(fibre);
        p.setPen(Qt::NoPen);
    }
}

} // namespace

Card::Card()
{
    Rng rng(0x4B58454E43ULL);

    // Corners: plated mounting holes of the stack.
    m_holes = {{21.5, 20.5}, {578.5, 20.5}, {21.5, 531.5}, {578.5, 531.5}};
    for (QPointF h : m_holes)
        add<MountingHole>(h);

    // The bus headers along the top edge: the 64-pin row and, beside it, the 40-pin row.
    auto& p1 = add<BusHeader>(QPointF(300, 27), 32, 11u);
    auto& p2 = add<BusHeader>(QPointF(378, 62), 20, 12u);
    text({78, 27}, "P1", 7);
    text({231, 62}, "P2", 7);
    text({540, 27}, "PC/104", 5.5);

    // The four counter chips, two by two.
    const QString dates[] = {"9834", "9834", "9837", "9834"};
    const double angles[] = {0.35, -0.25, -0.45, 0.2};
    Dip* counters[4];
    const QPointF counterAt[4] = {{201, 157}, {399, 157}, {201, 267}, {399, 267}};
    for (int i = 0; i < 4; ++i) {
        counters[i] =
            &add<Dip>(counterAt[i], 12, true, "LS7266R1", dates[i], angles[i], 100u + uint32_t(i));
        text(counterAt[i] + QPointF(-89, 0), QStringLiteral("U%1").arg(i + 1), 6.5, -90);
    }
    // Address comparator, bus buffer, decoder and the interrupt logic.
    auto& u5 = add<Dip>(QPointF(350, 344), 10, false, "74HC688N", "9821", -0.4, 105u);
    auto& u6 = add<Dip>(QPointF(180, 344), 10, false, "74HC245N", "9826", 0.3, 106u);
    auto& u7 = add<Dip>(QPointF(305, 492), 8, false, "74HC138N", "9819", 0.5, 107u);
    auto& u8 = add<Dip>(QPointF(305, 422), 10, false, "PALCE16V8H", "9830", -0.2, 108u);
    text({350 - 71.5, 344}, "U5", 6, -90);
    text({180 - 73, 344}, "U6", 6, -90);
    text({305 - 60, 492}, "U7", 6, -90);
    text({305 - 73, 422}, "U8", 6, -90);

    // The encoder input connectors, keyed toward the chips.
    auto& j1 = add<BoxHeader>(QPointF(61.5, 228), 13, true, 21u);
    auto& j2 = add<BoxHeader>(QPointF(538.5, 222.5), 13, false, 22u);
    text({61.5, 110}, "J1", 7);
    text({61.5, 346}, "0-3", 7);
    text({538.5, 104.5}, "J2", 7);
    text({538.5, 340}, "4-7", 7);

    // Interrupt level jumpers: ten in a row, one installed (level 5).
    const char* levels[] = {"2", "3", "4", "5", "6", "7", "10", "11", "12", "15"};
    for (int k = 0; k < 10; ++k) {
        const QPointF at = irqJumperAt(k);
        add<Jumper>(at, k == 3, QColor(22, 30, 84), 200u + uint32_t(k));
        text(at + QPointF(0, -23.5), levels[k], 5.6);
    }
    text({26, 422}, "IRQ", 7);
    text({128, 455}, "JP1", 6.5);

    // Base address jumpers A9..A5, set to the factory base.
    const char* lines[] = {"A9", "A8", "A7", "A6", "A5"};
    for (int k = 0; k < 5; ++k) {
        const QPointF at = baseJumperAt(k);
        add<Jumper>(at, baseJumperInstalled(k), k == 3 ? QColor(20, 20, 22) : QColor(22, 30, 84),
                    220u + uint32_t(k));
        text(at + QPointF(0, -23.5), lines[k], 5.6);
    }
    text({559, 422}, "BASE", 6.5);
    text({466.5, 455}, "JP2", 6.5);

    // Supply filtering and the odd passive.
    add<Electrolytic>(QPointF(58, 70), 15.5);
    text({58, 95}, "C1", 6);
    add<Electrolytic>(QPointF(543, 486), 12.5);
    text({543, 507}, "C2", 6);
    const QColor ceramicBlue(44, 84, 168);
    add<Ceramic>(QPointF(300, 212), false, ceramicBlue);
    text({317, 212}, "C3", 5.5);
    add<Ceramic>(QPointF(489, 212), true, ceramicBlue);
    text({489, 226}, "C4", 5.5);
    add<Ceramic>(QPointF(259, 344), true, ceramicBlue);
    text({259, 330}, "C5", 5.5);
    add<Ceramic>(QPointF(380, 470), true, ceramicBlue);
    text({380, 484}, "C6", 5.5);
    add<Ceramic>(QPointF(532, 62), false, QColor(196, 150, 52));
    text({532, 73}, "C7", 5.5);

    const QColor brown(104, 58, 26), black(22, 20, 18), red(178, 34, 26), orange(214, 110, 30),
        gold(182, 146, 70), yellow(214, 186, 40), violet(120, 70, 140);
    add<Resistor>(QPointF(170, 60), false, std::vector<QColor>{brown, black, orange, gold},
                  QColor(212, 194, 156));
    text({130, 60}, "R1", 5.5);
    add<Resistor>(QPointF(170, 84), false, std::vector<QColor>{yellow, violet, red, gold},
                  QColor(212, 194, 156));
    text({130, 84}, "R2", 5.5);
    add<Sip>(QPointF(160, 376), 6, "4606X-101-103");
    text({160, 366}, "RN1", 5.0);

    add<Crystal>(QPointF(445, 492), "14.7456");
    text({445, 511}, "Y1", 5.5);

    // Board marking.
    text({120, 480}, "KX-ENC8", 14);
    text({120, 500}, "TAVIX", 8.5);
    text({120, 516}, "REV B", 5.5);

    // -- Copper on the component side, under the mask ------------------------------------------
    // Bus lines from the 64-pin header down to the first counter chip.
    for (int k = 1; k <= 11; ++k) {
        QPointF a = p1.pin(k, false);
        trace(route(a, counters[0]->pin(k - 1, true), 0.55));
    }
    // From the 40-pin header to the second chip.
    for (int k = 5; k <= 16; ++k)
        trace(route(p2.pin(k, false), counters[1]->pin(k - 5, true), 0.5));
    trace(route(p2.pin(1, false), counters[0]->pin(11, true), 0.7));
    for (int k = 17; k <= 19; ++k) {
        QPointF a = p2.pin(k, false), b = a + QPointF(-6, 26 + 8 * (k - 17));
        trace(route(a, b, 0.4));
        via(b);
    }
    // The shared data bus between the chips of a column.
    for (int i = 0; i < 8; ++i) {
        trace(QPolygonF({counters[0]->pin(i, false), counters[2]->pin(i, true)}));
        trace(QPolygonF({counters[1]->pin(i, false), counters[3]->pin(i, true)}));
    }
    // Counter inputs from the connectors.
    for (int r = 0; r < 13; ++r) {
        QPointF a = j1.pin(r, 1);
        QPointF b(106 + (r % 2) * 7, a.y() + 3);
        trace(route(a, b, 0.8));
        via(b);
        QPointF c2 = j2.pin(r, 0);
        QPointF d(494 - (r % 2) * 7, c2.y() + 3);
        trace(route(c2, d, 0.8));
        via(d);
    }
    // Lower chips to the buffer and comparator.
    for (int i = 0; i < 7; ++i) {
        trace(route(counters[2]->pin(i, false), u6.pin(i, true), 0.5));
        trace(route(counters[3]->pin(i, false), u5.pin(i + 3, true), 0.5));
    }
    // Comparator inputs from the base address jumpers: each rises from its jumper into its own
    // channel, runs left and climbs to the chip.
    for (int k = 0; k < 5; ++k) {
        const QPointF jTop = baseJumperAt(k) - QPointF(0, P / 2);
        QPointF pinAt = u5.pin(5 + k, false);
        double channel = 398 - 5 * k;
        double xBend = pinAt.x() + (channel - pinAt.y());
        trace(QPolygonF({jTop, QPointF(jTop.x(), channel), QPointF(xBend, channel), pinAt}));
    }
    // Jumper returns tied together on a ground run below the rows.
    {
        QPolygonF run;
        for (int k = 0; k < 5; ++k) {
            const QPointF bottom = baseJumperAt(k) + QPointF(0, P / 2);
            trace(QPolygonF({bottom, bottom + QPointF(0, 13)}), 1.55);
        }
        trace(QPolygonF({QPointF(414.5, 441.5), QPointF(518.5, 441.5), QPointF(526, 449),
                         QPointF(526, 470)}),
              2.6);
    }
    // Interrupt jumpers: bus side to vias, card side joined and led to the interrupt logic.
    for (int k = 0; k < 10; ++k) {
        const QPointF x = irqJumperAt(k);
        QPointF top = x + QPointF(0, -P / 2), bottom = x + QPointF(0, P / 2);
        trace(QPolygonF({top, top + QPointF(0, -5), top + QPointF(k % 2 ? 3 : -3, -8)}));
        via(top + QPointF(k % 2 ? 3 : -3, -8));
        trace(QPolygonF({bottom, bottom + QPointF(0, 13)}));
    }
    trace(QPolygonF({QPointF(128 - 4.5 * 15.5, 441.5), u8.pin(0, false)}), 1.55);
    // Interrupt logic to the decoder below it, and up to the comparator.
    for (int j = 0; j < 8; ++j)
        trace(QPolygonF({u8.pin(j + 1, false), u7.pin(j, true)}));
    for (int i = 4; i <= 8; ++i)
        trace(route(u8.pin(i, true), u5.pin(i - 4, false), 0.5));
    // Buffer pins that leave on the other side of the card.
    for (int i = 0; i < 10; ++i) {
        QPointF a = u6.pin(i, false);
        QPointF b = a + QPointF(i % 2 ? 4 : -4, 11);
        if (i < 6) {
            trace(route(a, b, 0.3));
            via(b);
        }
    }
    // Supply: wide runs down both edges from the bus header's power pins.
    trace(QPolygonF({QPointF(12, 48), QPointF(12, 500), QPointF(30, 518), QPointF(90, 518)}), 3.2);
    trace(QPolygonF({QPointF(588, 48), QPointF(588, 460), QPointF(570, 478), QPointF(560, 478)}),
          3.2);
    trace(QPolygonF({QPointF(58, 70), QPointF(40, 52), QPointF(40, 40), QPointF(86, 40)}), 3.2);
    trace(QPolygonF({QPointF(543, 486), QPointF(560, 478)}), 3.2);
    // Clock from the crystal to the chips.
    trace(QPolygonF({QPointF(416.5, 492), QPointF(400, 492), QPointF(392, 484), QPointF(392, 462),
                     QPointF(440, 414), QPointF(440, 388)}));
    trace(
        QPolygonF({QPointF(473.5, 492), QPointF(486, 492), QPointF(494, 484), QPointF(494, 470)}));
    via({494, 470});
    via({440, 388});

    // Chip pins that leave for the other side of the card through a via close by.
    auto stub = [&](QPointF from, QPointF step) {
        QPointF mid = from + QPointF(0, step.y() * 0.45);
        QPointF end = mid + QPointF(step.x(), step.y() * 0.55);
        trace(QPolygonF({from, mid, end}));
        via(end);
    };
    for (int c = 0; c < 2; ++c) {
        for (int i = 8; i < 12; ++i) {
            stub(counters[c]->pin(i, false), QPointF(i % 2 ? 5 : -5, 14 + (i % 2) * 3));
            stub(counters[c + 2]->pin(i, true), QPointF(i % 2 ? -5 : 5, -12 + (i % 2) * 0));
        }
        for (int i = 7; i < 12; ++i)
            stub(counters[c + 2]->pin(i, false), QPointF(i % 2 ? 4 : -4, 10));
    }
    for (int i = 0; i < 4; ++i)
        stub(u8.pin(i, true), QPointF(i % 2 ? 3 : -3, -12));
    for (int i = 0; i < 10; ++i)
        if (i < 3 || i > 7)
            stub(u6.pin(i, true), QPointF(i % 2 ? 3 : -3, -9));

    // Scattered vias where the bottom side takes over.
    for (int i = 0; i < 26; ++i) {
        QPointF v(rng.uniform(110, 490), rng.uniform(96, 112));
        if (i < 10)
            via(v);
    }
    for (QPointF v : {QPointF(300, 190), QPointF(292, 228), QPointF(300, 300), QPointF(112, 214),
                      QPointF(486, 300), QPointF(250, 380), QPointF(232, 470), QPointF(372, 510),
                      QPointF(520, 380)})
        via(v);
    via({198, 524}, false);
    via({402, 530}, false);
}

Card::~Card() = default;

QImage Card::render() const
{
    // Board outline and its holes.
    QImage boardLayer = newLayer();
    {
        QPainter p(&boardLayer);
        prepare(p);
        QPainterPath outline;
        outline.addRoundedRect(m_board, 6, 6);
        for (QPointF h : m_holes) {
            QPainterPath hole;
            hole.addEllipse(h, MountingHole::Hole, MountingHole::Hole);
            outline = outline.subtracted(hole);
        }
        p.fillPath(outline, Qt::white);
    }
    std::vector<float> boardMask = coverage(boardLayer);

    QImage copperLayer = newLayer();
    {
        QPainter p(&copperLayer);
        prepare(p);
        for (const auto& part : m_parts)
            part->copper(p);
        for (const Trace& t : m_traces) {
            p.setPen(QPen(Qt::white, t.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(t.points);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        for (const Via& v : m_vias)
            p.drawEllipse(v.c, 3.3, 3.3);
    }
    std::vector<float> copper = coverage(copperLayer);
    std::vector<float> copperSoft = copper;
    blur(copperSoft, 1);
    std::vector<float> copperRelief = copper;
    blur(copperRelief, 2);

    QImage silkLayer = newLayer();
    {
        QPainter p(&silkLayer);
        prepare(p);
        for (const auto& part : m_parts)
            part->silk(p);
        for (const SilkText& t : m_texts)
            fillText(p, t.at, t.angle, textPath(t.text, silkFamily, true, t.cap, 0.92), Qt::white);
        // Outlines of the jumper rows and the bus headers.
        p.setPen(QPen(Qt::white, 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(128 - 5 * 15.5 - 1.5, 422 - 16, 10 * 15.5 + 3, 32));
        for (int k = 0; k < 5; ++k)
            p.drawRect(QRectF(baseJumperAt(k).x() - 8.5, 422 - 15.5, 17, 31));
        p.drawRect(QRectF(300 - 16 * P - 4, 27 - P - 4.5, 32 * P + 8, 2 * P + 9));
        p.drawRect(QRectF(378 - 10 * P - 4, 62 - P - 4.5, 20 * P + 8, 2 * P + 9));
        p.drawRect(QRectF(61.5 - 26, 228 - 120, 52, 240));
        p.drawRect(QRectF(538.5 - 26, 222.5 - 120, 52, 240));
        // Pin 1 marks of the input connectors.
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({QPointF(31, 146), QPointF(31, 154), QPointF(35.5, 150)}));
        p.drawPolygon(QPolygonF({QPointF(508, 140.5), QPointF(508, 148.5), QPointF(512.5, 144.5)}));
    }
    std::vector<float> silk = coverage(silkLayer);
    // Screen-printed ink: grainy, with the odd pinhole, spreading a little into the mask.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float& s = silk[size_t(y) * W + x];
            if (s <= 0)
                continue;
            float g = 0.84f + 0.16f * hash01(x, y, 77);
            if (hash01(x / 2, y / 2, 78) < 0.04f)
                g *= 0.45f;
            s *= g;
        }
    blur(silk, 1);

    // Base image: the grey bench, the card's bare mask, the copper showing through it.
    QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
    std::vector<float> benchShadow = boardMask;
    {
        // The card stands off the bench on its stack pins and shades it.
        std::vector<float> shifted(size_t(W) * H, 0.0f);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                shifted[size_t(y) * W + x] = sample(boardMask, x - 10, y - 14);
        benchShadow = std::move(shifted);
        blur(benchShadow, 9);
    }
    const QColor bareMask(17, 71, 40), overCopper(40, 112, 58);
    for (int y = 0; y < H; ++y) {
        auto line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < W; ++x) {
            const size_t i = size_t(y) * W + x;
            // Bench: a dark grey mat.
            float mat =
                64.0f + 10.0f * (fbm(x / 90.0, y / 90.0, 3, 5) - 0.5f) + 5.0f * gauss(x, y, 6);
            mat *= 1.0f - 0.55f * benchShadow[i];
            float br = mat, bg = mat * 0.98f, bb = mat * 0.95f;

            const float m = boardMask[i];
            if (m > 0) {
                // Solder mask: uneven thickness, copper lighter beneath it and its edges raised.
                float cu = copperSoft[i];
                float thick = (fbm(x / 160.0, y / 160.0, 4, 9) - 0.5f) * 0.16f +
                              (fbm(x / 14.0, y / 14.0, 2, 10) - 0.5f) * 0.07f;
                float relief =
                    sample(copperRelief, x - 2, y - 2) - sample(copperRelief, x + 2, y + 2);
                float edge = sample(boardMask, x - 2, y - 2) - sample(boardMask, x + 2, y + 2);
                float grain = gauss(x, y, 11) * 2.2f;
                float r = float(bareMask.red() + (overCopper.red() - bareMask.red()) * cu);
                float g = float(bareMask.green() + (overCopper.green() - bareMask.green()) * cu);
                float b = float(bareMask.blue() + (overCopper.blue() - bareMask.blue()) * cu);
                float k = 1.0f + thick + relief * 0.30f + edge * 0.9f;
                r = r * k + grain;
                g = g * k + grain * 1.2f;
                b = b * k + grain;
                br = br + (r - br) * m;
                bg = bg + (g - bg) * m;
                bb = bb + (b - bb) * m;
                // Silkscreen on top, with a hint of its own edge.
                float s = silk[i] * m;
                if (s > 0) {
                    float ink = 232.0f + 8.0f * gauss(x, y, 12);
                    br += (ink - br) * s;
                    bg += (ink + 2 - bg) * s;
                    bb += (ink - 6 - bb) * s;
                }
            }
            line[x] = qRgb(std::clamp(int(br + 0.5f), 0, 255), std::clamp(int(bg + 0.5f), 0, 255),
                           std::clamp(int(bb + 0.5f), 0, 255));
        }
    }

    QPainter p(&img);
    prepare(p);
    // Tented vias dimple the mask.
    p.setPen(Qt::NoPen);
    for (const Via& v : m_vias) {
        if (v.tented) {
            p.setBrush(QColor(8, 40, 20, 150));
            p.drawEllipse(v.c, 1.35, 1.35);
            p.setBrush(QColor(120, 190, 130, 60));
            p.drawEllipse(v.c + QPointF(0.5, 0.5), 0.7, 0.7);
        } else {
            goldPad(p, v.c, 3.2, 1.3);
        }
    }
    for (const auto& part : m_parts)
        part->pads(p);
    // Test points, bare gold.
    goldPad(p, {214, 508}, 4.0, 1.5);
    goldPad(p, {380, 528}, 4.0, 1.5);
    p.end();

    // Shadows: a tight contact shade around every part and a soft cast shadow to the lower right.
    QImage contactLayer = newLayer(), castLayer = newLayer();
    {
        QPainter pc(&contactLayer), ps(&castLayer);
        prepare(pc);
        prepare(ps);
        pc.setPen(QPen(Qt::white, 2.2));
        pc.setBrush(Qt::white);
        ps.setPen(Qt::NoPen);
        ps.setBrush(Qt::white);
        for (const auto& part : m_parts) {
            QPainterPath o = part->outline();
            if (o.isEmpty())
                continue;
            pc.drawPath(o);
            const int steps = 8;
            for (int s = 1; s <= steps; ++s) {
                QPointF d = ShadowPerHeight * part->height() * (double(s) / steps);
                ps.drawPath(o.translated(d));
            }
        }
    }
    std::vector<float> contact = coverage(contactLayer), cast = coverage(castLayer);
    blur(contact, 2);
    blur(cast, 7);
    for (int y = 0; y < H; ++y) {
        auto line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < W; ++x) {
            const size_t i = size_t(y) * W + x;
            float k = (1.0f - 0.5f * contact[i]) * (1.0f - 0.62f * cast[i]);
            QRgb c = line[x];
            line[x] = qRgb(int(qRed(c) * k), int(qGreen(c) * k), int(qBlue(c) * k));
        }
    }

    QPainter pb(&img);
    prepare(pb);
    for (const auto& part : m_parts)
        part->body(pb);
    scatterDust(pb);
    pb.end();
    return img;
}
} // namespace photo
