#pragma once

// One reading of the card as the service takes it, and what the service's parts that only read
// (the socket clients' streams, the network exports) ask of it. The sampler is the one writer;
// readers copy a whole sample and never hold the sampler up.

#include <array>
#include <cstdint>
#include <optional>

#include "KxEnc8Card.h"

namespace kxenc8d {

struct Sample
{
    std::uint64_t seq = 0;   // rises by one per scheduled sample; a late sample leaves a gap
    std::int64_t wallNs = 0; // the latch time, wall clock, nanoseconds since the epoch
    std::int64_t monoNs = 0; // the latch time, monotonic clock, nanoseconds
    std::array<std::int32_t, kxenc8::Channels> counts{};
    std::array<double, kxenc8::Channels> speeds{}; // rpm over the last 100 ms, signed
};

// The service's state beside its latest sample.
struct ServiceState
{
    bool cardAnswers = false; // the flag-register test of the last check
    bool late = false;        // the sampler missed its last deadline
    std::uint64_t lateCount = 0;
    double rate = 0; // samples a second
};

// What a reader of the service's latest sample is given. Both calls are cheap, never block on
// the sampler for longer than a copy, and may be called from any thread.
class SampleSource
{
public:
    virtual ~SampleSource() = default;
    // The latest sample, or empty before the first one.
    virtual std::optional<Sample> latest() const = 0;
    virtual ServiceState state() const = 0;
};

} // namespace kxenc8d
