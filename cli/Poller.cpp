/*
 * Reads the chosen channels and turns count changes into speeds. Call start before the first take:
 * each take measures from the counts and time left by the call before it.
 */
#include "Poller.h"

#include <utility>

#include "CounterChips.h"
#include "Speed.h"

Poller::Poller(std::uint16_t base, std::vector<int> channels, std::int64_t countsPerRev)
    : base_(base), channels_(std::move(channels)), countsPerRev_(countsPerRev), last_(channels_.size())
{
    // The slots and channel numbers are set once; take only overwrites the readings.
    sample_.channels.resize(channels_.size());
    for (std::size_t i = 0; i < channels_.size(); ++i)
        sample_.channels[i].channel = channels_[i];
}

void Poller::start(double nowMs)
{
    for (std::size_t i = 0; i < channels_.size(); ++i)
        last_[i] = ReadCounter(ChannelDataPort(base_, channels_[i]));
    lastMs_ = nowMs;
}

const Sample& Poller::take(double nowMs)
{
    const double elapsed = nowMs - lastMs_;
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        const std::int32_t count = ReadCounter(ChannelDataPort(base_, channels_[i]));
        ChannelReading& reading = sample_.channels[i];
        reading.count = count;
        reading.rpm = speedRpm(CountStep(last_[i], count), countsPerRev_, elapsed);
        last_[i] = count;
    }
    sample_.timeMs = nowMs;
    lastMs_ = nowMs;
    // The reference is to the member, so the next take changes what the caller holds.
    return sample_;
}
