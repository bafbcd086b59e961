/*
 * Checks RenderRing, which blends an elliptical highlight ring into an image, against a second
 * implementation of the formula and against values worked by hand. Pixel positions are scaled so
 * that the ellipse touches the image borders; the distance from the centre then decides the weight
 * of the ring colour over the background. Further tests cover the style table that supplies
 * colours and opacities, images too small for a ring, and the helpers that turn menu titles into
 * captions and identifiers.
 */
#include <QImage>
#include <cmath>
#include <gtest/gtest.h>

#include "Ring.h"

namespace {

// The ring's definition, written out once more the plain way: single precision throughout,
// halves to even.
QRgb expectedPixel(int x, int y, int W, int H, QRgb background, TColor ringColour, float opacity,
                   bool whiteCore)
{
    // Maps column 0 to -1 and column W - 1 to 1, and rows likewise. W and H must be at least 2, or
    // the divisor is zero.
    const float sx = 2.0f / float(W - 1), sy = 2.0f / float(H - 1);
    const float u = float(x) * sx - 1.0f, v = float(y) * sy - 1.0f;
    const float d = u * u + v * v;
    if (d >= 1.0f)
        return background;
    // 0.5929 is 0.77 squared, which avoids a root for the inner area. The band's weight is 1 at
    // radius 0.875 and falls to 0 at radius 1. At 0.77 it is 1 - 8 x 0.105 = 0.16, so it meets the
    // flat inner tint without a step.
    const bool band = d >= 0.5929;
    float w = band ? 1.0f - 8.0f * std::fabs(std::sqrt(d) - 0.875f) : 0.16f;
    QRgb px = background;
    // Doubles the band's weight and folds what exceeds 1 back over white. A weight of 0.9 becomes
    // 1.8, then 0.2 of ring colour on white; 0.4 becomes 0.8 and stays on the background.
    if (whiteCore && band) {
        w *= 2.0f;
        if (w > 1.0f) {
            w = 2.0f - w;
            px = qRgb(255, 255, 255);
        }
    }
    const float k = w * opacity;
    auto mix = [k](int p, int r) {
        // nearbyint follows the current rounding mode, by default halves to even: 127.5 gives 128,
        // 0.5 gives 0.
        return int(std::nearbyint((1.0f - k) * float(p) + k * float(r)));
    };
    // TColor keeps red in the lowest byte and QRgb keeps blue there, so the channels are taken out
    // one by one.
    return qRgb(mix(qRed(px), GetRValue(ringColour)), mix(qGreen(px), GetGValue(ringColour)),
                mix(qBlue(px), GetBValue(ringColour)));
}

QImage uniform(int w, int h, QRgb c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

} // namespace

TEST(Ring, TypesFixColourOpacitiesAndMenuGroup)
{
    const THighlightStyle& options = HighlightStyle(htOptions);
    const THighlightStyle& settings = HighlightStyle(htSettings);
    const THighlightStyle& calibration = HighlightStyle(htCalibration);
    // Read as blue, green, red from the high byte down: blue, yellow and red.
    EXPECT_EQ(options.RingColor, 0x00FF0000);
    EXPECT_EQ(settings.RingColor, 0x0000FFFF);
    EXPECT_EQ(calibration.RingColor, 0x000000FF);
    EXPECT_EQ(options.RestingOpacity, 0.25f);
    EXPECT_EQ(options.RaisedOpacity, 0.5f);
    EXPECT_EQ(settings.RestingOpacity, 0.5f);
    EXPECT_EQ(calibration.RaisedOpacity, 0.75f);
    EXPECT_EQ(settings.BrightOpacity, 1.0f);
    EXPECT_EQ(settings.GroupCaption, "&Settings");
    EXPECT_EQ(calibration.GroupStem, "Calibration");
    EXPECT_EQ(options.InsertBefore, QStringList{"&Help"});
}

// A strip 401 x 3 puts whole pixels on the ring's landmarks along the middle row: u = x/200 - 1.
TEST(Ring, LandmarksForEveryTypeAndOpacity)
{
    // With three rows, row 1 has v = 0, so the distance from the centre is |u| alone.
    const int W = 401, H = 3;
    const QRgb background = qRgb(90, 140, 37);
    struct Landmark
    {
        const char* name;
        int x, y;
    };
    // Column 354 lies on the border between tint and band. With the white core the weight there
    // jumps from 0.16 to 0.32, so both implementations must put the pixel on the same side. Column
    // 400 has d = 1 and counts as outside.
    const Landmark landmarks[] = {{"centre", 200, 1},      {"radius 0.77", 354, 1},
                                  {"radius 0.82", 364, 1}, {"ring peak 0.875", 375, 1},
                                  {"radius 0.95", 390, 1}, {"corner", 0, 0},
                                  {"edge middle", 400, 1}};
    for (THighlightType type : {htOptions, htSettings, htCalibration}) {
        const THighlightStyle& style = HighlightStyle(type);
        const struct
        {
            const char* name;
            float opacity;
            bool whiteCore;
        } looks[] = {{"resting", style.RestingOpacity, false},
                     {"raised", style.RaisedOpacity, false},
                     {"bright", style.BrightOpacity, true}};
        for (const auto& look : looks) {
            // RenderRing draws into the image it is given, so a fresh background is needed for
            // each look.
            QImage img = uniform(W, H, background);
            RenderRing(img, style.RingColor, look.opacity, look.whiteCore);
            for (const Landmark& at : landmarks) {
                SCOPED_TRACE(testing::Message()
                             << "type " << int(type) << ", " << look.name << ", " << at.name);
                const QRgb want = expectedPixel(at.x, at.y, W, H, background, style.RingColor,
                                                look.opacity, look.whiteCore);
                const QRgb got = img.pixel(at.x, at.y);
                EXPECT_EQ(qRed(got), qRed(want));
                EXPECT_EQ(qGreen(got), qGreen(want));
                EXPECT_EQ(qBlue(got), qBlue(want));
            }
        }
    }
}

TEST(Ring, KnownValuesWithHalvesToEven)
{
    // Worked by hand, so a mistake shared with the formula above still shows.
    struct Case
    {
        const char* name;
        QRgb background;
        TColor ring;
        float opacity;
        bool whiteCore;
        int x;
        QRgb want;
    };
    const Case cases[] = {
        // k = 0.16 x 0.5 = 0.08: 0.08 x 255 = 20.4.
        {"yellow tint at the centre", qRgb(0, 0, 0), 0x0000FFFF, 0.5f, false, 200, qRgb(20, 20, 0)},
        // k = 0.5: 127.5 goes to 128.
        {"yellow peak, half strength", qRgb(0, 0, 0), 0x0000FFFF, 0.5f, false, 375,
         qRgb(128, 128, 0)},
        // 0.5 x 1 = 0.5 goes to 0; 0.5 + 127.5 = 128.
        {"blue peak over grey 1", qRgb(1, 1, 1), 0x00FF0000, 0.5f, false, 375, qRgb(0, 0, 128)},
        // White core at the peak: w = 2 folds to 0 over white.
        {"white core peak", qRgb(0, 0, 0), 0x000000FF, 1.0f, true, 375, qRgb(255, 255, 255)},
        // The tint inside is untouched by the white core.
        {"white core keeps the tint", qRgb(0, 0, 0), 0x000000FF, 1.0f, true, 200, qRgb(41, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage img = uniform(401, 3, c.background);
        RenderRing(img, c.ring, c.opacity, c.whiteCore);
        // The mask removes the alpha byte; only the colour channels count.
        EXPECT_EQ(img.pixel(c.x, 1) & 0xFFFFFF, c.want & 0xFFFFFF);
    }
}

TEST(Ring, FlatEllipseTouchesTheEdgeMiddlesAndLeavesTheCorners)
{
    const QRgb background = qRgb(10, 20, 30);
    QImage img = uniform(121, 33, background);
    RenderRing(img, 0x0000FFFF, 0.5f, false);
    // (8, 3) lies inside the image but outside the ellipse: u = -0.87 and v = -0.81 give d of
    // about 1.41.
    for (QPoint corner :
         {QPoint(0, 0), QPoint(120, 0), QPoint(0, 32), QPoint(120, 32), QPoint(8, 3)})
        EXPECT_EQ(img.pixel(corner), background) << corner.x() << "," << corner.y();
    // The edge middles lie on radius 1 exactly: outside. One step in, inside the ring.
    EXPECT_EQ(img.pixel(0, 16), background);
    EXPECT_NE(img.pixel(1, 16), background);
    EXPECT_NE(img.pixel(60, 1), background);
    // The centre is covered by the faint inner tint: k = 0.16 x 0.5 = 0.08 lifts red from 10 to
    // 30.
    EXPECT_NE(img.pixel(60, 16), background);
}

TEST(Ring, OnePixelWideOrHighKeepsTheBackground)
{
    // A side of one pixel would make the scale 2 / (size - 1) divide by zero, so the image must
    // come back unchanged.
    for (QSize s : {QSize(1, 40), QSize(40, 1), QSize(1, 1)}) {
        QImage img = uniform(s.width(), s.height(), qRgb(1, 2, 3));
        RenderRing(img, 0x0000FFFF, 1.0f, true);
        EXPECT_EQ(img, uniform(s.width(), s.height(), qRgb(1, 2, 3)));
    }
}

TEST(Ring, StripAcceleratorsAndMakeIdentifier)
{
    // Both '&' of a doubled pair go, so "a&&b" becomes "ab". Identifiers keep ASCII letters,
    // digits and underscores, but digits before the first letter or underscore are dropped: "12
    // &x-y" gives "xy", and "9" gives an empty string.
    const struct
    {
        const char* title;
        const char* caption;
        const char* ident;
    } cases[] = {
        {"&IRQ Level", "IRQ Level", "IRQLevel"},
        {"&I/O", "I/O", "IO"},
        {"I&nput", "Input", "Input"},
        {"&Base Address", "Base Address", "BaseAddress"},
        {"Plain_1", "Plain_1", "Plain_1"},
        {"", "", ""},
        {"a&&b", "ab", "ab"},
        {"12 &x-y", "12 x-y", "xy"},
        {"_under score", "_under score", "_underscore"},
        {"9", "9", ""},
        {"\u00c4ra 2", "\u00c4ra 2", "ra2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(StripAccelerators(QString::fromUtf8(c.title)), QString::fromUtf8(c.caption));
        // Takes the title with its '&' still in place, not the stripped caption.
        EXPECT_EQ(MakeIdentifier(QString::fromUtf8(c.title)), QString::fromUtf8(c.ident));
    }
}
