#pragma once

#include <cstdint>
#include <vector>

#include "SampleWriter.h"

// The polling of `kx-enc8 read`: latch and read each chosen channel in order, as CounterDemo
// does, and work out each one's speed from the count change since the previous sample over
// the time measured between the two.
class Poller
{
public:
    // countsPerRev = resolution x multiplier, the same for every channel.
    Poller(std::uint16_t base, std::vector<int> channels, std::int64_t countsPerRev);

    // Reads the counts the first sample is measured from, taken at nowMs.
    void start(double nowMs);

    // Reads every chosen channel at nowMs and returns the sample, speeds over the time since the
    // previous sample (or start).
    const Sample& take(double nowMs);

    const std::vector<int>& channels() const { return channels_; }

private:
    std::uint16_t base_;
    std::vector<int> channels_;
    std::int64_t countsPerRev_;
    std::vector<std::int32_t> last_;
    double lastMs_ = 0;
    Sample sample_;
};
