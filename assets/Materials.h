#pragma once

// What the parts are drawn with: coverage layers, printed text, and the materials (moulded
// plastic, metal posts, solder, gold).

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <vector>

namespace photo {

// Coverage layers: painted with QPainter, read back from their alpha as floats 0..1.
QImage newLayer();
std::vector<float> coverage(const QImage& layer);
void boxPass(std::vector<float>& v, int radius, bool horizontal);
// Three box passes come close to a Gaussian blur.
void blur(std::vector<float>& v, int radius);
float sample(const std::vector<float>& v, int x, int y);
// A painter in picture pixels on a drawing at SS times the size.
void prepare(QPainter& p);

// Text. The families are loaded by main from fixed font files (loadFont).
extern QString silkFamily;
extern QString markFamily;
QString loadFont(const char* path);
// The text as a path whose capital letters are capHeight tall, centred on (0, 0).
QPainterPath textPath(const QString& text, const QString& family, bool bold, double capHeight,
                      double stretch = 1.0);
void fillText(QPainter& p, QPointF at, double angle, const QPainterPath& path, const QBrush& brush);

// A brush of fine grain around a base colour, one texel to a drawing pixel.
QBrush grainBrush(QColor base, double amplitude, uint32_t seed);
// A moulded block seen from above: grainy top face and rounded edges that catch the light on the
// top and left and fall into shade on the bottom and right.
void plasticBlock(QPainter& p, const QRectF& r, double radius, QColor base, double grain,
                  uint32_t seed, double sheen = 1.0);
// The side walls of a block whose top stands 'top' away from its foot, as the lens sees them.
void walls(QPainter& p, const QPainterPath& foot, QPointF top, QColor topColour);

inline const QColor Gold(208, 168, 84);

// The tip of a square post: a flat top with four chamfered facets lit from the top left.
void pinTip(QPainter& p, QPointF c, double s, QColor metal);
// A through-hole pad on the component side, soldered from below.
void solderJoint(QPainter& p, QPointF c, double r);
// An unsoldered plated pad: flat gold with a dark drilled hole.
void goldPad(QPainter& p, QPointF c, double r, double hole);
void specular(QPainter& p, QPointF c, double rx, double ry, int alpha);

} // namespace photo
