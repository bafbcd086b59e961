#include "EncoderCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

bool ChannelVerdict::countsMatch() const
{
    if (countsBetweenPulses.empty())
        return false;
    const std::int64_t tolerance = std::max<std::int64_t>(2, countsPerRevolution / 200);
    return std::all_of(
        countsBetweenPulses.begin(), countsBetweenPulses.end(),
        [&](std::int64_t counts) { return std::llabs(counts - countsPerRevolution) <= tolerance; });
}

EncoderCheck::EncoderCheck(const CheckSettings& settings)
    : m_settings(settings), m_countsPerRev(std::int64_t(settings.resolution) * settings.multiplier)
{
    for (int ch = 0; ch < kxenc8::Channels; ++ch) {
        ChannelVerdict& v = m_channels[ch].verdict;
        v.channel = ch;
        v.countsPerRevolution = m_countsPerRev;
        v.speedProfile.assign(ProfileSlices, 0.0);
    }
}

void EncoderCheck::add(const CheckSample& sample)
{
    const bool first = !m_lastMs;
    for (int ch = 0; ch < kxenc8::Channels; ++ch) {
        if (!(m_settings.channels & (1u << ch)))
            continue;
        Channel& c = m_channels[ch];
        // A chip reads bit 7 of its flags as 0: a byte with it set came from no chip (the bus
        // reads FF where the card went away), and says nothing of noise or the index.
        const std::uint8_t flags = (sample.flags[ch] & 0x80) ? 0 : sample.flags[ch];
        const bool index = (flags & FlagIndex) != 0;
        c.verdict.noise |= (flags & FlagError) != 0;
        c.verdict.count = sample.counts[ch];
        if (!first) {
            c.window.push_back({CountStep(c.lastCount, sample.counts[ch]),
                                sample.timeMs - *m_lastMs, sample.timeMs, index && !c.lastIndex});
            // An interval is judged once the Context intervals after it are in.
            while (c.window.size() - c.judged > Context)
                judgeNext(c);
        }
        c.lastCount = sample.counts[ch];
        c.lastIndex = index;
    }
    if (first)
        m_startMs = sample.timeMs;
    m_lastMs = sample.timeMs;
}

std::optional<double> EncoderCheck::expectedStep(const Channel& c, std::size_t at)
{
    // Where the shaft's speed would have taken the count in this interval: the median of the
    // speeds of up to three intervals on either side, which a jump among them does not move.
    std::vector<double> rates;
    for (std::size_t i = at > Context ? at - Context : 0; i < c.window.size() && i <= at + Context;
         ++i) {
        if (i != at && c.window[i].ms > 0)
            rates.push_back(c.window[i].step / c.window[i].ms);
    }
    if (rates.empty())
        return std::nullopt;
    std::sort(rates.begin(), rates.end());
    const std::size_t n = rates.size();
    return (n % 2 ? rates[n / 2] : (rates[n / 2 - 1] + rates[n / 2]) / 2) * c.window[at].ms;
}

void EncoderCheck::judgeNext(Channel& c) const
{
    const Interval& interval = c.window[c.judged];
    std::int64_t motion = interval.step;
    if (const std::optional<double> expected = expectedStep(c, c.judged)) {
        // Two lines, and half the step, for a shaft that speeds up or slows down.
        const double tolerance = 2.0 * m_settings.multiplier + std::fabs(*expected) / 2;
        const double off = interval.step - *expected;
        // A sample timed late (the machine busy between the latch and the clock) makes one
        // interval short and the next one long by as much: the count itself is true, and a
        // load at an index pulse is never taken back.
        const auto undoes = [&](std::size_t other) {
            const std::optional<double> e =
                other < c.window.size() ? expectedStep(c, other) : std::nullopt;
            return e && std::fabs(off + (c.window[other].step - *e)) <= tolerance;
        };
        if (std::fabs(off) > tolerance && !(c.judged > 0 && undoes(c.judged - 1)) &&
            !undoes(c.judged + 1)) {
            motion = std::llround(*expected);
            if (++c.jumps > 1 && c.verdict.countsBetweenPulses.size() < MaxRevolutionsKept)
                c.verdict.countsBetweenPulses.push_back(std::llabs(interval.step - motion));
        }
    }

    c.position += motion;
    c.lowest = std::min(c.lowest, c.position);
    c.highest = std::max(c.highest, c.position);
    const std::int64_t lines2 = 2 * m_settings.multiplier;
    c.verdict.sawUp |= c.position - c.lowest >= lines2;
    c.verdict.sawDown |= c.highest - c.position >= lines2;
    c.verdict.moved = c.verdict.sawUp || c.verdict.sawDown;
    if (interval.indexRose && c.risePositions.size() <= MaxRevolutionsKept)
        c.risePositions.push_back(c.position);

    // Speeds over spans of SpeedSpanMs at least: over one short interval a count more or less
    // is a speed several percent off.
    c.spanCounts += motion;
    c.spanMs += interval.ms;
    if (c.spanMs >= SpeedSpanMs) {
        const double rpm =
            SpeedRpm(static_cast<std::int32_t>(c.spanCounts), double(m_countsPerRev), c.spanMs);
        c.verdict.lastRpm = rpm;
        c.verdict.highestRpm = std::max(c.verdict.highestRpm, std::fabs(rpm));
        if (m_settings.durationMs > 0 && m_startMs) {
            const double at = (interval.endMs - *m_startMs) / m_settings.durationMs * ProfileSlices;
            const int slice = std::clamp(int(std::ceil(at)) - 1, 0, ProfileSlices - 1);
            c.verdict.speedProfile[slice] = std::max(c.verdict.speedProfile[slice], std::fabs(rpm));
        }
        c.spanCounts = 0;
        c.spanMs = 0;
    }

    ++c.judged;
    while (c.judged > Context) {
        c.window.pop_front();
        --c.judged;
    }
}

ChannelVerdict EncoderCheck::finished(Channel c)
{
    if (c.jumps > 0) {
        c.verdict.indexSource = IndexSource::Jumps;
        c.verdict.indexPulses = c.jumps;
    } else if (!c.risePositions.empty()) {
        c.verdict.indexSource = IndexSource::IdxFlag;
        c.verdict.indexPulses = int(c.risePositions.size());
        for (std::size_t i = 1; i < c.risePositions.size(); ++i)
            c.verdict.countsBetweenPulses.push_back(
                std::llabs(c.risePositions[i] - c.risePositions[i - 1]));
    }
    return c.verdict;
}

std::vector<ChannelVerdict> EncoderCheck::verdicts() const
{
    std::vector<ChannelVerdict> out;
    for (int ch = 0; ch < kxenc8::Channels; ++ch) {
        if (!(m_settings.channels & (1u << ch)))
            continue;
        Channel c = m_channels[ch];
        while (c.judged < c.window.size())
            judgeNext(c);
        out.push_back(finished(std::move(c)));
    }
    return out;
}

bool EncoderCheck::passed() const
{
    const std::vector<ChannelVerdict> all = verdicts();
    return std::all_of(all.begin(), all.end(), [](const ChannelVerdict& v) { return v.passed(); });
}

std::string Sparkline(const std::vector<double>& profile)
{
    static const char* const blocks[] = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
    const double top = profile.empty() ? 0 : *std::max_element(profile.begin(), profile.end());
    std::string line;
    for (double value : profile) {
        const int level = top > 0 ? std::clamp(int(std::lround(value / top * 7)), 0, 7) : 0;
        line += blocks[level];
    }
    return line;
}
