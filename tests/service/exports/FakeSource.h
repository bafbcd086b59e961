#pragma once

// A SampleSource the tests set by hand, standing in for the service's sampler.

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
