// The shared card's lock word on a plain word in this process: threads take it in turn, a
// holder that cannot give it back loses it at once, a living one only past the bound.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "LockWord.h"

namespace {

using namespace tavix32;

struct PlainWord
{
    std::uint32_t lock = 0;
};

std::int64_t generousBound(std::int64_t, std::int64_t holderSeenNs)
{
    return holderSeenNs + 10'000'000'000;
}
std::int64_t shortBound(std::int64_t, std::int64_t holderSeenNs)
{
    return holderSeenNs + 20'000'000;
}

std::uint32_t me()
{
    return static_cast<std::uint32_t>(lockword::threadId());
}

TEST(LockWord, ThreadsTakeItInTurn)
{
    PlainWord word;
    const std::atomic<PlainWord*> current{&word};
    constexpr int Threads = 4, Rounds = 2000;
    int counted = 0; // guarded by the word alone
    std::atomic<int> inside{0}, overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < Rounds; ++i) {
                ASSERT_EQ(lockword::take(current, me(), false, generousBound), &word);
                if (inside.fetch_add(1) != 0)
                    overlaps.fetch_add(1);
                ++counted;
                inside.fetch_sub(1);
                lockword::release(word.lock, me());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(counted, Threads * Rounds);
    EXPECT_EQ(word.lock, 0u);
}

// A word nobody can give back: taken at once, whatever the bound, and then the taker's alone.
TEST(LockWord, AHolderThatCannotGiveItBackLosesItAtOnce)
{
    const struct
    {
        const char* name;
        std::uint32_t word;
    } cases[] = {
        {"free", 0},
        {"a thread id no thread has", lockword::HolderMask},
        {"a dead holder someone sleeps on", lockword::HolderMask | lockword::Waiters},
        // Written by someone else, or come through a fork: this thread holds no transaction.
        {"this very thread", me()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlainWord word{c.word};
        const std::atomic<PlainWord*> current{&word};
        ASSERT_EQ(lockword::take(current, me(), false, generousBound), &word);
        EXPECT_EQ(word.lock & lockword::HolderMask, me());
        lockword::release(word.lock, me());
        EXPECT_EQ(word.lock, 0u);
    }
}

TEST(LockWord, ALivingHolderIsWaitedForUpToTheBoundThenTakenOverOnlyByForce)
{
    std::mutex m;
    std::condition_variable changed;
    std::uint32_t holder = 0;
    bool done = false;
    std::thread keeper([&] {
        std::unique_lock<std::mutex> lock(m);
        holder = me();
        changed.notify_all();
        changed.wait(lock, [&] { return done; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        changed.wait(lock, [&] { return holder != 0; });
    }
    PlainWord word{holder};
    const std::atomic<PlainWord*> current{&word};
    EXPECT_EQ(lockword::take(current, me(), false, shortBound), nullptr);
    EXPECT_EQ(word.lock & lockword::HolderMask, holder) << "still the keeper's";
    EXPECT_EQ(lockword::take(current, me(), true, shortBound), &word);
    EXPECT_EQ(word.lock & lockword::HolderMask, me());
    // The keeper's late release leaves the word to its new holder.
    lockword::release(word.lock, holder);
    EXPECT_EQ(word.lock & lockword::HolderMask, me());
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    changed.notify_all();
    keeper.join();
}

// The card replaced while a thread waits: the word taken is the current object's.
TEST(LockWord, FollowsTheObjectThatIsCurrent)
{
    PlainWord old{lockword::HolderMask}, fresh;
    std::atomic<PlainWord*> current{&old};
    current.store(&fresh);
    EXPECT_EQ(lockword::take(current, me(), false, generousBound), &fresh);
    EXPECT_EQ(fresh.lock & lockword::HolderMask, me());
}

} // namespace
