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
        std::lock_guard lock(mutex_);
        return sample_;
    }
    kxenc8d::ServiceState state() const override
    {
        std::lock_guard lock(mutex_);
        return state_;
    }
    void set(const kxenc8d::Sample& s)
    {
        std::lock_guard lock(mutex_);
        sample_ = s;
    }
    void setState(const kxenc8d::ServiceState& s)
    {
        std::lock_guard lock(mutex_);
        state_ = s;
    }

private:
    mutable std::mutex mutex_;
    std::optional<kxenc8d::Sample> sample_;
    kxenc8d::ServiceState state_;
};

// A source that samples by the clock at `rate`, as the service's sampler would: the sequence
// number is the number of periods since the start, whoever asks and however late.
class ClockSource : public kxenc8d::SampleSource
{
public:
    explicit ClockSource(double rate) : rate_(rate), start_(std::chrono::steady_clock::now()) {}
    std::optional<kxenc8d::Sample> latest() const override
    {
        const auto elapsed = std::chrono::steady_clock::now() - start_;
        kxenc8d::Sample s;
        s.seq =
            1 + static_cast<std::uint64_t>(std::chrono::duration<double>(elapsed).count() * rate_);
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
        return {.cardAnswers = true, .late = false, .lateCount = 0, .rate = rate_};
    }

private:
    double rate_;
    std::chrono::steady_clock::time_point start_;
};
