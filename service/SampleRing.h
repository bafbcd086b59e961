#pragma once

// The last seconds of samples: one writer (the sampler), any number of readers on other threads.
// Each slot is guarded by its own sequence counter (a seqlock): the writer never waits, a reader
// copies the slot and retries if the writer came between. The slot for seq s is s modulo the
// capacity, so a seq skipped by a late sample leaves its slot holding an older seq, which a reader
// sees as the gap it is.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "Sample.h"

namespace kxenc8d {

class SampleRing
{
public:
    explicit SampleRing(std::size_t capacity);

    std::size_t capacity() const { return m_capacity; }

    // The writer's one call. Seqs only ever rise.
    void push(const Sample& sample);

    // The seq of the latest sample, or empty before the first.
    std::optional<std::uint64_t> latestSeq() const;

    // What a reader finds at a seq.
    enum class Found
    {
        Sample,
        Gap,
        Gone,
        NotYet
    };
    // Sample: `out` holds it. Gap: no sample was taken for that seq (a late one). Gone: the ring
    // no longer holds it. NotYet: past the latest.
    Found at(std::uint64_t seq, Sample& out) const;

    // The oldest seq the ring may still hold (the latest one's capacity minus one back).
    std::uint64_t oldestHeld() const;

private:
    static constexpr std::size_t Words = (sizeof(Sample) + 7) / 8;
    struct Slot
    {
        std::atomic<std::uint64_t> version{0};
        std::atomic<std::uint64_t> words[Words];
    };

    bool copy(const Slot& slot, Sample& out) const;

    std::size_t m_capacity;
    std::unique_ptr<Slot[]> m_slots;
    std::atomic<std::uint64_t> m_published{0}; // latest seq + 1; 0 before the first sample
};

} // namespace kxenc8d
