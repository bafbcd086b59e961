#include "LockWord.h"

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>

namespace tavix32::lockword {

namespace {

thread_local pid_t cachedTid = 0;

} // namespace

std::int64_t monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

pid_t threadId()
{
    if (cachedTid == 0) {
        static std::once_flag registered;
        std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, [] { cachedTid = 0; }); });
        cachedTid = static_cast<pid_t>(syscall(SYS_gettid));
    }
    return cachedTid;
}

// kill with signal 0 sends nothing; only a positive id is ever asked (0 or -1 would name
// groups). A thread of another user's (EPERM) lives.
bool holderLives(std::uint32_t word)
{
    const auto holder = static_cast<pid_t>(word & HolderMask);
    return holder > 0 && (kill(holder, 0) == 0 || errno != ESRCH);
}

void futexWait(std::uint32_t* word, std::uint32_t expected, long timeoutNs)
{
    const timespec timeout{0, timeoutNs};
    // Shared (not FUTEX_PRIVATE): the word is in a file other processes map.
    syscall(SYS_futex, word, FUTEX_WAIT, expected, &timeout, nullptr, 0);
}

void futexWakeAll(std::uint32_t* word)
{
    syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

void release(std::uint32_t& lock, std::uint32_t me)
{
    std::atomic_ref<std::uint32_t> word(lock);
    std::uint32_t expected = me;
    if (!word.compare_exchange_strong(expected, 0, std::memory_order_release)) {
        if ((expected & HolderMask) != me)
            return;
        word.store(0, std::memory_order_release);
        futexWakeAll(&lock);
    }
}

} // namespace tavix32::lockword
