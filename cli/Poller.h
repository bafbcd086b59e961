#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "CounterChips.h"
#include "SampleWriter.h"

// The polling of `kx-enc8 read`: all chosen channels read at one instant (one latch per chip, in
// one card transaction), and each one's speed worked out from the count change since the
// previous sample over the time between the two latches.
class Poller
{
public:
    // The milliseconds of a reading's time (CounterSample::time), on any fixed scale.
    using TimeOf = std::function<double(const CounterSample&)>;
    // Per channel, the modulus its counter runs through: N + 1 for a counter with preset N
    // (modulo-N), 0 for the full 24-bit circle.
    using Moduli = std::array<std::uint32_t, kxenc8::Channels>;

    // countsPerRev = resolution x multiplier, the same for every channel.
    Poller(std::uint16_t base, std::vector<int> channels, std::int64_t countsPerRev,
           const Moduli& moduli, TimeOf timeOf);

    // Reads the counts the first sample is measured from; sample times count from this reading.
    void start();

    // Reads every chosen channel and returns the sample, speeds over the time since the previous
    // sample (or start).
    const Sample& take();

    const std::vector<int>& channels() const { return m_channels; }
    // The time of the start reading, on timeOf's scale: a sample's timeMs counts from it.
    double startMs() const { return m_startMs; }

private:
    std::uint16_t m_base;
    std::vector<int> m_channels;
    ChannelSet m_set = 0;
    std::int64_t m_countsPerRev;
    Moduli m_moduli;
    TimeOf m_timeOf;
    CounterSample m_last;
    double m_startMs = 0;
    double m_lastMs = 0;
    Sample m_sample;
};
