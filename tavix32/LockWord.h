#pragma once

// The shared card's lock word, a futex in memory other processes map: 0 when free, else the
// holder's thread id (HolderMask), with Waiters set while someone sleeps on it. Nothing but the
// id is ever in it, so a holder that died is seen by its id (the kernel knows no such thread)
// and its word taken over; a living one that keeps it past the bound is not waited for longer.
//
// The word lies in a holder object that the card may replace while a thread waits (a file
// replaced, a damaged card powered on afresh): take() follows `current` and takes the word of
// the object that is current when it succeeds. Any struct with a std::uint32_t `lock` will do,
// which lets the tests run threads on a plain word.

#include <sys/types.h>

#include <atomic>
#include <cstdint>

namespace tavix32::lockword {

inline constexpr std::uint32_t Waiters = 0x40000000;
inline constexpr std::uint32_t HolderMask = 0x3FFFFFFF; // thread ids stay below 2^22
// A transaction lasts a microsecond or two: spun this often before the holder is looked at.
inline constexpr int SpinRounds = 100;

// CLOCK_MONOTONIC in nanoseconds, one clock for every process.
std::int64_t monotonicNs();
// The calling thread's id, kept per thread (gettid is a system call); a forked child's only
// thread forgets its parent's.
pid_t threadId();
// Whether the thread named in a word may still give it back.
bool holderLives(std::uint32_t word);
void futexWait(std::uint32_t* word, std::uint32_t expected, long timeoutNs);
void futexWakeAll(std::uint32_t* word);
void spinPause();

// When a wait that began at `waitStartNs` gives up on a holder first seen at `holderSeenNs`.
using Deadline = std::int64_t (*)(std::int64_t waitStartNs, std::int64_t holderSeenNs);

// Takes the word of the object `current` names, for the thread `me`. A holder that is gone,
// or that is `me` itself outside any transaction (the word came through a fork, or was written
// by someone else), gives nothing back and is taken over at once; a living one is waited for
// until `deadline`, and then, with `force`, taken over all the same. Returns the object whose
// word is now `me`'s, or nullptr past the deadline without `force`.
template <typename Holder>
Holder* take(const std::atomic<Holder*>& current, std::uint32_t me, bool force, Deadline deadline)
{
    // The bound is for one holder keeping the card: while the card passes from holder to holder
    // it is not kept, and the wait goes on (the deadline function bounds the whole wait too).
    std::int64_t due = 0, waitStart = 0;
    std::uint32_t lastHolder = 0;
    bool waited = false;
    for (int round = 0;; ++round) {
        Holder* object = current.load();
        std::atomic_ref<std::uint32_t> word(object->lock);
        std::uint32_t seen = word.load(std::memory_order_relaxed);
        bool free = (seen & HolderMask) == 0;
        if (!free && round < SpinRounds) {
            spinPause();
            continue;
        }
        if (!free) {
            const std::int64_t now = monotonicNs();
            if (waitStart == 0)
                waitStart = now;
            if ((seen & HolderMask) != lastHolder) {
                lastHolder = seen & HolderMask;
                due = deadline(waitStart, now);
            }
            free = (seen & HolderMask) == me || !holderLives(seen) || (force && now >= due);
            if (!free && now >= due)
                return nullptr;
            if (!free) {
                // Marked so that the holder wakes us; a short sleep all the same, to look at
                // the holder again should it die without giving the word back.
                if ((seen & Waiters) == 0 && !word.compare_exchange_strong(seen, seen | Waiters))
                    continue;
                futexWait(&object->lock, seen | Waiters, 5'000'000);
                waited = true;
                continue;
            }
        }
        // The waiters' mark stays: someone may sleep on the word.
        const std::uint32_t mine = me | (((seen & Waiters) || waited) ? Waiters : 0);
        if (!word.compare_exchange_strong(seen, mine, std::memory_order_acquire))
            continue;
        // Only the object that is current now: it may have been replaced while we waited.
        if (object != current.load()) {
            word.store(0, std::memory_order_release);
            futexWakeAll(&object->lock);
            continue;
        }
        return object;
    }
}

// Gives the word back if it is still `me`'s (one taken over from us stays its new holder's),
// waking whoever sleeps on it.
void release(std::uint32_t& lock, std::uint32_t me);

} // namespace tavix32::lockword
