#include "Materials.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

#include "Drawing.h"
#include "Noise.h"

namespace photo {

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
            sum += src[size_t(std::min(i + radius + 1, len - 1))] -
                   src[size_t(std::max(i - radius, 0))];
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
                      double stretch)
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
            tile.setPixel(x, y,
                          qRgb(std::clamp(int(std::lround(base.red() + n)), 0, 255),
                               std::clamp(int(std::lround(base.green() + n)), 0, 255),
                               std::clamp(int(std::lround(base.blue() + n * 1.1)), 0, 255)));
        }
    QBrush brush(tile);
    brush.setTransform(QTransform::fromScale(1.0 / SS, 1.0 / SS));
    return brush;
}

// A moulded block seen from above: grainy top face and rounded edges that catch the light on the
// top and left and fall into shade on the bottom and right.
void plasticBlock(QPainter& p, const QRectF& r, double radius, QColor base, double grain,
                  uint32_t seed, double sheen)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, grainBrush(base, grain, seed));
    QLinearGradient face(r.topLeft(), r.topLeft() + QPointF(std::min(r.width(), r.height()) * 1.5,
                                                            std::min(r.width(), r.height()) * 1.5));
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
    QColor side = QColor::fromRgbF(float(topColour.redF() * k), float(topColour.greenF() * k),
                                   float(topColour.blueF() * k));
    const int steps = std::max(2, int(len * SS * 2));
    p.setPen(Qt::NoPen);
    p.setBrush(side);
    for (int s = 0; s <= steps; ++s)
        p.drawPath(foot.translated(top * (double(s) / steps)));
}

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
} // namespace photo
