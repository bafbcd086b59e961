// Draws the photograph of the KX-ENC8 card that the Settings program shows under its highlights
// and writes it as a baseline JFIF 1.01 JPEG: 600 x 553 pixels, YCbCr, 72 dots per inch.
//
// Usage: draw_card <output.jpg>
//
// The picture is painted, not photographed, but it has to read as a photograph of the card seen
// from above. Every random-looking detail comes from fixed seeds and our own noise functions, so
// the same build writes the same bytes.
//
// The places of the jumper blocks and input connectors are fixed by the highlight rectangles of
// the main window, which are given on the picture shown at 433 x 399 and scale by 600/433 in x
// and 553/399 in y. In picture pixels:
//   interrupt jumper row            x 44..212,  y 399..445
//   base address jumper block       x 399..534, y 399..445
//   input connector, counters 0-3   x 22..101,  y 100..356
//   input connector, counters 4-7   x 499..578, y 100..345

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int OutW = 600;
constexpr int OutH = 553;
// Everything is drawn at twice the size and averaged down at the end, which gives the soft edges
// of a lens rather than the hard ones of a drawing program.
constexpr int SS = 2;
constexpr int W = OutW * SS;
constexpr int H = OutH * SS;
// One pin pitch (0.1 inch) in picture pixels; about 5.1 pixels to the millimetre.
constexpr double P = 13.0;
// Where a part of height h throws its shadow: the light stands high at the top left.
const QPointF ShadowPerHeight(0.30, 0.42);
// The lens looks down from above the middle of the card, so the top of a tall part shows a
// little further out than its foot, and the sides that face the middle come into view.
const QPointF CameraAt(300, 276);
constexpr double CameraDistance = 3400;

QPointF lift(QPointF at, double height) { return (at - CameraAt) * (height / CameraDistance); }

// ---------------------------------------------------------------------------------------------
// Deterministic noise. The standard library's engines are fixed, but its distributions are not,
// so nothing here uses them.

uint32_t mix(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

float hash01(int x, int y, uint32_t seed)
{
    uint32_t h = mix(uint32_t(x) * 0x9E3779B1U ^ mix(uint32_t(y) * 0x85EBCA77U + seed * 0xC2B2AE3DU));
    return float(h >> 8) / 16777216.0f;
}

// Roughly normal, mean 0, deviation 1.
float gauss(int x, int y, uint32_t seed)
{
    float s = hash01(x, y, seed) + hash01(x, y, seed + 101) + hash01(x, y, seed + 202) + hash01(x, y, seed + 303);
    return (s - 2.0f) * 1.7320508f;
}

float smoothStep(float t) { return t * t * (3.0f - 2.0f * t); }

float valueNoise(double x, double y, uint32_t seed)
{
    int xi = int(std::floor(x));
    int yi = int(std::floor(y));
    float fx = smoothStep(float(x - xi));
    float fy = smoothStep(float(y - yi));
    float a = hash01(xi, yi, seed), b = hash01(xi + 1, yi, seed);
    float c = hash01(xi, yi + 1, seed), d = hash01(xi + 1, yi + 1, seed);
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}

// Fractal noise in 0..1.
float fbm(double x, double y, int octaves, uint32_t seed)
{
    float sum = 0, amp = 0.5f, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * valueNoise(x, y, seed + uint32_t(i) * 17);
        norm += amp;
        x *= 2.03;
        y *= 2.03;
        amp *= 0.5f;
    }
    return sum / norm;
}

class Rng
{
public:
    explicit Rng(uint64_t seed) : state(seed) {}
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    double uniform(double lo, double hi) { return lo + (hi - lo) * double(next() >> 11) / 9007199254740992.0; }

private:
    uint64_t state;
};

// ---------------------------------------------------------------------------------------------
// Coverage layers: painted with QPainter, read back from their alpha as floats 0..1.

QImage newLayer()
{
    QImage image(W, H, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

std::vector<float> coverage(const QImage& layer)
{
    std::vector<float> v(size_t(W) * H);
    for (int y = 0; y < H; ++y) {
        auto line = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        for (int x = 0; x < W; ++x)
            v[size_t(y) * W + x] = qAlpha(line[x]) / 255.0f;
    }
    return v;
}

void boxPass(std::vector<float>& v, int radius, bool horizontal)
{
    const int len = horizontal ? W : H;
    const int lines = horizontal ? H : W;
    std::vector<float> src(static_cast<size_t>(len));
    const float scale = 1.0f / float(2 * radius + 1);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float& {
            return horizontal ? v[size_t(l) * W + i] : v[size_t(i) * W + l];
        };
        for (int i = 0; i < len; ++i)
            src[size_t(i)] = at(i);
        float sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += src[size_t(std::clamp(i, 0, len - 1))];
        for (int i = 0; i < len; ++i) {
            at(i) = sum * scale;
            sum += src[size_t(std::min(i + radius + 1, len - 1))] - src[size_t(std::max(i - radius, 0))];
        }
    }
}

// Three box passes come close to a Gaussian blur.
void blur(std::vector<float>& v, int radius)
{
    if (radius <= 0)
        return;
    for (int i = 0; i < 3; ++i) {
        boxPass(v, radius, true);
        boxPass(v, radius, false);
    }
}

float sample(const std::vector<float>& v, int x, int y)
{
    return v[size_t(std::clamp(y, 0, H - 1)) * W + size_t(std::clamp(x, 0, W - 1))];
}

// A painter in picture pixels on a drawing at SS times the size.
void prepare(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(SS, SS);
}

// ---------------------------------------------------------------------------------------------
// Text. Fonts come from fixed files rather than from whatever fontconfig would pick, so that the
// picture does not change with the machine's font set-up.

QString silkFamily;
QString markFamily;

QString loadFont(const char* path)
{
    int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
    if (id < 0)
        return {};
    QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

// The text as a path whose capital letters are capHeight tall, centred on (0, 0).
QPainterPath textPath(const QString& text, const QString& family, bool bold, double capHeight,
                      double stretch = 1.0)
{
    QFont font(family);
    font.setPixelSize(100);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    QPainterPath path;
    path.addText(0, 0, font, text);
    QFontMetricsF metrics(font);
    double k = capHeight / metrics.capHeight();
    QTransform t;
    t.scale(k * stretch, k);
    t.translate(-path.boundingRect().center().x(), metrics.capHeight() / 2.0);
    return t.map(path);
}

void fillText(QPainter& p, QPointF at, double angle, const QPainterPath& path, const QBrush& brush)
{
    p.save();
    p.translate(at);
    p.rotate(angle);
    p.fillPath(path, brush);
    p.restore();
}

// ---------------------------------------------------------------------------------------------
// Materials.

// A brush of fine grain around a base colour, one texel to a drawing pixel.
QBrush grainBrush(QColor base, double amplitude, uint32_t seed)
{
    QImage tile(97, 97, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < tile.height(); ++y)
        for (int x = 0; x < tile.width(); ++x) {
            double n = gauss(x, y, seed) * amplitude;
            tile.setPixel(x, y, qRgb(std::clamp(int(std::lround(base.red() + n)), 0, 255),
                                     std::clamp(int(std::lround(base.green() + n)), 0, 255),
                                     std::clamp(int(std::lround(base.blue() + n * 1.1)), 0, 255)));
        }
    QBrush brush(tile);
    brush.setTransform(QTransform::fromScale(1.0 / SS, 1.0 / SS));
    return brush;
}

// A moulded block seen from above: grainy top face and rounded edges that catch the light on the
// top and left and fall into shade on the bottom and right.
void plasticBlock(QPainter& p, const QRectF& r, double radius, QColor base, double grain, uint32_t seed,
                  double sheen = 1.0)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, grainBrush(base, grain, seed));
    QLinearGradient face(r.topLeft(), r.topLeft() + QPointF(std::min(r.width(), r.height()) * 1.5, std::min(r.width(), r.height()) * 1.5));
    face.setColorAt(0, QColor(255, 255, 255, int(22 * sheen)));
    face.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillPath(path, face);

    const double e = std::min(1.1, std::min(r.width(), r.height()) * 0.12);
    p.save();
    p.setClipPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, int(55 * sheen)));
    p.drawRect(QRectF(r.left(), r.top(), r.width(), e));
    p.setBrush(QColor(255, 255, 255, int(38 * sheen)));
    p.drawRect(QRectF(r.left(), r.top() + e, e, r.height() - e));
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawRect(QRectF(r.left() + e, r.bottom() - e, r.width() - e, e));
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawRect(QRectF(r.right() - e, r.top(), e, r.height() - e));
    p.restore();
}

// The side walls of a block whose top stands 'top' away from its foot, as the lens sees them.
// Walls turned to the light come out lighter than those turned away, all darker than the top.
void walls(QPainter& p, const QPainterPath& foot, QPointF top, QColor topColour)
{
    const double len = std::hypot(top.x(), top.y());
    if (len < 0.05)
        return;
    const double lit = (top.x() * 0.6 + top.y() * 0.8) / len;
    const double k = 0.62 + 0.3 * lit;
    QColor side = QColor::fromRgbF(float(topColour.redF() * k), float(topColour.greenF() * k), float(topColour.blueF() * k));
    const int steps = std::max(2, int(len * SS * 2));
    p.setPen(Qt::NoPen);
    p.setBrush(side);
    for (int s = 0; s <= steps; ++s)
        p.drawPath(foot.translated(top * (double(s) / steps)));
}

const QColor Gold(208, 168, 84);
const QColor Tin(176, 178, 176);

// The tip of a square post: a flat top with four chamfered facets lit from the top left.
void pinTip(QPainter& p, QPointF c, double s, QColor metal)
{
    const double h = s / 2, f = s * 0.2;
    auto pt = [&](double dx, double dy) { return QPointF(c.x() + dx, c.y() + dy); };
    auto facet = [&](std::initializer_list<QPointF> pts, QColor col) {
        p.setBrush(col);
        p.drawPolygon(QPolygonF(pts));
    };
    p.setPen(Qt::NoPen);
    facet({pt(-h, -h), pt(h, -h), pt(f, -f), pt(-f, -f)}, metal.lighter(150));
    facet({pt(-h, -h), pt(-f, -f), pt(-f, f), pt(-h, h)}, metal.lighter(125));
    facet({pt(h, -h), pt(h, h), pt(f, f), pt(f, -f)}, metal.darker(135));
    facet({pt(-h, h), pt(-f, f), pt(f, f), pt(h, h)}, metal.darker(175));
    facet({pt(-f, -f), pt(f, -f), pt(f, f), pt(-f, f)}, metal.lighter(165));
    p.setBrush(QColor(255, 252, 240, 200));
    p.drawEllipse(pt(-h * 0.45, -h * 0.45), s * 0.12, s * 0.12);
}

// A through-hole pad on the component side, soldered from below: a flat ring of solder with a
// shallow meniscus where it has crept up round the lead.
void solderJoint(QPainter& p, QPointF c, double r)
{
    QRadialGradient flat(c + QPointF(-0.3 * r, -0.3 * r), r * 1.6);
    flat.setColorAt(0.0, QColor(196, 197, 192));
    flat.setColorAt(0.6, QColor(158, 160, 156));
    flat.setColorAt(1.0, QColor(116, 118, 114));
    p.setPen(Qt::NoPen);
    p.setBrush(flat);
    p.drawEllipse(c, r, r);
    QRadialGradient meniscus(c, r * 0.62);
    meniscus.setColorAt(0.0, QColor(90, 92, 90, 0));
    meniscus.setColorAt(0.55, QColor(90, 92, 90, 90));
    meniscus.setColorAt(0.8, QColor(245, 245, 240, 120));
    meniscus.setColorAt(1.0, QColor(245, 245, 240, 0));
    p.setBrush(meniscus);
    p.drawEllipse(c, r * 0.62, r * 0.62);
    p.setPen(QPen(QColor(70, 72, 70, 110), 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r - 0.25, r - 0.25);
}

// An unsoldered plated pad: flat gold with a dark drilled hole.
void goldPad(QPainter& p, QPointF c, double r, double hole)
{
    QRadialGradient g(c + QPointF(-0.3 * r, -0.3 * r), r * 1.5);
    g.setColorAt(0, QColor(240, 210, 140));
    g.setColorAt(0.55, QColor(206, 166, 82));
    g.setColorAt(1, QColor(150, 112, 48));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    if (hole > 0) {
        p.setBrush(QColor(24, 22, 20));
        p.drawEllipse(c, hole, hole);
        // The plated barrel catches the light on its far side.
        p.setPen(QPen(QColor(196, 156, 78, 210), hole * 0.35));
        p.setBrush(Qt::NoBrush);
        QRectF arc(c.x() - hole * 0.8, c.y() - hole * 0.8, hole * 1.6, hole * 1.6);
        p.drawArc(arc, -110 * 16, 130 * 16);
        p.setPen(Qt::NoPen);
    }
}

void specular(QPainter& p, QPointF c, double rx, double ry, int alpha)
{
    QRadialGradient g(c, std::max(rx, ry));
    g.setColorAt(0, QColor(255, 255, 250, alpha));
    g.setColorAt(1, QColor(255, 255, 250, 0));
    p.save();
    p.translate(c);
    p.scale(rx / std::max(rx, ry), ry / std::max(rx, ry));
    p.translate(-c);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, std::max(rx, ry), std::max(rx, ry));
    p.restore();
}

// ---------------------------------------------------------------------------------------------
// Parts. Each draws itself in layers: copper under the solder mask, white silkscreen print,
// exposed metal, its outline for the shadows, and its body.

class Part
{
public:
    virtual ~Part() = default;
    virtual void copper(QPainter&) const {}
    virtual void silk(QPainter&) const {}
    virtual void pads(QPainter&) const {}
    virtual QPainterPath outline() const { return {}; }
    virtual double height() const { return 0; }
    virtual void body(QPainter&) const {}
};

QPainterPath rectPath(const QRectF& r, double radius = 0)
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
    Dip(QPointF centre, int pinsPerSide, bool wide, QString marking, QString dateCode, double angle, uint32_t seed)
        : c(centre), n(pinsPerSide), wide(wide), marking(std::move(marking)), dateCode(std::move(dateCode)), angle(angle),
          seed(seed)
    {
    }

    // Pin position: index 0..n-1 from the left, on the top or bottom row.
    QPointF pin(int i, bool top) const
    {
        return {c.x() + (i - (n - 1) / 2.0) * P, c.y() + (top ? -1 : 1) * rowSpan() / 2};
    }
    double rowSpan() const { return wide ? 6 * P : 3 * P; }
    QRectF bodyRect() const
    {
        double len = n * P + 1.0, wid = wide ? 70.0 : 32.5;
        return {c.x() - len / 2, c.y() - wid / 2, len, wid};
    }

    void copper(QPainter& p) const override
    {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        for (int i = 0; i < n; ++i)
            for (bool top : {true, false})
                p.drawEllipse(pin(i, top), 4.6, 4.6);
    }
    void pads(QPainter& p) const override
    {
        for (int i = 0; i < n; ++i)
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
        p.translate(c);
        p.rotate(angle);
        p.translate(-c);
        // Leads: the wide shoulder leaves the body and bends down; the narrow tail runs on into
        // the hole.
        const double gap = (rowSpan() - b.height()) / 2;
        const double shoulder = gap + 1.2;
        for (int i = 0; i < n; ++i)
            for (bool top : {true, false}) {
                QPointF q = pin(i, top);
                const double dir = top ? -1 : 1;
                const double edge = top ? b.top() : b.bottom();
                const double outer = edge + dir * shoulder;
                QRectF wideRect(q.x() - 3.1, std::min(edge - dir * 0.8, outer), 6.2, shoulder + 0.8);
                QLinearGradient g(0, edge, 0, outer);
                g.setColorAt(0, QColor(168, 169, 165));
                g.setColorAt(0.5, QColor(214, 215, 210));
                g.setColorAt(0.78, QColor(244, 244, 240));
                g.setColorAt(1, QColor(132, 133, 130));
                p.fillRect(wideRect, g);
                p.fillRect(QRectF(wideRect.right() - 0.9, wideRect.top(), 0.9, wideRect.height()), QColor(40, 40, 40, 110));
                p.fillRect(QRectF(wideRect.left(), wideRect.top(), 0.6, wideRect.height()), QColor(255, 255, 255, 70));
            }
        const QColor epoxy = QColor(31, 31, 34).lighter(100 + int(seed % 4) * 6);
        const QPointF t = lift(c, height());
        walls(p, rectPath(b, 1.4), t, epoxy);
        p.translate(t);
        plasticBlock(p, b, 1.4, epoxy, 7.5, seed);

        // Notch, mould dimple for pin 1 and the two ejector-pin marks.
        p.save();
        p.setClipPath(rectPath(b, 1.4));
        p.setPen(Qt::NoPen);
        const double nr = wide ? 5.2 : 4.2;
        p.setBrush(QColor(10, 10, 11));
        p.drawEllipse(QPointF(b.left(), c.y()), nr, nr);
        p.setPen(QPen(QColor(95, 95, 100, 150), 0.7));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(b.left() - nr + 0.4, c.y() - nr + 0.4, 2 * nr - 0.8, 2 * nr - 0.8), -90 * 16, 80 * 16);
        p.setPen(Qt::NoPen);
        if (wide) {
            QPointF dimple(b.left() + 8, b.bottom() - 8);
            p.setBrush(QColor(16, 16, 18));
            p.drawEllipse(dimple, 2.6, 2.6);
            p.setPen(QPen(QColor(90, 90, 96, 140), 0.6));
            p.setBrush(Qt::NoBrush);
            p.drawArc(QRectF(dimple.x() - 2.3, dimple.y() - 2.3, 4.6, 4.6), -100 * 16, 120 * 16);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 9));
            p.drawEllipse(QPointF(b.left() + 20, c.y() + 3), 6, 6);
            p.drawEllipse(QPointF(b.right() - 20, c.y() + 3), 6, 6);
        }
        p.restore();

        // Ink marking, a little worn.
        QColor ink(186, 186, 180, 205);
        double cap = wide ? 7.0 : 5.4;
        double x = c.x() + (wide ? 0 : 4);
        fillText(p, QPointF(x, c.y() - cap * 0.85), 0, textPath(marking, markFamily, false, cap, 1.0), ink);
        fillText(p, QPointF(x, c.y() + cap * 0.95), 0, textPath(dateCode, markFamily, false, cap * 0.8, 1.0), ink);
        p.restore();
    }

private:
    QPointF c;
    int n;
    bool wide;
    QString marking, dateCode;
    double angle;
    uint32_t seed;
};

// A two-row female stack-through bus connector seen from above (the bus headers at the top edge).
class BusHeader : public Part
{
public:
    BusHeader(QPointF centre, int columns, uint32_t seed) : c(centre), cols(columns), seed(seed) {}
    QPointF pin(int i, bool top) const { return {c.x() + (i - (cols - 1) / 2.0) * P, c.y() + (top ? -P / 2 : P / 2)}; }
    QRectF bodyRect() const
    {
        double len = cols * P + 2.5, wid = 2 * P + 4.5;
        return {c.x() - len / 2, c.y() - wid / 2, len, wid};
    }
    QPainterPath outline() const override { return rectPath(bodyRect(), 1.2); }
    double height() const override { return 40; }
    void body(QPainter& p) const override
    {
        const QColor black(26, 26, 29);
        const QPointF t = lift(c, height());
        walls(p, outline(), t, black);
        p.save();
        p.translate(t);
        plasticBlock(p, bodyRect(), 1.2, black, 6.5, seed);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < cols; ++i)
            for (bool top : {true, false}) {
                QPointF q = pin(i, top);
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
        p.setBrush(QColor(62, 62, 66));
        p.drawPolygon(QPolygonF({QPointF(b.left() + 1.2, b.top() + 1.8), QPointF(b.left() + 1.2, b.top() + 5.6),
                                 QPointF(b.left() + 3.4, b.top() + 3.7)}));
        p.restore();
    }

private:
    QPointF c;
    int cols;
    uint32_t seed;
};

// A shrouded two-row boxed header standing upright, lying vertically on the card.
class BoxHeader : public Part
{
public:
    BoxHeader(QPointF centre, int rows, bool keyRight, uint32_t seed) : c(centre), rows(rows), keyRight(keyRight), seed(seed) {}
    QPointF pin(int row, int col) const { return {c.x() + (col == 0 ? -P / 2 : P / 2), c.y() + (row - (rows - 1) / 2.0) * P}; }
    QRectF outer() const
    {
        double len = rows * P + 39, wid = 45.5;
        return {c.x() - wid / 2, c.y() - len / 2, wid, len};
    }
    QPainterPath outline() const override { return rectPath(outer(), 1.2); }
    double height() const override { return 44; }
    void copper(QPainter& p) const override
    {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        for (int r = 0; r < rows; ++r)
            for (int col = 0; col < 2; ++col)
                p.drawEllipse(pin(r, col), 4.4, 4.4);
    }
    void body(QPainter& p) const override
    {
        const QRectF o = outer();
        const QColor black(32, 32, 35);
        const QPointF t = lift(c, height());
        walls(p, outline(), t, black);
        p.save();
        p.translate(t);
        plasticBlock(p, o, 1.2, black, 6.5, seed);
        const double wall = 4.3, face = 2.3;
        const QRectF in = o.adjusted(wall, wall, -wall, -wall);
        p.fillRect(in, grainBrush(QColor(14, 14, 15), 3, seed + 1));
        // Inner walls: those on the light's side stand in shade, the far ones are lit.
        p.setPen(Qt::NoPen);
        auto quad = [&](QPointF a, QPointF b, QPointF d, QPointF e, QColor col) {
            p.setBrush(col);
            p.drawPolygon(QPolygonF({a, b, d, e}));
        };
        QPointF tl = in.topLeft(), tr = in.topRight(), bl = in.bottomLeft(), br = in.bottomRight();
        QPointF f(face, face), g(-face, face), h(face, -face), k(-face, -face);
        quad(tl, tr, tr + g, tl + f, QColor(7, 7, 8));
        quad(tl, tl + f, bl + h, bl, QColor(9, 9, 10));
        quad(bl, bl + h, br + k, br, QColor(66, 66, 71));
        quad(tr, br, br + k, tr + g, QColor(52, 52, 56));
        // The polarising slot cut through the wall on the side facing the chips.
        const double slot = 24;
        QRectF cut(keyRight ? o.right() - wall - 0.2 : o.left() - 0.2, c.y() - slot / 2, wall + 0.4, slot);
        p.fillRect(cut, QColor(16, 16, 17));
        p.fillRect(QRectF(cut.left(), cut.bottom() - 0.9, cut.width(), 0.9), QColor(74, 74, 79));
        p.fillRect(QRectF(cut.left(), cut.top(), cut.width(), 0.8), QColor(6, 6, 7));
        // Pins rising from the floor, with their short shadows on it. The floor lies deeper than
        // the rim, so in this frame it sits a little back toward the middle of the picture.
        const QPointF floorShift = lift(c, 8) - t;
        for (int r = 0; r < rows; ++r)
            for (int col = 0; col < 2; ++col) {
                QPointF q = pin(r, col);
                QPointF foot = q + floorShift;
                p.setBrush(QColor(0, 0, 0, 130));
                p.drawRect(QRectF(foot.x() - 0.4, foot.y() - 0.4, 3.8, 5.2));
                p.setPen(QPen(QColor(150, 118, 56), 2.6, Qt::SolidLine, Qt::FlatCap));
                p.drawLine(foot, q);
                p.setPen(Qt::NoPen);
                pinTip(p, q, 3.6, Gold);
            }
        // Pin 1 triangle moulded on the wall beside the first row.
        QPointF mark(o.left() + wall / 2, pin(0, 0).y());
        p.setBrush(QColor(70, 70, 75));
        p.drawPolygon(QPolygonF({mark + QPointF(-1.3, -2.0), mark + QPointF(-1.3, 2.0), mark + QPointF(1.5, 0)}));
        p.restore();
    }

private:
    QPointF c;
    int rows;
    bool keyRight;
    uint32_t seed;
};

// An upright two-pin jumper header, pins one above the other, with or without a shunt.
class Jumper : public Part
{
public:
    Jumper(QPointF centre, bool shunted, QColor shuntColor, uint32_t seed)
        : c(centre), shunted(shunted), shuntColor(shuntColor), seed(seed)
    {
    }
    QRectF base() const { return {c.x() - 6.3, c.y() - 12.8, 12.6, 25.6}; }
    QRectF shunt() const { return {c.x() - 6.2, c.y() - 13.0, 12.4, 26.0}; }
    void copper(QPainter& p) const override
    {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(c + QPointF(0, -P / 2), 4.3, 4.3);
        p.drawEllipse(c + QPointF(0, P / 2), 4.3, 4.3);
    }
    QPainterPath outline() const override { return rectPath(shunted ? shunt() : base(), 1.0); }
    double height() const override { return shunted ? 38 : 26; }
    void body(QPainter& p) const override
    {
        const QColor black(24, 24, 26);
        const QPointF baseTop = lift(c, 13), pinTop = lift(c, 54), shuntTop = lift(c, 42);
        walls(p, rectPath(base(), 0.8), baseTop, black);
        p.save();
        p.translate(baseTop);
        plasticBlock(p, base(), 0.8, black, 6, seed);
        // The joint between the two pin cells of the header.
        p.fillRect(QRectF(c.x() - 6.3, c.y() - 0.35, 12.6, 0.7), QColor(8, 8, 9));
        p.fillRect(QRectF(c.x() - 6.3, c.y() + 0.35, 12.6, 0.5), QColor(60, 60, 64, 160));
        p.restore();
        if (!shunted) {
            for (double dy : {-P / 2, P / 2}) {
                QPointF q = c + QPointF(0, dy);
                QPointF foot = q + baseTop, tip = q + pinTop;
                // A tall pin throws a thin shadow across the plastic.
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0, 0, 0, 150));
                QPolygonF shadow({foot + QPointF(-1.5, 1.7), foot + QPointF(1.7, -1.5), foot + QPointF(5.6, 4.0),
                                  foot + QPointF(2.4, 7.2)});
                p.drawPolygon(shadow);
                p.setPen(QPen(QColor(156, 122, 56), 2.8, Qt::SolidLine, Qt::FlatCap));
                p.drawLine(foot, tip);
                p.setPen(Qt::NoPen);
                pinTip(p, tip, 3.5, Gold);
            }
            return;
        }
        const QRectF s = shunt().translated(baseTop);
        walls(p, rectPath(s, 1.8), shuntTop - baseTop, shuntColor);
        p.save();
        p.translate(shuntTop - baseTop);
        plasticBlock(p, s, 1.8, shuntColor, 5, seed + 7, 1.4);
        // The shallow grip recess on top of the shunt.
        QRectF recess(s.center().x() - 3.1, s.center().y() - 8.0, 6.2, 16.0);
        p.fillRect(recess, shuntColor.darker(140));
        p.fillRect(QRectF(recess.left(), recess.bottom() - 0.8, recess.width(), 0.8), shuntColor.lighter(170));
        p.fillRect(QRectF(recess.right() - 0.7, recess.top(), 0.7, recess.height()), shuntColor.lighter(140));
        p.fillRect(QRectF(recess.left(), recess.top(), recess.width(), 0.7), shuntColor.darker(220));
        specular(p, QPointF(s.left() + 3.0, s.top() + 4.0), 1.8, 3.0, 120);
        p.restore();
    }

private:
    QPointF c;
    bool shunted;
    QColor shuntColor;
    uint32_t seed;
};

// A radial aluminium electrolytic capacitor seen from its top.
class Electrolytic : public Part
{
public:
    Electrolytic(QPointF centre, double radius) : c(centre), r(radius) {}
    void silk(QPainter& p) const override
    {
        p.setPen(QPen(Qt::white, 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, r + 2.5, r + 2.5);
        // Plus sign beside the positive lead.
        QPointF plus = c + QPointF(-r - 1.5, r + 1.5);
        p.drawLine(plus + QPointF(-2.5, 0), plus + QPointF(2.5, 0));
        p.drawLine(plus + QPointF(0, -2.5), plus + QPointF(0, 2.5));
    }
    QPainterPath outline() const override
    {
        QPainterPath path;
        path.addEllipse(c, r, r);
        return path;
    }
    double height() const override { return r * 3.0; }
    void body(QPainter& p) const override
    {
        // The sleeve's side, with its polarity band, where the lens sees past the top.
        const QPointF t = lift(c, height());
        walls(p, outline(), t, QColor(30, 34, 66));
        p.save();
        p.setClipPath(outline().translated(t * 0.5).united(outline()));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(150, 154, 166));
        for (int s = 0; s <= 8; ++s)
            p.drawPie(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r).translated(t * (s / 8.0)), 200 * 16, 55 * 16);
        p.restore();
        p.save();
        p.translate(t);
        p.setPen(Qt::NoPen);
        QRadialGradient sleeve(c, r, c + QPointF(-0.4 * r, -0.4 * r));
        sleeve.setColorAt(0, QColor(46, 52, 92));
        sleeve.setColorAt(0.8, QColor(26, 30, 58));
        sleeve.setColorAt(1, QColor(12, 14, 28));
        p.setBrush(sleeve);
        p.drawEllipse(c, r, r);
        // The polarity band where the sleeve folds over the rim.
        p.setBrush(QColor(170, 174, 186));
        p.drawPie(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 200 * 16, 55 * 16);
        p.setBrush(sleeve);
        p.drawEllipse(c, r * 0.84, r * 0.84);
        QRadialGradient can(c + QPointF(-0.25 * r, -0.3 * r), r);
        can.setColorAt(0, QColor(226, 228, 232));
        can.setColorAt(0.6, QColor(178, 181, 188));
        can.setColorAt(1, QColor(120, 122, 128));
        p.setBrush(can);
        p.drawEllipse(c, r * 0.74, r * 0.74);
        // Pressure vent scored into the can.
        for (double a : {90.0, 210.0, 330.0}) {
            double rad = a * M_PI / 180.0;
            QPointF end = c + QPointF(std::cos(rad), -std::sin(rad)) * r * 0.5;
            p.setPen(QPen(QColor(120, 122, 128, 200), 0.8, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(c, end);
            p.setPen(QPen(QColor(240, 242, 246, 90), 0.4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(c + QPointF(0.5, 0.5), end + QPointF(0.5, 0.5));
        }
        p.setPen(QPen(QColor(255, 255, 255, 110), 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(c.x() - r * 0.92, c.y() - r * 0.92, r * 1.84, r * 1.84), 100 * 16, 70 * 16);
        specular(p, c + QPointF(-0.3 * r, -0.35 * r), r * 0.3, r * 0.22, 150);
        p.restore();
    }

private:
    QPointF c;
    double r;
};

// A dipped radial ceramic capacitor: a small glossy blob.
class Ceramic : public Part
{
public:
    Ceramic(QPointF centre, bool vertical, QColor colour) : c(centre), vertical(vertical), colour(colour) {}
    QRectF rect() const { return vertical ? QRectF(c.x() - 4.4, c.y() - 6.6, 8.8, 13.2) : QRectF(c.x() - 6.6, c.y() - 4.4, 13.2, 8.8); }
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
        const QPointF t = lift(c, height());
        walls(p, outline(), t, colour);
        QRectF r = rect().translated(t);
        QRadialGradient g(r.center() + QPointF(-2.0, -2.0), 8.0);
        g.setColorAt(0, colour.lighter(150));
        g.setColorAt(0.6, colour);
        g.setColorAt(1, colour.darker(200));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(r, 4.2, 4.2);
        specular(p, r.center() + QPointF(-1.8, -1.8), 1.9, 1.3, 190);
    }

private:
    QPointF c;
    bool vertical;
    QColor colour;
};

// An axial resistor lying flat, its leads bent down into two pads 0.4 inch apart.
class Resistor : public Part
{
public:
    Resistor(QPointF centre, bool vertical, std::vector<QColor> bands, QColor bodyColour)
        : c(centre), vertical(vertical), bands(std::move(bands)), bodyColour(bodyColour)
    {
    }
    QPointF padA() const { return vertical ? c + QPointF(0, -2 * P) : c + QPointF(-2 * P, 0); }
    QPointF padB() const { return vertical ? c + QPointF(0, 2 * P) : c + QPointF(2 * P, 0); }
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
        p.translate(c);
        if (vertical)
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
        t.translate(c.x(), c.y());
        if (vertical)
            t.rotate(90);
        return t.map(rectPath(QRectF(-15, -5, 30, 10), 4));
    }
    double height() const override { return 13; }
    void body(QPainter& p) const override
    {
        p.save();
        p.translate(c);
        if (vertical)
            p.rotate(90);
        // Leads.
        for (double sx : {-1.0, 1.0}) {
            QLineF lead(QPointF(sx * 14, 0), QPointF(sx * 2 * P, 0));
            p.setPen(QPen(QColor(130, 132, 130), 1.7, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(lead);
            p.setPen(QPen(QColor(235, 236, 232), 0.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(lead.translated(0, -0.35));
        }
        QPainterPath shape;
        shape.addRoundedRect(QRectF(-15, -5.2, 7.5, 10.4), 3.4, 3.4);
        shape.addRoundedRect(QRectF(7.5, -5.2, 7.5, 10.4), 3.4, 3.4);
        shape.addRect(QRectF(-9, -4.4, 18, 8.8));
        shape = shape.simplified();
        p.setPen(Qt::NoPen);
        p.fillPath(shape, bodyColour);
        p.save();
        p.setClipPath(shape);
        double x = -10.5;
        for (size_t i = 0; i < bands.size(); ++i) {
            double bw = 2.4;
            p.fillRect(QRectF(x, -6, bw, 12), bands[i]);
            x += (i + 2 == bands.size()) ? 6.2 : 3.6;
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
    QPointF c;
    bool vertical;
    std::vector<QColor> bands;
    QColor bodyColour;
};

// A low-profile HC-49/US crystal lying flat.
class Crystal : public Part
{
public:
    Crystal(QPointF centre, QString marking) : c(centre), marking(std::move(marking)) {}
    QRectF rect() const { return {c.x() - 28.5, c.y() - 11.8, 57, 23.6}; }
    void silk(QPainter& p) const override
    {
        p.setPen(QPen(Qt::white, 0.9));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(rect().adjusted(-2.5, -2.5, 2.5, 2.5), 13, 13);
    }
    QPainterPath outline() const override { return rectPath(rect(), 11.8); }
    double height() const override { return 18; }
    void body(QPainter& p) const override
    {
        const QPointF lifted = lift(c, height());
        walls(p, outline(), lifted, QColor(150, 152, 156));
        p.save();
        p.translate(lifted);
        QRectF r = rect();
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
        fillText(p, c + QPointF(0, 1.5), 0, textPath(marking, markFamily, false, 5.0), QColor(70, 72, 78, 170));
        p.restore();
    }

private:
    QPointF c;
    QString marking;
};

// A single-in-line resistor network lying horizontally.
class Sip : public Part
{
public:
    Sip(QPointF centre, int pins, QString marking) : c(centre), pins(pins), marking(std::move(marking)) {}
    QRectF rect() const { return {c.x() - pins * P / 2, c.y() - 6.2, pins * P, 12.4}; }
    void silk(QPainter& p) const override
    {
        p.setPen(QPen(Qt::white, 0.9));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(-2.2, -2.2, 2.2, 2.2));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(rect().left() - 5.5, c.y()), 1.4, 1.4);
    }
    QPainterPath outline() const override { return rectPath(rect(), 4); }
    double height() const override { return 26; }
    void body(QPainter& p) const override
    {
        const QPointF t = lift(c, height());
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
        fillText(p, c + QPointF(0, 0.6), 0, textPath(marking, markFamily, false, 4.4), QColor(190, 190, 184, 170));
        p.restore();
    }

private:
    QPointF c;
    int pins;
    QString marking;
};

// A plated mounting hole with its keep-out ring.
class MountingHole : public Part
{
public:
    explicit MountingHole(QPointF centre) : c(centre) {}
    static constexpr double Hole = 5.6;
    void copper(QPainter& p) const override
    {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(c, 11.5, 11.5);
    }
    void silk(QPainter& p) const override
    {
        p.setPen(QPen(Qt::white, 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, 15.5, 15.5);
    }
    void pads(QPainter& p) const override
    {
        QPainterPath ring;
        ring.addEllipse(c, 10.5, 10.5);
        QPainterPath hole;
        hole.addEllipse(c, Hole, Hole);
        QRadialGradient g(c + QPointF(-4, -4), 18);
        g.setColorAt(0, QColor(232, 200, 130));
        g.setColorAt(0.5, QColor(200, 160, 80));
        g.setColorAt(1, QColor(140, 104, 46));
        p.fillPath(ring.subtracted(hole), g);
        // Inside the hole: the plated barrel, lit on its far side, and the bench below in shade.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 120));
        p.drawEllipse(c, Hole, Hole);
        p.setPen(QPen(QColor(190, 150, 74, 230), 1.3));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(c.x() - Hole + 0.7, c.y() - Hole + 0.7, 2 * Hole - 1.4, 2 * Hole - 1.4), -120 * 16, 150 * 16);
    }

private:
    QPointF c;
};

// ---------------------------------------------------------------------------------------------
// The card.

struct Trace
{
    QPolygonF points;
    double width;
};

struct Via
{
    QPointF c;
    bool tented;
};

struct SilkText
{
    QPointF at;
    QString text;
    double cap;
    double angle;
};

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

class Card
{
public:
    Card();
    QImage render() const;

private:
    std::vector<std::unique_ptr<Part>> parts;
    std::vector<Trace> traces;
    std::vector<Via> vias;
    std::vector<SilkText> texts;
    QRectF board{3.5, 3.0, 593.0, 547.0};
    std::vector<QPointF> holes;

    template <typename T, typename... A> T& add(A&&... args)
    {
        auto part = std::make_unique<T>(std::forward<A>(args)...);
        T& ref = *part;
        parts.push_back(std::move(part));
        return ref;
    }
    void text(QPointF at, const QString& s, double cap, double angle = 0) { texts.push_back({at, s, cap, angle}); }
    void trace(QPolygonF poly, double width = 1.55) { traces.push_back({std::move(poly), width}); }
    void via(QPointF c, bool tented = true) { vias.push_back({c, tented}); }
};

Card::Card()
{
    Rng rng(0x4B58454E43ULL);

    // Corners: plated mounting holes of the stack.
    holes = {{21.5, 20.5}, {578.5, 20.5}, {21.5, 531.5}, {578.5, 531.5}};
    for (QPointF h : holes)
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
        counters[i] = &add<Dip>(counterAt[i], 12, true, "LS7266R1", dates[i], angles[i], 100u + uint32_t(i));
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
        QPointF at(128 + (k - 4.5) * 15.5, 422);
        add<Jumper>(at, k == 3, QColor(22, 30, 84), 200u + uint32_t(k));
        text(at + QPointF(0, -23.5), levels[k], 5.6);
    }
    text({26, 422}, "IRQ", 7);
    text({128, 455}, "JP1", 6.5);

    // Base address jumpers A9..A5; A7, A6 and A5 installed: address 300.
    const char* lines[] = {"A9", "A8", "A7", "A6", "A5"};
    for (int k = 0; k < 5; ++k) {
        QPointF at(466.5 + (k - 2) * 26, 422);
        add<Jumper>(at, k >= 2, k == 3 ? QColor(20, 20, 22) : QColor(22, 30, 84), 220u + uint32_t(k));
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

    const QColor brown(104, 58, 26), black(22, 20, 18), red(178, 34, 26), orange(214, 110, 30), gold(182, 146, 70),
        yellow(214, 186, 40), violet(120, 70, 140);
    add<Resistor>(QPointF(170, 60), false, std::vector<QColor>{brown, black, orange, gold}, QColor(212, 194, 156));
    text({130, 60}, "R1", 5.5);
    add<Resistor>(QPointF(170, 84), false, std::vector<QColor>{yellow, violet, red, gold}, QColor(212, 194, 156));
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
        QPointF jTop(466.5 + (k - 2) * 26, 422 - P / 2);
        QPointF pinAt = u5.pin(5 + k, false);
        double channel = 398 - 5 * k;
        double xBend = pinAt.x() + (channel - pinAt.y());
        trace(QPolygonF({jTop, QPointF(jTop.x(), channel), QPointF(xBend, channel), pinAt}));
    }
    // Jumper returns tied together on a ground run below the rows.
    {
        QPolygonF run;
        for (int k = 0; k < 5; ++k) {
            QPointF bottom(466.5 + (k - 2) * 26, 422 + P / 2);
            trace(QPolygonF({bottom, bottom + QPointF(0, 13)}), 1.55);
        }
        trace(QPolygonF({QPointF(414.5, 441.5), QPointF(518.5, 441.5), QPointF(526, 449), QPointF(526, 470)}), 2.6);
    }
    // Interrupt jumpers: bus side to vias, card side joined and led to the interrupt logic.
    for (int k = 0; k < 10; ++k) {
        QPointF x(128 + (k - 4.5) * 15.5, 422);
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
    trace(QPolygonF({QPointF(588, 48), QPointF(588, 460), QPointF(570, 478), QPointF(560, 478)}), 3.2);
    trace(QPolygonF({QPointF(58, 70), QPointF(40, 52), QPointF(40, 40), QPointF(86, 40)}), 3.2);
    trace(QPolygonF({QPointF(543, 486), QPointF(560, 478)}), 3.2);
    // Clock from the crystal to the chips.
    trace(QPolygonF({QPointF(416.5, 492), QPointF(400, 492), QPointF(392, 484), QPointF(392, 462), QPointF(440, 414),
                     QPointF(440, 388)}));
    trace(QPolygonF({QPointF(473.5, 492), QPointF(486, 492), QPointF(494, 484), QPointF(494, 470)}));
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
    for (QPointF v : {QPointF(300, 190), QPointF(292, 228), QPointF(300, 300), QPointF(112, 214), QPointF(486, 300),
                      QPointF(250, 380), QPointF(232, 470), QPointF(372, 510), QPointF(520, 380)})
        via(v);
    via({198, 524}, false);
    via({402, 530}, false);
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

QImage Card::render() const
{
    // Board outline and its holes.
    QImage boardLayer = newLayer();
    {
        QPainter p(&boardLayer);
        prepare(p);
        QPainterPath outline;
        outline.addRoundedRect(board, 6, 6);
        for (QPointF h : holes) {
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
        for (const auto& part : parts)
            part->copper(p);
        for (const Trace& t : traces) {
            p.setPen(QPen(Qt::white, t.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(t.points);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        for (const Via& v : vias)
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
        for (const auto& part : parts)
            part->silk(p);
        for (const SilkText& t : texts)
            fillText(p, t.at, t.angle, textPath(t.text, silkFamily, true, t.cap, 0.92), Qt::white);
        // Outlines of the jumper rows and the bus headers.
        p.setPen(QPen(Qt::white, 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(128 - 5 * 15.5 - 1.5, 422 - 16, 10 * 15.5 + 3, 32));
        for (int k = 0; k < 5; ++k)
            p.drawRect(QRectF(466.5 + (k - 2) * 26 - 8.5, 422 - 15.5, 17, 31));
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
            float mat = 64.0f + 10.0f * (fbm(x / 90.0, y / 90.0, 3, 5) - 0.5f) + 5.0f * gauss(x, y, 6);
            mat *= 1.0f - 0.55f * benchShadow[i];
            float br = mat, bg = mat * 0.98f, bb = mat * 0.95f;

            const float m = boardMask[i];
            if (m > 0) {
                // Solder mask: uneven thickness, copper lighter beneath it and its edges raised.
                float cu = copperSoft[i];
                float thick = (fbm(x / 160.0, y / 160.0, 4, 9) - 0.5f) * 0.16f + (fbm(x / 14.0, y / 14.0, 2, 10) - 0.5f) * 0.07f;
                float relief = sample(copperRelief, x - 2, y - 2) - sample(copperRelief, x + 2, y + 2);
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
    for (const Via& v : vias) {
        if (v.tented) {
            p.setBrush(QColor(8, 40, 20, 150));
            p.drawEllipse(v.c, 1.35, 1.35);
            p.setBrush(QColor(120, 190, 130, 60));
            p.drawEllipse(v.c + QPointF(0.5, 0.5), 0.7, 0.7);
        } else {
            goldPad(p, v.c, 3.2, 1.3);
        }
    }
    for (const auto& part : parts)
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
        for (const auto& part : parts) {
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
    for (const auto& part : parts)
        part->body(pb);
    scatterDust(pb);
    pb.end();
    return img;
}

// ---------------------------------------------------------------------------------------------
// Camera: scale down, light falls off toward the far corner and the edges, the glossy mask picks
// up a broad sheen of the lamp, and the sensor adds its noise.

// The card never lies quite square to the camera: turn the drawing by a fraction of a degree
// and enlarge it just enough that no corner comes up empty. Points move by under two pixels.
QImage tilt(const QImage& drawn)
{
    QTransform t;
    t.translate(W / 2.0, H / 2.0);
    t.rotate(-0.3);
    t.scale(1.007, 1.007);
    t.translate(-W / 2.0, -H / 2.0);
    QImage out(W, H, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::black);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setTransform(t);
    p.drawImage(0, 0, drawn);
    return out;
}

std::vector<uint8_t> develop(const QImage& big)
{
    std::vector<uint8_t> rgb(size_t(OutW) * OutH * 3);
    for (int y = 0; y < OutH; ++y) {
        auto l0 = reinterpret_cast<const QRgb*>(big.constScanLine(2 * y));
        auto l1 = reinterpret_cast<const QRgb*>(big.constScanLine(2 * y + 1));
        for (int x = 0; x < OutW; ++x) {
            QRgb a = l0[2 * x], b = l0[2 * x + 1], c = l1[2 * x], d = l1[2 * x + 1];
            float r = (qRed(a) + qRed(b) + qRed(c) + qRed(d)) / 4.0f;
            float g = (qGreen(a) + qGreen(b) + qGreen(c) + qGreen(d)) / 4.0f;
            float bl = (qBlue(a) + qBlue(b) + qBlue(c) + qBlue(d)) / 4.0f;

            float nx = x / float(OutW), ny = y / float(OutH);
            float light = 1.07f - 0.17f * (0.6f * nx + 0.4f * ny);
            float vx = (nx - 0.46f) / 0.7f, vy = (ny - 0.44f) / 0.7f;
            float vignette = std::max(0.0f, 1.0f - 0.30f * (vx * vx + vy * vy));
            float uneven = 1.0f + 0.07f * (fbm(x / 150.0, y / 150.0, 2, 40) - 0.5f);
            float k = light * vignette * uneven;
            float sx = (x - 190.0f) / 210.0f, sy = (y - 150.0f) / 150.0f;
            float sheen = 13.0f * std::exp(-(sx * sx + sy * sy));

            float n = gauss(x, y, 50) * 2.0f;
            r = r * k * 1.02f + sheen + n + gauss(x, y, 51) * 0.8f;
            g = g * k + sheen + n;
            bl = bl * k * 0.97f + sheen * 1.02f + n + gauss(x, y, 52) * 0.8f;
            uint8_t* out = &rgb[(size_t(y) * OutW + x) * 3];
            out[0] = uint8_t(std::clamp(int(std::lround(r)), 0, 255));
            out[1] = uint8_t(std::clamp(int(std::lround(g)), 0, 255));
            out[2] = uint8_t(std::clamp(int(std::lround(bl)), 0, 255));
        }
    }
    return rgb;
}

bool writeJpeg(const char* path, const std::vector<uint8_t>& rgb)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = OutW;
    cinfo.image_height = OutH;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo); // YCbCr, sequential baseline Huffman coding
    jpeg_set_quality(&cinfo, 90, TRUE);
    cinfo.write_JFIF_header = TRUE;
    cinfo.JFIF_major_version = 1;
    cinfo.JFIF_minor_version = 1;
    cinfo.density_unit = 1; // dots per inch
    cinfo.X_density = 72;
    cinfo.Y_density = 72;
    cinfo.optimize_coding = FALSE;
    cinfo.dct_method = JDCT_ISLOW; // exact integer transform: the same bytes on every machine
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(cinfo.next_scanline) * OutW * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_card <output.jpg>\n");
        return 2;
    }
    // Drawing needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    silkFamily = loadFont("/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf");
    markFamily = loadFont("/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Regular.ttf");
    if (silkFamily.isEmpty() || markFamily.isEmpty()) {
        std::fprintf(stderr, "draw_card: needs the fonts of fonts-dejavu-core and fonts-liberation\n");
        return 1;
    }

    Card card;
    if (!writeJpeg(argv[1], develop(tilt(card.render())))) {
        std::fprintf(stderr, "draw_card: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
