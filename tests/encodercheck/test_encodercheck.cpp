// The wiring check's verdicts on made-up shafts: each sample's count is what a chip would show
// for a shaft at a steady speed (or at rest, or dithering on an edge), with index pulses that
// load the preset, as the initialisation's index function does.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "EncoderCheck.h"

// GCC 12 takes the std::function inside a Shaft copied from a builder's returned reference
// (Shaft().dithering()) for uninitialised, a known false positive of its inliner.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

struct Shaft
{
    double rpm = 0;
    std::uint32_t lines = 1000; // what the encoder really has
    // Where the index pulses lie, in counts from the start; none without.
    std::optional<double> firstPulse;
    std::int32_t loads = -1; // what a pulse loads (the initialisation's all-ones preset)
    // A count that toggles between two values at rest: an encoder standing on an edge.
    bool dither = false;
    std::function<std::uint8_t(int sample)> flags = [](int) { return std::uint8_t(0x20); };

    Shaft& turning(double r)
    {
        rpm = r;
        return *this;
    }
    Shaft& withLines(std::uint32_t n)
    {
        lines = n;
        return *this;
    }
    Shaft& withIndex(double at, std::int32_t load = -1)
    {
        firstPulse = at;
        loads = load;
        return *this;
    }
    Shaft& dithering()
    {
        dither = true;
        return *this;
    }
    Shaft& withFlags(std::function<std::uint8_t(int)> f)
    {
        flags = std::move(f);
        return *this;
    }
    // Sample `at` is stamped `ms` later than its counts were latched.
    Shaft& withLateSample(int at, double ms)
    {
        lateSample = at;
        lateMs = ms;
        return *this;
    }
    int lateSample = -1;
    double lateMs = 0;
};

Shaft turning(double rpm)
{
    return Shaft().turning(rpm);
}

// The count a chip with multiplier 4 shows for the shaft at `ms` after the start.
std::int32_t countAt(const Shaft& s, double ms)
{
    const double cpr = s.lines * 4.0;
    const double x = std::floor(s.rpm * cpr / 60000.0 * ms);
    if (s.dither)
        return int(ms / 20) % 2;
    if (s.firstPulse) {
        // The last pulse the shaft crossed, either way.
        const double k = s.rpm >= 0 ? std::floor((x - *s.firstPulse) / cpr)
                                    : std::ceil((x - *s.firstPulse) / cpr);
        const double pulse = *s.firstPulse + k * cpr;
        const bool crossed = s.rpm >= 0 ? pulse >= 0 && pulse <= x : pulse <= 0 && pulse >= x;
        if (crossed)
            return std::int32_t(s.loads + (x - pulse));
        // Before the first pulse going backwards, the nearest one lies above 0.
        if (s.rpm < 0 && *s.firstPulse - cpr >= x && *s.firstPulse - cpr <= 0)
            return std::int32_t(s.loads + (x - (*s.firstPulse - cpr)));
    }
    return std::int32_t(x);
}

// Samples every 20 ms for `seconds`, channel 0 watched.
ChannelVerdict check(const Shaft& shaft, double seconds = 3)
{
    CheckSettings settings;
    settings.channels = 0x01;
    settings.durationMs = seconds * 1000;
    EncoderCheck analysis(settings);
    int i = 0;
    for (double ms = 0; ms <= seconds * 1000; ms += 20, ++i) {
        CheckSample sample;
        sample.timeMs = 1000 + ms + (i == shaft.lateSample ? shaft.lateMs : 0);
        sample.counts[0] = countAt(shaft, ms);
        sample.flags[0] = shaft.flags(i);
        analysis.add(sample);
    }
    const auto verdicts = analysis.verdicts();
    EXPECT_EQ(verdicts.size(), 1u);
    return verdicts.front();
}

TEST(EncoderCheck, MotionDirectionsAndSpeed)
{
    struct Row
    {
        const char* name;
        Shaft shaft;
        bool moved, up, down;
        double highestRpm;
    };
    const Row rows[] = {
        {"turning forwards", turning(30), true, true, false, 30},
        {"turning backwards", turning(-12), true, false, true, 12},
        {"at rest", Shaft(), false, false, false, 0},
        {"standing on an edge, one count back and forth", Shaft().dithering(), false, false, false,
         0},
        {"forwards with index pulses taken out of the speed", turning(60).withIndex(1500), true,
         true, false, 60},
        {"a sample timed 15 ms after its latch", turning(600).withLateSample(70, 15), true, true,
         false, 600},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ChannelVerdict v = check(row.shaft);
        EXPECT_EQ(v.moved, row.moved);
        EXPECT_EQ(v.sawUp, row.up);
        EXPECT_EQ(v.sawDown, row.down);
        EXPECT_EQ(v.passed(), row.moved);
        EXPECT_FALSE(v.noise);
        // A count in 20 ms at 4000 counts a revolution is 0.75 rpm.
        EXPECT_NEAR(v.highestRpm, row.highestRpm,
                    row.highestRpm == 0 ? 0.8 : 1.6 + row.highestRpm * 0.2);
        EXPECT_EQ(v.indexPulses, row.shaft.firstPulse ? 3 : 0) << "a late sample is no pulse";
    }
}

TEST(EncoderCheck, IndexPulsesFromTheJumpsOfTheCount)
{
    struct Row
    {
        const char* name;
        Shaft shaft;
        int pulses;
        std::int64_t between; // counts between consecutive pulses
        bool match;
    };
    const Row rows[] = {
        {"init's load of all ones, forwards", turning(60).withIndex(1500), 3, 4000, true},
        {"backwards", turning(-60).withIndex(1500), 3, 4000, true},
        {"homing: the preset, then 0 at the next count", turning(120).withIndex(700, 3999), 6, 4000,
         true},
        {"an encoder of 1024 lines checked as 1000", turning(60).withLines(1024).withIndex(100), 3,
         4096, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ChannelVerdict v = check(row.shaft);
        EXPECT_EQ(v.indexSource, IndexSource::Jumps);
        EXPECT_EQ(v.indexPulses, row.pulses);
        ASSERT_EQ(v.countsBetweenPulses.size(), std::size_t(row.pulses - 1));
        for (std::int64_t counts : v.countsBetweenPulses)
            EXPECT_NEAR(double(counts), double(row.between), 2);
        EXPECT_EQ(v.countsMatch(), row.match);
        EXPECT_EQ(v.countsPerRevolution, 4000);
    }
    const ChannelVerdict none = check(turning(30));
    EXPECT_EQ(none.indexSource, IndexSource::None);
    EXPECT_EQ(none.indexPulses, 0);
    EXPECT_FALSE(none.countsMatch());
}

TEST(EncoderCheck, FlagsTellNoiseAndTheIndexInput)
{
    const ChannelVerdict noisy =
        check(turning(30).withFlags([](int i) { return std::uint8_t(i == 40 ? 0x30 : 0x20); }));
    EXPECT_TRUE(noisy.moved);
    EXPECT_TRUE(noisy.noise);
    EXPECT_FALSE(noisy.passed());
    // FF is no chip's flags (bit 7 reads 0): the bus, not noise.
    EXPECT_FALSE(check(turning(30).withFlags([](int i) {
                     return std::uint8_t(i == 40 ? 0xFF : 0x20);
                 })).noise);

    // IDX caught set at samples 10-11 and 60 (index off, so the count goes on): two rises, 50
    // samples of 20 ms at 60 rpm apart.
    const ChannelVerdict idx = check(turning(60).withFlags(
        [](int i) { return std::uint8_t(i == 10 || i == 11 || i == 60 ? 0x60 : 0x20); }));
    EXPECT_EQ(idx.indexSource, IndexSource::IdxFlag);
    EXPECT_EQ(idx.indexPulses, 2);
    ASSERT_EQ(idx.countsBetweenPulses.size(), 1u);
    EXPECT_NEAR(double(idx.countsBetweenPulses[0]), 4000, 1);
}

TEST(EncoderCheck, WatchesOnlyItsChannelsAndProfilesTheSpeed)
{
    CheckSettings settings;
    settings.channels = 0x28; // 3 and 5
    settings.durationMs = 4000;
    EncoderCheck analysis(settings);
    for (int ms = 0; ms <= 4000; ms += 20) {
        CheckSample sample;
        sample.timeMs = ms;
        sample.counts[5] =
            ms < 2000 ? 0 : (ms - 2000) * (ms - 2000) / 100; // at rest, then speeding up
        sample.counts[0] = ms * 7;                           // not watched
        analysis.add(sample);
    }
    const auto verdicts = analysis.verdicts();
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_EQ(verdicts[0].channel, 3);
    EXPECT_EQ(verdicts[1].channel, 5);
    EXPECT_FALSE(analysis.passed()) << "channel 3 stood still";
    const std::vector<double>& profile = verdicts[1].speedProfile;
    ASSERT_EQ(profile.size(), std::size_t(EncoderCheck::ProfileSlices));
    EXPECT_EQ(profile[0], 0);
    EXPECT_GT(profile.back(), profile[30]);
    EXPECT_DOUBLE_EQ(profile.back(), verdicts[1].highestRpm);

    EXPECT_EQ(Sparkline({0, 1, 2, 7}), "▁▂▃█");
    EXPECT_EQ(Sparkline({0, 0}), "▁▁");
}

TEST(EncoderCheck, ACountThatJumpsAtEverySampleKeepsABoundedList)
{
    // A faulty card: a jump every third sample. The pulses are all counted, the list stops
    // growing.
    CheckSettings settings;
    settings.channels = 0x01;
    EncoderCheck analysis(settings);
    for (int i = 0; i < 20000; ++i) {
        CheckSample sample;
        sample.timeMs = i * 20.0;
        sample.counts[0] = std::int32_t((10 * i + 50000 * (i / 3)) & 0x7FFFFF);
        analysis.add(sample);
    }
    const ChannelVerdict v = analysis.verdicts().front();
    EXPECT_GT(v.indexPulses, int(EncoderCheck::MaxRevolutionsKept));
    EXPECT_EQ(v.countsBetweenPulses.size(), EncoderCheck::MaxRevolutionsKept);
}

} // namespace
