// The arithmetic of a channel's display: needle tip, speed and bar position, without widgets.
#include <gtest/gtest.h>

#include "CounterChips.h"
#include "Dial.h"

namespace {

// Points are pixels with y growing downwards: the dial's centre is (55, 55), its radius 45, and
// the zero mark at (55, 100) lies at the bottom.
struct TipCase
{
    const char* what;
    std::int32_t count, resolution, multiplier;
    QPoint tip;
};

TEST(NeedleTip, TurnsClockwiseOneTurnPerResolutionTimesMultiplier)
{
    // One turn is resolution x multiplier counts, here 1000 x 4 = 4000. So 500 counts are 45
    // degrees, 45 x sin 45 = 31.8 pixels each way: x = 55 - 31.8 = 23.2 and y = 55 + 31.8 = 86.8,
    // rounded to (23, 87).
    const TipCase cases[] = {
        {"zero lies on the zero mark", 0, 1000, 4, {55, 100}},
        {"a quarter turn points left", 1000, 1000, 4, {10, 55}},
        {"half a turn points up", 2000, 1000, 4, {55, 10}},
        {"three quarters point right", 3000, 1000, 4, {100, 55}},
        {"a full turn is back on the mark", 4000, 1000, 4, {55, 100}},
        {"negative counts turn anticlockwise", -1000, 1000, 4, {100, 55}},
        {"multiplier 1 turns four times as fast", 250, 1000, 1, {10, 55}},
        {"an eighth of a turn lands on the nearest pixels", 500, 1000, 4, {23, 87}},
        // 2^30 x 4 wraps to 0 in 32 bits: the divisor must be formed wider.
        {"a huge resolution does not wrap the divisor", 1 << 30, 1 << 30, 4, {10, 55}},
    };
    for (const TipCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NeedleTip(c.count, c.resolution, c.multiplier), c.tip);
    }
}

TEST(Speed, IsRevolutionsPerMinuteOverTheTimerInterval)
{
    struct Case
    {
        const char* what;
        std::int64_t d, countsPerRev;
        int intervalMs;
        double rpm;
    };
    // The expected value is |d| / countsPerRev x 60000 / intervalMs: 50 / 4000 x 600 = 7.5. The
    // sign of d is dropped, so direction never shows in the speed.
    const Case cases[] = {
        {"50 counts at 1000 x 4", 50, 4000, 100, 7.5},
        {"1 count", 1, 4000, 100, 0.15},
        {"motion backwards is still positive", -50, 4000, 100, 7.5},
        {"the longest step, half the 24-bit circle", -8388608, 4000, 100, 1258291.2},
        {"a longer interval halves the speed", 50, 4000, 200, 3.75},
        {"at rest", 0, 4000, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(PolledSpeedRpm(c.d, c.countsPerRev, c.intervalMs), c.rpm);
    }
}

TEST(BarPosition, RoundsHalvesToEvenAndSaturatesAtTheTop)
{
    struct Case
    {
        double s;
        int max, position;
    };
    // 7.5 and 8.5 both give 8, which rounding halves upwards would fail. Speeds above max stay at
    // max, whatever the excess.
    const Case cases[] = {
        {7.5, 50, 8}, {8.5, 50, 8},    {0.15, 50, 0},   {49.5, 50, 50},
        {50, 50, 50}, {50.01, 50, 50}, {123.4, 50, 50}, {2516582.25, 1000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.s << " max " << c.max);
        EXPECT_EQ(BarPosition(c.s, c.max), c.position);
    }
}

} // namespace
