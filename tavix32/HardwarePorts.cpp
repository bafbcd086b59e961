// The hardware build of the port library: InPortB and OutPortB are real x86 port accesses.
//
// Port access needs CAP_SYS_RAWIO. A program asks for its card's ports once, after it has read
// its command line, with ClaimCardPorts (PortWindow.h); a port it never claimed is asked for at
// its first use. Loading the library asks for nothing, so a program without port rights still
// prints its help and its usage errors. Rights granted by ioperm belong to the thread that
// asked, hence the per-thread record.
//
// Started by kx-enc8-ports, the process already holds the card's ports (the kernel keeps them
// across execve) and no privilege to ask for more; the launcher names that window in the
// environment. The library then never calls ioperm: ports inside the window are used at once,
// ports outside it are refused without a crash (reads give 0xFF, writes are dropped), and a
// claim outside it is refused with the remedy.
//
// Card transactions (CardTransaction.h) take the card's lock (CardLock.h), shared by every
// program on the card whatever its user, for a bounded wait. A program started by the launcher
// under sudo or pkexec uses the lock's descriptor the launcher handed it; any other process
// (a child of fork included, which must not share its parent's lock) opens the file itself.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/io.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#pragma GCC visibility push(default)
#include "tavix32.h"
#pragma GCC visibility pop
#include "CardLock.h"
#include "KxEnc8Card.h"
#include "PlainText.h"
#include "PortWindow.h"
#include "PortsRefusal.h"

#ifndef KX_ENC8_LOCK_WAIT_MS
#define KX_ENC8_LOCK_WAIT_MS 2000
#endif

namespace {

#ifdef KX_TAVIX_PORT_SEAM
// The tests' build: no port instruction reaches the bus. With KX_PORT_SEAM_LOG set, each access
// is appended there as "<pid> in|out <port>", one write each, so that several processes can
// share the file.
void seamLog(const char* what, unsigned short port)
{
    static const char* path = std::getenv("KX_PORT_SEAM_LOG");
    if (!path)
        return;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%d %s %X\n", static_cast<int>(getpid()), what, port);
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)!write(fd, line, static_cast<std::size_t>(n));
        close(fd);
    }
}
unsigned char portIn(unsigned short port)
{
    seamLog("in", port);
    return 0xFF;
}
void portOut(unsigned char, unsigned short port) { seamLog("out", port); }
#else
unsigned char portIn(unsigned short port) { return inb(port); }
void portOut(unsigned char value, unsigned short port) { outb(value, port); }
#endif

// The window the launcher named, read once.
struct GivenWindow
{
    tavix32::PortWindow window;
    const char* malformed = nullptr; // the variable's text when it is no window
};

const GivenWindow& given()
{
    static const GivenWindow result = [] {
        GivenWindow g;
        if (const char* text = std::getenv(tavix32::PortWindowVariable))
            if (!tavix32::parsePortWindow(text, g.window))
                g.malformed = text;
        return g;
    }();
    return result;
}

void malformedWindow(char* out, std::size_t size)
{
    std::snprintf(out, size,
                  "%s=\"%.40s\" is no port window (first-last, hexadecimal, e.g. %X-%X); start the program "
                  "through kx-enc8-ports.",
                  tavix32::PortWindowVariable, given().malformed, kxenc8::DefaultBase,
                  kxenc8::lastPort(kxenc8::DefaultBase));
}

// The last resort: an access to a port nobody granted, which the kernel now refuses too.
// Without the rights every read would be garbage and every write lost, and the instruction
// would kill the process with a segmentation fault: one line and out.
[[noreturn]] void refuse(const char* line)
{
    std::fprintf(stderr, "tavix32: %s\n", line);
    _exit(EXIT_FAILURE);
}

thread_local std::bitset<65536> granted;

// Whether the port may be used. Outside a given window the answer is no, said once per port:
// a stray port must not end the program, which could not ask the kernel for it anyway.
bool grant(unsigned short port)
{
    if (granted[port])
        return true;
    const GivenWindow& g = given();
    char line[400];
    if (g.malformed) {
        malformedWindow(line, sizeof line);
        refuse(line);
    }
    if (g.window.limited) {
        if (g.window.contains(port, 1))
            return true;
        static std::bitset<65536> told;
        static std::mutex toldLock;
        std::lock_guard<std::mutex> lock(toldLock);
        if (!told[port]) {
            told[port] = true;
            std::fprintf(stderr,
                         "tavix32: I/O port 0x%X lies outside the ports %X-%X this program was given; "
                         "reads give FF and writes are dropped. Start it again with "
                         "kx-enc8-ports --base <base> for another base address listed in %s.\n",
                         port, g.window.first, g.window.last, tavix32::portsConfiguration());
        }
        return false;
    }
    if (ioperm(port, 1, 1) != 0) {
        tavix32::formatNoAccess(line, sizeof line, port, port, errno);
        refuse(line);
    }
    granted[port] = true;
    return true;
}

// The card whose lock a transaction takes: the launcher's window, else the last claim, else
// the factory base.
std::atomic<unsigned> claimedBase{kxenc8::DefaultBase};

unsigned cardBase()
{
    const GivenWindow& g = given();
    return g.window.limited ? g.window.first : claimedBase.load();
}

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
    if (*end != '\0' || fd < 3 || fd > 65535)
        return -1;
    char name[32];
    tavix32::cardLockName(base, name);
    const std::string path = std::string(tavix32::CardLockDir) + "/" + name;
    struct stat handed{}, file{};
    if (fstat(static_cast<int>(fd), &handed) != 0 || stat(path.c_str(), &file) != 0 || !S_ISREG(handed.st_mode)
        || !tavix32::rootsAlone(handed) || handed.st_dev != file.st_dev || handed.st_ino != file.st_ino)
        return -1;
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC); // not for the programs this one may start
    return static_cast<int>(fd);
}

// The lock across processes (flock on the card's lock file) and, since flock is the open
// file's and every thread of the process shares it, a mutex for the threads of this one.
class CardLock
{
public:
    // 1: held; 0: not within the bound, or no usable lock file (said on standard error, once
    // for each cause).
    int begin()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(KX_ENC8_LOCK_WAIT_MS);
        if (!threads.try_lock_until(deadline)) {
            tell("another thread of this program has kept the card for more than %d ms", -1);
            return 0;
        }
        if (!open()) {
            threads.unlock();
            return 0;
        }
        // flock has no timed wait: try, then sleep a little longer each time, up to the bound.
        auto pause = std::chrono::microseconds(20);
        while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
                if (errno == EWOULDBLOCK || errno == EINTR)
                    tellHolder();
                else
                    tell("the card's lock could not be taken (%s)", errno);
                threads.unlock();
                return 0;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds(2000));
        }
        return 1;
    }

    void end()
    {
        flock(fd, LOCK_UN);
        threads.unlock();
    }

private:
    std::timed_mutex threads;
    int fd = -1;
    unsigned base = 0;
    pid_t opener = 0; // a child of fork shares the parent's open file, and with it its flock
    std::string told; // the last cause said, so that a program polling the card says it once

    bool open()
    {
        const unsigned want = cardBase();
        const pid_t self = getpid();
        if (fd >= 0 && want == base && opener == self)
            return true;
        // A child of fork closes its copy: the open file, and with it the flock, is its parent's.
        if (fd >= 0)
            close(fd);
        base = want;
        opener = self;
        fd = self == loadedInto ? handedLock(base) : -1;
        if (fd >= 0)
            return true;
        const char* why = "";
        fd = tavix32::openCardLock(base, geteuid() == 0, why);
        if (fd >= 0)
            return true;
        const int error = errno;
        char name[32];
        tavix32::cardLockName(base, name);
        char line[600];
        if (self != loadedInto && std::getenv(tavix32::HandedLockVariable))
            std::snprintf(line, sizeof line,
                          "this process cannot open the card's lock %s/%s itself (%s): it was forked from a program "
                          "kx-enc8-ports handed the lock to, and sharing that one would let their transactions "
                          "overlap; nothing is sent to the card. Members of the group %s can open it.",
                          tavix32::CardLockDir, name, std::strerror(error), tavix32::CardLockGroup);
        else
            std::snprintf(line, sizeof line,
                          "the card's lock %s/%s is not usable: %s (%s); nothing is sent to the card. It is made "
                          "by kx-enc8-ports, or at boot by systemd-tmpfiles --create kx-enc8.conf, for root, the "
                          "members of the group %s and the programs kx-enc8-ports starts.",
                          tavix32::CardLockDir, name, why, std::strerror(error), tavix32::CardLockGroup);
        say(line);
        return false;
    }

    void tell(const char* format, int error)
    {
        char line[400];
        if (error < 0)
            std::snprintf(line, sizeof line, format, KX_ENC8_LOCK_WAIT_MS);
        else
            std::snprintf(line, sizeof line, format, std::strerror(error));
        say(line);
    }

    // Names the process that holds the lock, as /proc/locks shows it, when it can be seen.
    void tellHolder()
    {
        struct stat info{};
        fstat(fd, &info);
        std::ostringstream inode;
        inode << std::hex << std::setw(2) << std::setfill('0') << major(info.st_dev) << ':' << std::setw(2)
              << minor(info.st_dev) << ':' << std::dec << info.st_ino;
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
            holder = "process " + tavix32::plainText(pid)
                     + (name.empty() ? "" : " (" + tavix32::plainText(name) + ", uid " + tavix32::plainText(uid) + ")");
            break;
        }
        char name[32];
        tavix32::cardLockName(base, name);
        char line[400];
        std::snprintf(line, sizeof line,
                      "%s has kept the card's lock %s/%s for more than %d ms; the transaction was not begun.",
                      holder.c_str(), tavix32::CardLockDir, name, KX_ENC8_LOCK_WAIT_MS);
        say(line);
    }

    void say(const char* line)
    {
        if (told == line)
            return;
        told = line;
        std::fprintf(stderr, "tavix32: %s\n", line);
    }
};

CardLock& cardLock()
{
    static CardLock* lock = new CardLock; // kept to the very end, for transactions in destructors
    return *lock;
}

thread_local unsigned transactionDepth = 0;

} // namespace

unsigned char InPortB(unsigned short Port)
{
    return grant(Port) ? portIn(Port) : 0xFF;
}

void OutPortB(unsigned short Port, unsigned int Value)
{
    if (grant(Port))
        portOut(static_cast<unsigned char>(Value), Port);
}

extern "C" __attribute__((visibility("default"))) int GrantedPortWindow(unsigned short* First,
                                                                        unsigned short* Last)
{
    const GivenWindow& g = given();
    if (!g.window.limited)
        return 0;
    *First = g.window.first;
    *Last = g.window.last;
    return 1;
}

extern "C" __attribute__((visibility("default"))) int ClaimCardPorts(unsigned short First, unsigned short Last,
                                                                     char* Why, unsigned WhySize)
{
    char line[400] = "";
    int result = 0;
    const GivenWindow& g = given();
    if (First > Last)
        std::snprintf(line, sizeof line, "no ports to claim: 0x%X is above 0x%X.", First, Last);
    else if (g.malformed)
        malformedWindow(line, sizeof line);
    else if (g.window.limited) {
        result = g.window.contains(First, Last - First + 1u) ? 1 : 0;
        if (!result)
            tavix32::formatOutsideWindow(line, sizeof line, g.window, First, Last);
    } else if (ioperm(First, Last - First + 1u, 1) == 0) {
        // Kept: threads started from now on inherit them, and this one needs no further asking.
        for (unsigned port = First; port <= Last; ++port)
            granted[port] = true;
        result = 1;
    } else {
        tavix32::formatNoAccess(line, sizeof line, First, Last, errno);
    }
    if (result)
        claimedBase = First;
    if (Why && WhySize)
        std::snprintf(Why, WhySize, "%s", line);
    return result;
}

extern "C" __attribute__((visibility("default"))) int BeginCardTransaction(void)
{
    if (transactionDepth > 0) {
        ++transactionDepth;
        return 1;
    }
    if (cardLock().begin() != 1)
        return 0;
    transactionDepth = 1;
    return 1;
}

extern "C" __attribute__((visibility("default"))) void EndCardTransaction(void)
{
    if (transactionDepth == 0)
        return;
    if (--transactionDepth == 0)
        cardLock().end();
}
