#pragma once

// The lock a card transaction of the hardware port library holds: flock on the card's lock file
// (CardLock.h) across processes and, since flock is the open file's and every thread of the
// process shares it, a mutex for the threads of this one. The wait for both is bounded.
//
// A program started by kx-enc8-ports under sudo or pkexec uses the lock's descriptor the
// launcher handed it; any other process (a child of fork included, which must not share its
// parent's lock) opens the file itself.

#include <sys/types.h>

#include <mutex>
#include <string>

namespace tavix32::hardware {

class TransactionLock
{
public:
    // 1: held on the card at `base`; 0: not within the bound, or no usable lock file (said on
    // standard error, once for each cause).
    int begin(unsigned base);
    void end();

private:
    std::timed_mutex m_threads;
    int m_fd = -1;
    unsigned m_base = 0;
    pid_t m_opener = 0; // a child of fork shares the parent's open file, and with it its flock
    std::string m_told; // the last cause said, so that a program polling the card says it once

    bool open(unsigned want);
    void tell(const char* format, int error);
    // Names the process that holds the lock, as /proc/locks shows it, when it can be seen.
    void tellHolder();
    void say(const char* line);
};

// The one lock of the process, kept to the very end for transactions in destructors.
TransactionLock& transactionLock();

} // namespace tavix32::hardware
