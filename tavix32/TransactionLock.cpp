/*
 * Serialises card transactions in two layers: a timed mutex between the threads of this process,
 * then flock on the card's lock file between processes. begin takes the mutex, has open supply a
 * descriptor for the wanted base, then retries flock; end releases both in reverse order. A failed
 * begin leaves the mutex free, so end belongs only after a begin that returned 1. Failures are
 * reported through say, which drops an immediate repeat.
 */
#include "TransactionLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <thread>

#include "CardLock.h"
#include "HardwareSeam.h"
#include "PlainText.h"

namespace tavix32::hardware {

namespace {

// The process the library was loaded into: only it may use a descriptor handed at its start.
const pid_t loadedInto = getpid();

// The card's lock the launcher handed this process, if it is that card's lock file indeed.
int handedLock(unsigned base)
{
    const char* text = std::getenv(tavix32::HandedLockVariable);
    if (!text || !*text)
        return -1;
    char* end = nullptr;
    const long fd = std::strtol(text, &end, 10);
    // The whole text must be one number: "7" passes, "7x" does not. 0 to 2 are the standard
    // streams.
    if (*end != '\0' || fd < 3 || fd > 65535)
        return -1;
    char name[32];
    tavix32::cardLockName(base, name);
    const std::string path = std::string(seam.lockDir) + "/" + name;
    struct stat handed
    {
    }, file{};
    // The number alone proves nothing about what is open there, so the descriptor must share
    // device and inode with the lock file at this base's path; otherwise -1 makes open fall back
    // to opening the file itself.
    if (fstat(static_cast<int>(fd), &handed) != 0 || stat(path.c_str(), &file) != 0 ||
        !S_ISREG(handed.st_mode) || !tavix32::rootsAlone(handed) || handed.st_dev != file.st_dev ||
        handed.st_ino != file.st_ino)
        return -1;
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC); // not for the programs this one may start
    return static_cast<int>(fd);
}

} // namespace

int TransactionLock::begin(unsigned want)
{
    // One deadline covers both waits: with a bound of 100 ms, 60 ms spent on the mutex leave 40 ms
    // for flock.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(seam.lockWaitMs);
    if (!m_threads.try_lock_until(deadline)) {
        tell("another thread of this program has kept the card for more than %d ms", -1);
        return 0;
    }
    if (!open(want)) {
        m_threads.unlock();
        return 0;
    }
    // flock has no timed wait: try, then sleep a little longer each time, up to the bound.
    auto pause = std::chrono::microseconds(20);
    // The clock is checked only after a failed try, so a free lock is taken even if the mutex used
    // up the time. The pauses double from 20 to 1280 microseconds, then stay at 2000.
    while (flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            std::chrono::steady_clock::now() >= deadline) {
            if (errno == EWOULDBLOCK || errno == EINTR)
                tellHolder();
            else
                tell("the card's lock could not be taken (%s)", errno);
            m_threads.unlock();
            return 0;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
    return 1;
}

void TransactionLock::end()
{
    // The flock goes first: were the mutex freed before it, another thread could begin on the same
    // open file, where flock succeeds at once, and this LOCK_UN would then drop that thread's
    // lock.
    flock(m_fd, LOCK_UN);
    m_threads.unlock();
}

bool TransactionLock::open(unsigned want)
{
    const pid_t self = getpid();
    // The descriptor outlives a transaction and is reused while base and process stay the same.
    // After a failed open m_fd is -1, so the next begin tries afresh.
    if (m_fd >= 0 && want == m_base && m_opener == self)
        return true;
    // A child of fork closes its copy: the open file, and with it the flock, is its parent's.
    if (m_fd >= 0)
        close(m_fd);
    m_base = want;
    m_opener = self;
    m_fd = self == loadedInto ? handedLock(m_base) : -1;
    if (m_fd >= 0)
        return true;
    const char* why = "";
    m_fd = tavix32::openCardLock(m_base, geteuid() == 0, why, seam.lockDir, seam.lockGroup);
    if (m_fd >= 0)
        return true;
    const int error = errno;
    char name[32];
    tavix32::cardLockName(m_base, name);
    char line[600];
    if (self != loadedInto && std::getenv(tavix32::HandedLockVariable))
        std::snprintf(line, sizeof line,
                      "this process cannot open the card's lock %s/%s itself (%s): it was forked "
                      "from a program kx-enc8-ports handed the lock to, and sharing that one would "
                      "let their transactions overlap; nothing is sent to the card. Members of the "
                      "group %s can open it.",
                      seam.lockDir, name, std::strerror(error), seam.lockGroup);
    else
        std::snprintf(
            line, sizeof line,
            "the card's lock %s/%s is not usable: %s (%s); nothing is sent to the card. It is made "
            "by kx-enc8-ports, or at boot by systemd-tmpfiles --create kx-enc8.conf, for root, the "
            "members of the group %s and the programs kx-enc8-ports starts.",
            seam.lockDir, name, why, std::strerror(error), seam.lockGroup);
    say(line);
    return false;
}

void TransactionLock::tell(const char* format, int error)
{
    char line[400];
    // The sign of error picks the argument the format must match: negative for a %d with the wait
    // in ms, otherwise a %s with the errno text.
    if (error < 0)
        std::snprintf(line, sizeof line, format, seam.lockWaitMs);
    else
        std::snprintf(line, sizeof line, format, std::strerror(error));
    say(line);
}

void TransactionLock::tellHolder()
{
    struct stat info
    {
    };
    fstat(m_fd, &info);
    std::ostringstream inode;
    // Built as /proc/locks writes it, with hex device numbers and a decimal inode: major 0, minor
    // 26, inode 1234 give "00:1a:1234". setw lasts for one output only, hence its repeat.
    inode << std::hex << std::setw(2) << std::setfill('0') << major(info.st_dev) << ':'
          << std::setw(2) << minor(info.st_dev) << ':' << std::dec << info.st_ino;
    std::ifstream locks("/proc/locks");
    std::string holder = "another program";
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, where;
        fields >> number >> kind;
        if (kind == "->")
            continue; // a waiter
        fields >> mode >> access >> pid >> where;
        if (kind != "FLOCK" || where != inode.str() || pid == std::to_string(getpid()))
            continue;
        std::ifstream status("/proc/" + pid + "/status");
        std::string name, uid;
        for (std::string s; std::getline(status, s);) {
            if (s.rfind("Name:", 0) == 0)
                name = s.substr(s.find_first_not_of(" \t", 5));
            else if (s.rfind("Uid:", 0) == 0)
                std::istringstream(s.substr(4)) >> uid;
        }
        // The name is the holder's to choose (PR_SET_NAME): escaped, so that no byte of it
        // reaches this user's terminal as a control code.
        holder = "process " + tavix32::plainText(pid) +
                 (name.empty()
                      ? ""
                      : " (" + tavix32::plainText(name) + ", uid " + tavix32::plainText(uid) + ")");
        break;
    }
    char name[32];
    tavix32::cardLockName(m_base, name);
    char line[400];
    std::snprintf(
        line, sizeof line,
        "%s has kept the card's lock %s/%s for more than %d ms; the transaction was not begun.",
        holder.c_str(), seam.lockDir, name, seam.lockWaitMs);
    say(line);
}

void TransactionLock::say(const char* line)
{
    // Only the last line is remembered: causes A, A, B, A print as A, B, A.
    if (m_told == line)
        return;
    m_told = line;
    std::fprintf(stderr, "tavix32: %s\n", line);
}

TransactionLock& transactionLock()
{
    static TransactionLock* lock = new TransactionLock; // kept to the very end
    return *lock;
}

} // namespace tavix32::hardware
