#include "Sampler.h"

#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "CounterChips.h"

namespace kxenc8d {

namespace {

constexpr std::int64_t NsPerSecond = 1000000000;

std::int64_t nowNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return std::int64_t(ts.tv_sec) * NsPerSecond + ts.tv_nsec;
}

timespec toTimespec(std::int64_t ns)
{
    return {static_cast<time_t>(ns / NsPerSecond), static_cast<long>(ns % NsPerSecond)};
}

// Seconds of the ring, as slots: at least one second's worth beyond a whole 100 ms window.
std::size_t ringSlots(const SamplerSettings& s)
{
    return std::max<std::size_t>(std::size_t(s.rate) * s.ringSeconds, 2);
}

// A stop is noticed within this, whatever the rate.
constexpr std::int64_t LongestSleepNs = 50 * 1000000;

} // namespace

Sampler::Sampler(const SamplerSettings& settings)
    : m_settings(settings), m_ring(ringSlots(settings))
{
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    for (int ch = 0; ch < kxenc8::Channels; ++ch) {
        m_kept[ch].resolution.store(settings.resolutions[ch]);
        m_kept[ch].multiplier.store(ChannelKeeping{}.multiplier);
        m_kept[ch].preset.store(ChannelKeeping{}.preset);
    }
    try {
        m_cardAnswers.store(CardAnswers(m_settings.base));
    } catch (const CardBusyError&) {
        // Looked at again within a second.
    }
}

Sampler::~Sampler()
{
    stop();
    close(m_wakeFd);
}

void Sampler::start()
{
    if (m_running.exchange(true))
        return;
    m_startedWallNs.store(nowNs(CLOCK_REALTIME));
    m_thread = std::thread([this] { run(); });
    // Back once there is a sample to serve, or after a second (a card kept busy by another
    // program): the clients' `read` then says there is none yet.
    for (int waited = 0; waited < 1000 && !m_ring.latestSeq(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Sampler::stop()
{
    m_running.store(false);
    if (m_thread.joinable())
        m_thread.join();
}

std::optional<Sample> Sampler::latest() const
{
    // The latest seq is always in the ring: it was written before it was published.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const auto seq = m_ring.latestSeq();
        if (!seq)
            return std::nullopt;
        Sample sample;
        if (m_ring.at(*seq, sample) == SampleRing::Found::Sample)
            return sample;
    }
    return std::nullopt;
}

ServiceState Sampler::state() const
{
    ServiceState s;
    s.cardAnswers = cardAnswers();
    s.lateCount = m_lateCount.load(std::memory_order_relaxed);
    s.late =
        nowNs(CLOCK_MONOTONIC) - m_lastLateMonoNs.load(std::memory_order_relaxed) < NsPerSecond;
    s.rate = m_settings.rate;
    return s;
}

ChannelKeeping Sampler::keeping(int channel) const
{
    const KeptChannel& k = m_kept[channel];
    return {k.resolution.load(), k.multiplier.load(), k.preset.load()};
}

void Sampler::keep(int channel, const ChannelKeeping& keeping)
{
    KeptChannel& k = m_kept[channel];
    k.resolution.store(keeping.resolution);
    k.multiplier.store(keeping.multiplier);
    k.preset.store(keeping.preset);
}

void Sampler::keepInitialised(int multiplier)
{
    for (int ch = 0; ch < kxenc8::Channels; ++ch)
        keep(ch, {m_settings.resolutions[ch], multiplier, ChannelKeeping{}.preset});
}

void Sampler::countersJumping(ChannelSet channels)
{
    for (int ch = 0; ch < kxenc8::Channels; ++ch)
        if (channels & (1u << ch))
            m_jumps[ch].fetch_add(1);
}

void Sampler::countersJumped(ChannelSet channels)
{
    countersJumping(channels);
}

void Sampler::run()
{
    // The kernel may otherwise let a timer expire up to 50 us late to batch wake-ups.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);

    const unsigned rate = m_settings.rate;
    // Slot k is due at start + k / rate seconds, computed from k each time so no error adds up.
    // The first slot at once: a client that started the service (socket activation) and asks
    // for a reading finds one.
    const std::int64_t start = nowNs(CLOCK_MONOTONIC);
    auto deadline = [&](std::uint64_t k) {
        return start + static_cast<std::int64_t>((static_cast<__int128>(k) * NsPerSecond) / rate);
    };

    // The speed is taken over the last 100 ms: against the sample this many samples back.
    const std::size_t window = std::max(1u, rate / 10);
    struct Past
    {
        std::int64_t monoNs;
        std::array<std::int32_t, kxenc8::Channels> counts;
    };
    std::vector<Past> history(window + 1);
    std::size_t taken = 0;
    // Per channel: the first sample its speed may be taken from (after its last jump), and the
    // jump count that sample saw.
    std::array<std::size_t, kxenc8::Channels> validFrom{};
    std::array<std::uint32_t, kxenc8::Channels> jumpsSeen{};

    std::int64_t nextPresenceCheck = start + NsPerSecond;
    std::uint64_t k = 0;
    while (m_running.load(std::memory_order_relaxed)) {
        const std::int64_t due = deadline(k);
        std::int64_t now = nowNs(CLOCK_MONOTONIC);
        if (now < due) {
            const timespec until = toTimespec(std::min(due, now + LongestSleepNs));
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
            }
            continue; // woken for the slot, or to look at m_running again
        }
        if (now >= deadline(k + 1)) {
            // Woken too late for slot k (and maybe more): leave them out, keep the schedule.
            std::uint64_t missed = 1;
            while (now >= deadline(k + missed + 1))
                ++missed;
            m_lateCount.fetch_add(missed, std::memory_order_relaxed);
            m_lastLateMonoNs.store(now, std::memory_order_relaxed);
            if (onSchedule)
                for (std::uint64_t i = 0; i < missed; ++i)
                    onSchedule(now - deadline(k + i), true);
            k += missed;
            continue;
        }
        if (onSchedule)
            onSchedule(now - due, false);

        std::array<std::uint32_t, kxenc8::Channels> jumpsBefore;
        for (int ch = 0; ch < kxenc8::Channels; ++ch)
            jumpsBefore[ch] = m_jumps[ch].load();
        CounterSample read;
        try {
            read = ReadCounters(m_settings.base);
        } catch (const CardBusyError&) {
            // Another program kept the card past the lock's bound: this slot is lost, as late.
            m_lateCount.fetch_add(1, std::memory_order_relaxed);
            m_lastLateMonoNs.store(now, std::memory_order_relaxed);
            ++k;
            continue;
        }
        const std::int64_t afterMono = nowNs(CLOCK_MONOTONIC);
        const std::int64_t afterWall = nowNs(CLOCK_REALTIME);
        Sample sample;
        sample.seq = k;
        sample.counts = read.counts;
        sample.monoNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(read.time.time_since_epoch())
                .count();
        sample.wallNs = afterWall - (afterMono - sample.monoNs);

        for (int ch = 0; ch < kxenc8::Channels; ++ch) {
            const std::uint32_t after = m_jumps[ch].load();
            if (after != jumpsBefore[ch] || (after & 1)) {
                validFrom[ch] = taken + 1; // read during a jump: neither before nor after it
            } else if (after != jumpsSeen[ch]) {
                validFrom[ch] = taken; // the first sample wholly after it
                jumpsSeen[ch] = after;
            }
        }
        const std::size_t oldest = taken - std::min(taken, window);
        for (int ch = 0; ch < kxenc8::Channels; ++ch) {
            const std::size_t from = std::max(oldest, validFrom[ch]);
            if (from >= taken)
                continue; // no sample before this one to measure against: 0
            const Past& then = history[from % history.size()];
            const double elapsedMs = (sample.monoNs - then.monoNs) / 1e6;
            const KeptChannel& kept = m_kept[ch];
            const std::uint32_t modulus = kept.preset.load(std::memory_order_relaxed) + 1;
            const std::int32_t step = CountStep(then.counts[ch], sample.counts[ch], modulus);
            const double perRev = double(kept.resolution.load(std::memory_order_relaxed)) *
                                  kept.multiplier.load(std::memory_order_relaxed);
            sample.speeds[ch] = SpeedRpm(step, perRev, elapsedMs);
        }
        history[taken % history.size()] = {sample.monoNs, sample.counts};
        ++taken;

        m_ring.push(sample);
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = write(m_wakeFd, &one, sizeof one);

        if (afterMono >= nextPresenceCheck) {
            try {
                m_cardAnswers.store(CardAnswers(m_settings.base), std::memory_order_relaxed);
            } catch (const CardBusyError&) {
                // Tried again at the next check; the last answer stands.
            }
            nextPresenceCheck = afterMono + NsPerSecond;
        }
        ++k;
    }
}

} // namespace kxenc8d
