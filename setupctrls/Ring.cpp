#include "Ring.h"

#include <algorithm>
#include <cmath>

const THighlightStyle& HighlightStyle(THighlightType type)
{
    // Blue marks areas that are only explained, yellow areas the user sets up, red calibration.
    static const THighlightStyle options{TColor(0x00FF0000),
                                         0.25f,
                                         0.5f,
                                         1.0f,
                                         QStringLiteral("&Options"),
                                         QStringLiteral("Options"),
                                         {QStringLiteral("&Help")}};
    static const THighlightStyle settings{
        TColor(0x0000FFFF),
        0.5f,
        0.75f,
        1.0f,
        QStringLiteral("&Settings"),
        QStringLiteral("Settings"),
        {QStringLiteral("&Calibration"), QStringLiteral("&Options"), QStringLiteral("&Help")}};
    static const THighlightStyle calibration{TColor(0x000000FF),
                                             0.5f,
                                             0.75f,
                                             1.0f,
                                             QStringLiteral("&Calibration"),
                                             QStringLiteral("Calibration"),
                                             {QStringLiteral("&Options"), QStringLiteral("&Help")}};
    switch (type) {
    case htOptions:
        return options;
    case htCalibration:
        return calibration;
    case htSettings:
        break;
    }
    return settings;
}

float RingWeight(float d)
{
    // The comparison is against the decimal constant itself (0.77 squared), not its nearest
    // float, so a d that rounds onto that float still counts as inside the tint.
    if (double(d) < 0.5929)
        return 0.16f;
    return 1.0f - 8.0f * std::fabs(std::sqrt(d) - 0.875f);
}

namespace {

int blend(float k, int pixel, int ring)
{
    const float v = (1.0f - k) * float(pixel) + k * float(ring);
    // nearbyint rounds halves to even in the default rounding mode.
    return std::clamp(int(std::nearbyint(v)), 0, 255);
}

} // namespace

void RenderRing(QImage& image, TColor ringColour, float opacity, bool whiteCore)
{
    const int W = image.width(), H = image.height();
    if (W < 2 || H < 2)
        return; // the step 2 / (W - 1) would divide by zero; there is no ellipse to draw
    if (image.format() != QImage::Format_RGB32)
        image.convertTo(QImage::Format_RGB32);

    const QRgb ring = toQColor(ringColour).rgb();
    const int ringR = qRed(ring), ringG = qGreen(ring), ringB = qBlue(ring);
    const float a = float(W - 1), b = float(H - 1);
    const float sx = 2.0f / a, sy = 2.0f / b;

    for (int y = 0; y < H; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const float v = float(y) * sy - 1.0f;
        for (int x = 0; x < W; ++x) {
            const float u = float(x) * sx - 1.0f;
            const float d = u * u + v * v;
            if (d >= 1.0f)
                continue;
            float w = RingWeight(d);
            QRgb px = line[x];
            if (whiteCore && double(d) >= 0.5929) {
                w = 2.0f * w;
                if (w > 1.0f) {
                    w = 2.0f - w;
                    px = (px & 0xFF000000u) | 0x00FFFFFFu;
                }
            }
            const float k = w * opacity;
            // The fourth byte is kept: Qt's 32-bit RGB format needs it at 0xFF to draw the
            // pixel opaque.
            line[x] = (px & 0xFF000000u) | (QRgb(blend(k, qRed(px), ringR)) << 16) |
                      (QRgb(blend(k, qGreen(px), ringG)) << 8) | QRgb(blend(k, qBlue(px), ringB));
        }
    }
}

QString StripAccelerators(const QString& text)
{
    QString out = text;
    out.remove(QLatin1Char('&'));
    return out;
}

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
bool isIdentStart(QChar c)
{
    return isAsciiLetter(c) || c == u'_';
}
bool isIdentChar(QChar c)
{
    return isIdentStart(c) || (c >= u'0' && c <= u'9');
}

bool isValidIdentifier(const QString& text)
{
    if (text.isEmpty() || !isIdentStart(text.front()))
        return false;
    return std::all_of(text.begin(), text.end(), isIdentChar);
}

} // namespace

QString MakeIdentifier(const QString& text)
{
    if (text.isEmpty() || isValidIdentifier(text))
        return text;
    QString out = text;
    while (!out.isEmpty() && !isIdentStart(out.front()))
        out.remove(0, 1);
    for (qsizetype i = 1; i < out.size();) {
        if (isIdentChar(out[i]))
            ++i;
        else
            out.remove(i, 1);
    }
    return out;
}
