#include "Poller.h"

#include <algorithm>
#include <utility>

Poller::Poller(std::uint16_t base, std::vector<int> channels, std::int64_t countsPerRev,
               const Moduli& moduli, TimeOf timeOf)
    : base_(base), channels_(std::move(channels)), set_(ChannelSetOf(channels_)),
      countsPerRev_(countsPerRev), moduli_(moduli), timeOf_(std::move(timeOf))
{
    sample_.channels.resize(channels_.size());
    for (std::size_t i = 0; i < channels_.size(); ++i)
        sample_.channels[i].channel = channels_[i];
}

void Poller::start()
{
    last_ = ReadCounters(base_, set_);
    startMs_ = lastMs_ = timeOf_(last_);
}

const Sample& Poller::take()
{
    const CounterSample now = ReadCounters(base_, set_);
    const double nowMs = timeOf_(now);
    const double elapsed = nowMs - lastMs_;
    for (ChannelReading& reading : sample_.channels) {
        const int ch = reading.channel;
        reading.count = now.counts[ch];
        reading.rpm = SpeedRpm(CountStep(last_.counts[ch], now.counts[ch], moduli_[ch]),
                               countsPerRev_, elapsed);
    }
    sample_.timeMs = nowMs - startMs_;
    last_ = now;
    lastMs_ = nowMs;
    return sample_;
}
