/*
 * Turns successive counter readings into samples with counts, speeds and times. start() must come
 * before the first take(), as it sets the reading and the time zero that take() measures from.
 */
#include "Poller.h"

#include <algorithm>
#include <utility>

Poller::Poller(std::uint16_t base, std::vector<int> channels, std::int64_t countsPerRev,
               const Moduli& moduli, TimeOf timeOf)
    : m_base(base), m_channels(std::move(channels)), m_set(ChannelSetOf(m_channels)),
      m_countsPerRev(countsPerRev), m_moduli(moduli), m_timeOf(std::move(timeOf))
{
    m_sample.channels.resize(m_channels.size());
    for (std::size_t i = 0; i < m_channels.size(); ++i)
        m_sample.channels[i].channel = m_channels[i];
}

void Poller::start()
{
    m_last = ReadCounters(m_base, m_set);
    m_startMs = m_lastMs = m_timeOf(m_last);
}

const Sample& Poller::take()
{
    const CounterSample now = ReadCounters(m_base, m_set);
    const double nowMs = m_timeOf(now);
    const double elapsed = nowMs - m_lastMs;
    for (ChannelReading& reading : m_sample.channels) {
        const int ch = reading.channel;
        reading.count = now.counts[ch];
        // The modulus lets a step across the counter's wrap be told from a long run backwards.
        reading.rpm = SpeedRpm(CountStep(m_last.counts[ch], now.counts[ch], m_moduli[ch]),
                               m_countsPerRev, elapsed);
    }
    m_sample.timeMs = nowMs - m_startMs;
    m_last = now;
    m_lastMs = nowMs;
    // The caller gets a reference to the one stored sample, which the next take() overwrites.
    return m_sample;
}
