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
// Card transactions (CardTransaction.h) take the card's lock (TransactionLock.h), shared by
// every program on the card whatever its user, for a bounded wait. The port instructions and the
// locks' folder are the build's seam (HardwareSeam.h).

#include <sys/io.h>
#include <unistd.h>

#include <atomic>
#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#pragma GCC visibility push(default)
#include "tavix32.h"
#pragma GCC visibility pop
#include "HardwareSeam.h"
#include "KxEnc8Card.h"
#include "PlainText.h"
#include "PortWindow.h"
#include "PortsRefusal.h"
#include "TransactionLock.h"

namespace {

using tavix32::hardware::seam;
using tavix32::hardware::transactionLock;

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
    std::snprintf(
        out, size,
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
            std::fprintf(
                stderr,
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

thread_local unsigned transactionDepth = 0;

} // namespace

unsigned char InPortB(unsigned short Port)
{
    return grant(Port) ? seam.in(Port) : 0xFF;
}

void OutPortB(unsigned short Port, unsigned int Value)
{
    if (grant(Port))
        seam.out(static_cast<unsigned char>(Value), Port);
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

extern "C" __attribute__((visibility("default"))) int
ClaimCardPorts(unsigned short First, unsigned short Last, char* Why, unsigned WhySize)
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
    if (transactionLock().begin(cardBase()) != 1)
        return 0;
    transactionDepth = 1;
    return 1;
}

extern "C" __attribute__((visibility("default"))) void EndCardTransaction(void)
{
    if (transactionDepth == 0)
        return;
    if (--transactionDepth == 0)
        transactionLock().end();
}
