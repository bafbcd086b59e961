#pragma once

// The service's one sampler: a thread of its own that latches the card at a fixed cadence with
// absolute deadlines, puts each sample into the ring and wakes the server. A slot it could not
// take in time is counted as late and left out, so it shows as a gap in seq and the schedule
// never shifts. It takes the card's lock per transaction (the chip library does) and never waits
// on anything else: the server and the exports only read the ring.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "CounterChips.h"
#include "KxEnc8Card.h"
#include "Sample.h"
#include "SampleRing.h"

namespace kxenc8d {

// What the service keeps about a channel for its speeds: the encoder's lines per revolution, the
// quadrature multiplier its chip counts with (the chip's mode cannot be read back) and the
// preset, which in modulo-N mode makes the counter run from 0 to the preset.
struct ChannelKeeping
{
    std::uint32_t resolution = 1000;
    int multiplier = 4;
    std::uint32_t preset = MaxPreset; // the initialisation's all-ones preset: the full circle
};

struct SamplerSettings
{
    std::uint16_t base = kxenc8::DefaultBase;
    unsigned rate = 1000; // samples a second
    unsigned ringSeconds = 10;
    std::array<std::uint32_t, kxenc8::Channels> resolutions{1000, 1000, 1000, 1000,
                                                            1000, 1000, 1000, 1000};
};

class Sampler final : public SampleSource
{
public:
    explicit Sampler(const SamplerSettings& settings);
    ~Sampler() override;
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    // Called, when set before start(), on the sampler's thread with each sample's lateness (the
    // time it woke past its deadline) and once for each slot it missed, with `missed` set.
    std::function<void(std::int64_t latenessNs, bool missed)> onSchedule;

    // Starts the thread and returns once the first sample is in the ring (within a second).
    void start();
    void stop(); // joins the thread; within about 50 ms at any rate

    const SampleRing& ring() const { return m_ring; }
    unsigned rate() const { return m_settings.rate; }
    std::uint16_t base() const { return m_settings.base; }

    // A descriptor (eventfd) that becomes readable after each new sample.
    int wakeFd() const { return m_wakeFd; }

    std::optional<Sample> latest() const override;
    ServiceState state() const override;

    ChannelKeeping keeping(int channel) const;
    void keep(int channel, const ChannelKeeping& keeping);
    // Back to what an initialisation with `multiplier` leaves: the configured resolutions, the
    // all-ones preset.
    void keepInitialised(int multiplier);

    // Around a command that sets counters (init, reset, probe): a count that jumps is no motion,
    // so each channel's speed starts afresh from the first sample read wholly after the jump.
    // Called before the command is sent and after it is done.
    void countersJumping(ChannelSet channels);
    void countersJumped(ChannelSet channels);

    // When the sampler started, wall clock, nanoseconds since the epoch (0 before): seqs count
    // from 0 again after a restart, and this tells a client which run a seq belongs to.
    std::int64_t startedWallNs() const { return m_startedWallNs.load(std::memory_order_relaxed); }

    // Whether a card answered the last presence test (the flag registers, once a second).
    bool cardAnswers() const { return m_cardAnswers.load(std::memory_order_relaxed); }

private:
    void run();

    SamplerSettings m_settings;
    SampleRing m_ring;
    int m_wakeFd = -1;
    std::thread m_thread;
    std::atomic<bool> m_running{false};

    struct KeptChannel
    {
        std::atomic<std::uint32_t> resolution;
        std::atomic<int> multiplier;
        std::atomic<std::uint32_t> preset;
    };
    std::array<KeptChannel, kxenc8::Channels> m_kept;
    // Per channel: odd while a jump is being sent, and one more once it is done.
    std::array<std::atomic<std::uint32_t>, kxenc8::Channels> m_jumps{};

    std::atomic<bool> m_cardAnswers{false};
    std::atomic<std::int64_t> m_startedWallNs{0};
    std::atomic<std::uint64_t> m_lateCount{0};
    std::atomic<std::int64_t> m_lastLateMonoNs{INT64_MIN / 2};
};

} // namespace kxenc8d
