#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "CounterChips.h"

// The analysis behind `kx-enc8 check`: samples of the watched channels in, a verdict per channel
// out. It knows nothing of ports or clocks, so the tool and the service that runs a check for its
// clients give it the same samples and get the same verdicts.
//
// An index pulse shows in two ways. The chip's IDX flag is set only while the pulse lasts, which
// a sample rarely catches. What the pulse does to the count shows for sure: the index function
// loads the counter (with the initialisation's all-ones preset it turns to -1; with homing it
// turns to the preset and on to 0), so the count jumps away from where the shaft's speed would
// have taken it. Between two consecutive pulses the counter counts from the preset it was loaded
// with to the value the next pulse replaces, so each jump after the first is, less its sign, the
// counts the shaft made between the two pulses: one revolution's, resolution x multiplier, on a
// sound encoder.

struct CheckSettings
{
    ChannelSet channels = AllChannels; // the watched channels
    std::uint32_t resolution = 1000;   // encoder lines per revolution
    int multiplier = 4;                // the quadrature multiplier the chips count with
    double durationMs = 20000;         // the check's planned length: the speed profile's time scale
};

// The watched channels at one instant: counts as ReadCounters gives them, flags as ReadFlags.
struct CheckSample
{
    double timeMs = 0; // on any fixed scale; samples come in time order
    std::array<std::int32_t, kxenc8::Channels> counts{};
    std::array<std::uint8_t, kxenc8::Channels> flags{};
};

enum class IndexSource : std::uint8_t
{
    None,    // no index pulse seen
    Jumps,   // from the jumps the index function makes in the count
    IdxFlag, // from the IDX flag, caught set in a sample
};

struct ChannelVerdict
{
    int channel = 0;
    bool moved = false;     // turned at least two encoder lines one way at some time
    bool sawUp = false;     // counted up by that much at some time
    bool sawDown = false;   // counted down by that much at some time
    double highestRpm = 0;  // the highest speed, either way
    double lastRpm = 0;     // signed, over the latest tenth of a second
    std::int32_t count = 0; // the latest count
    bool noise = false;     // the input-noise flag E was seen set
    int indexPulses = 0;
    IndexSource indexSource = IndexSource::None;
    // One entry per pair of consecutive pulses, the first EncoderCheck::MaxRevolutionsKept.
    std::vector<std::int64_t> countsBetweenPulses;
    std::int64_t countsPerRevolution = 0; // resolution x multiplier, what they should be
    // The highest speed (either way) in each of ProfileSlices equal slices of the planned length.
    std::vector<double> speedProfile;

    // Every measured revolution is resolution x multiplier, within two counts or half a percent
    // (a revolution's counts are measured to a count or two: the shaft's motion during the
    // sample that holds a pulse is taken from the samples on either side). False with none.
    bool countsMatch() const;
    // What a check asks of every channel: it moved, and no noise got through the filter.
    bool passed() const { return moved && !noise; }
};

class EncoderCheck
{
public:
    static constexpr int ProfileSlices = 40;
    // What a card or an encoder gives never sizes memory beyond this: a faulty one may make every
    // sample look like a pulse for a day's check.
    static constexpr std::size_t MaxRevolutionsKept = 4096;

    explicit EncoderCheck(const CheckSettings& settings);

    void add(const CheckSample& sample);

    // The verdicts from the samples so far, watched channels in channel order. The latest few
    // intervals are judged from those around them so far; the next samples judge them again.
    std::vector<ChannelVerdict> verdicts() const;

    // Every watched channel passed.
    bool passed() const;

    const CheckSettings& settings() const { return m_settings; }

private:
    struct Interval
    {
        std::int32_t step = 0; // the count's change, the short way round the 24-bit circle
        double ms = 0;
        double endMs = 0;       // the later sample's time
        bool indexRose = false; // IDX inactive at the earlier sample, active at the later
    };
    struct Channel
    {
        ChannelVerdict verdict;
        // The latest intervals: up to Context judged ones, then those still waiting for the
        // Context intervals after them.
        std::deque<Interval> window;
        std::size_t judged = 0;
        std::int64_t position = 0; // the shaft's travel in counts, jumps taken out
        std::int64_t lowest = 0, highest = 0;
        int jumps = 0;
        std::vector<std::int64_t> risePositions; // position at each IDX rise
        std::int32_t lastCount = 0;
        bool lastIndex = false;
        std::int64_t spanCounts = 0; // the motion since the last speed
        double spanMs = 0;
    };
    static constexpr double SpeedSpanMs = 100;
    static constexpr std::size_t Context = 3; // intervals on either side an interval is judged by

    // The step the shaft's speed around interval `at` of the window gives it; empty alone.
    static std::optional<double> expectedStep(const Channel& channel, std::size_t at);
    void judgeNext(Channel& channel) const;
    static ChannelVerdict finished(Channel channel);

    CheckSettings m_settings;
    std::int64_t m_countsPerRev;
    std::array<Channel, kxenc8::Channels> m_channels{};
    std::optional<double> m_startMs;
    std::optional<double> m_lastMs;
};

// A speed profile as one line of block characters (UTF-8), each slice scaled to the profile's
// highest value: "▁▂▄█" for a rising speed, all "▁" for a shaft at rest.
std::string Sparkline(const std::vector<double>& profile);
