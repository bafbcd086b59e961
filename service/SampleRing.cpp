#include "SampleRing.h"

#include <cstring>
#include <type_traits>

namespace kxenc8d {

static_assert(std::is_trivially_copyable_v<Sample>);

SampleRing::SampleRing(std::size_t capacity)
    : m_capacity(capacity ? capacity : 1), m_slots(std::make_unique<Slot[]>(m_capacity))
{
    for (std::size_t i = 0; i < m_capacity; ++i)
        for (auto& word : m_slots[i].words)
            word.store(0, std::memory_order_relaxed);
}

void SampleRing::push(const Sample& sample)
{
    std::uint64_t words[Words] = {};
    std::memcpy(words, &sample, sizeof sample);
    Slot& slot = m_slots[sample.seq % m_capacity];
    const std::uint64_t v = slot.version.load(std::memory_order_relaxed);
    slot.version.store(v + 1, std::memory_order_relaxed); // odd: being written
    std::atomic_thread_fence(std::memory_order_release);
    for (std::size_t i = 0; i < Words; ++i)
        slot.words[i].store(words[i], std::memory_order_relaxed);
    slot.version.store(v + 2, std::memory_order_release);
    m_published.store(sample.seq + 1, std::memory_order_release);
}

std::optional<std::uint64_t> SampleRing::latestSeq() const
{
    const std::uint64_t p = m_published.load(std::memory_order_acquire);
    if (p == 0)
        return std::nullopt;
    return p - 1;
}

bool SampleRing::copy(const Slot& slot, Sample& out) const
{
    // The writer takes a few hundred nanoseconds a slot; a reader that keeps losing the race is
    // on a slot being overwritten over and over, which only a ring far too small could cause.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::uint64_t before = slot.version.load(std::memory_order_acquire);
        if (before & 1)
            continue;
        std::uint64_t words[Words];
        for (std::size_t i = 0; i < Words; ++i)
            words[i] = slot.words[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.version.load(std::memory_order_relaxed) == before) {
            if (before == 0)
                return false; // never written
            std::memcpy(&out, words, sizeof out);
            return true;
        }
    }
    return false;
}

SampleRing::Found SampleRing::at(std::uint64_t seq, Sample& out) const
{
    const std::uint64_t p = m_published.load(std::memory_order_acquire);
    if (seq >= p)
        return Found::NotYet;
    if (p - seq > m_capacity)
        return Found::Gone;
    Sample copied;
    if (!copy(m_slots[seq % m_capacity], copied))
        return Found::Gap;
    if (copied.seq == seq) {
        out = copied;
        return Found::Sample;
    }
    // An older seq in the slot: this one was skipped. A newer one: the writer lapped the reader.
    return copied.seq < seq ? Found::Gap : Found::Gone;
}

std::uint64_t SampleRing::oldestHeld() const
{
    const std::uint64_t p = m_published.load(std::memory_order_acquire);
    return p > m_capacity ? p - m_capacity : 0;
}

} // namespace kxenc8d
