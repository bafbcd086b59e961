#pragma once

// A SampleSource the tests set by hand, standing in for the service's sampler.

#include <chrono>
#include <mutex>
#include <optional>

#include "Sample.h"

class FakeSource : public kxenc8d::SampleSource
{
public:
    std::optional<kxenc8d::Sample> latest() const override
    {
        std::lock_guard lock(m_mutex);
        return m_sample;
    }
    kxenc8d::ServiceState state() const override
    {
        std::lock_guard lock(m_mutex);
        return m_state;
    }
    void set(const kxenc8d::Sample& s)
    {
        std::lock_guard lock(m_mutex);
        m_sample = s;
    }
    void setState(const kxenc8d::ServiceState& s)
    {
        std::lock_guard lock(m_mutex);
        m_state = s;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<kxenc8d::Sample> m_sample;
    kxenc8d::ServiceState m_state;
};

// A source that samples by the clock at `rate`, as the service's sampler would: the sequence
// number is the number of periods since the start, whoever asks and however late.
class ClockSource : public kxenc8d::SampleSource
{
public:
    explicit ClockSource(double rate) : m_rate(rate), m_start(std::chrono::steady_clock::now()) {}
    std::optional<kxenc8d::Sample> latest() const override
    {
        const auto elapsed = std::chrono::steady_clock::now() - m_start;
        kxenc8d::Sample s;
        s.seq =
            1 + static_cast<std::uint64_t>(std::chrono::duration<double>(elapsed).count() * m_rate);
        s.wallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
        for (int ch = 0; ch < kxenc8::Channels; ++ch) {
            s.counts[ch] = static_cast<std::int32_t>(s.seq) * (ch - 3);
            s.speeds[ch] = 0.25 * (ch - 3);
        }
        return s;
    }
    kxenc8d::ServiceState state() const override
    {
        return {.cardAnswers = true, .late = false, .lateCount = 0, .rate = m_rate};
    }

private:
    double m_rate;
    std::chrono::steady_clock::time_point m_start;
};
