// The hardware build of the port library: InPortB and OutPortB are real x86 port accesses.
//
// Port access needs CAP_SYS_RAWIO. The library asks the kernel for each port at its first use,
// so the process never holds rights to ports it does not touch. Rights granted by ioperm belong
// to the thread that asked, hence the per-thread record.
//
// Started by kx-enc8-ports, the process already holds the card's ports (the kernel keeps them
// across execve) and no privilege to ask for more; the launcher names that window in the
// environment. The library then never calls ioperm: ports inside the window are used at once,
// ports outside it are refused without a crash (reads give 0xFF, writes are dropped), and
// programs can ask GrantedPortWindow first to refuse such a base themselves.

#include <sys/io.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#pragma GCC visibility push(default)
#include "tavix32.h"
#pragma GCC visibility pop
#include "KxEnc8Card.h"
#include "PortWindow.h"

namespace {

constexpr unsigned DefaultBase = kxenc8::DefaultBase;
constexpr unsigned DefaultWindow = kxenc8::PortCount; // the card's ports at its factory base

[[noreturn]] void refuse(unsigned first, unsigned last, int error)
{
    // One line and out: without port rights every read would be garbage and every write lost,
    // and a stray inb/outb would kill the process with a segmentation fault.
    char ports[48];
    if (first == last)
        std::snprintf(ports, sizeof ports, "I/O port 0x%X", first);
    else
        std::snprintf(ports, sizeof ports, "I/O ports 0x%X-0x%X", first, last);
    if (error == ENOSYS) {
        // No privilege helps here: the kernel has no port access for programs at all.
        std::fprintf(stderr,
                     "tavix32: no access to %s (%s): this kernel was built without "
                     "CONFIG_X86_IOPL_IOPERM; use a kernel that has it.\n",
                     ports, std::strerror(error));
    } else {
        std::fprintf(stderr,
                     "tavix32: no access to %s (%s). Run as root, or grant CAP_SYS_RAWIO "
                     "(e.g. setcap cap_sys_rawio+ep on the program).\n",
                     ports, std::strerror(error));
    }
    _exit(EXIT_FAILURE);
}

// Runs when the library is loaded, before the program's main, so a program without port rights
// stops before it opens any window. The probe's rights are given back at once.
tavix32::PortWindow window; // read once at load, before any thread can start

__attribute__((constructor)) void checkPortAccess()
{
    if (const char* given = std::getenv(tavix32::PortWindowVariable)) {
        if (!tavix32::parsePortWindow(given, window)) {
            std::fprintf(stderr,
                         "tavix32: %s=\"%s\" is no port window (first-last, hexadecimal, e.g. "
                         "%X-%X); start the program through kx-enc8-ports.\n",
                         tavix32::PortWindowVariable, given, DefaultBase, kxenc8::lastPort(DefaultBase));
            _exit(EXIT_FAILURE);
        }
        // The rights are already there; probing would need a privilege the process gave up,
        // and giving the probe's rights back would take the window away.
        return;
    }
    if (ioperm(DefaultBase, DefaultWindow, 1) != 0)
        refuse(DefaultBase, DefaultBase + DefaultWindow - 1, errno);
    ioperm(DefaultBase, DefaultWindow, 0);
}

thread_local std::bitset<65536> granted;

// Whether the port may be used. Outside a given window the answer is no, said once per port:
// a stray port must not end the program, which could not ask the kernel for it anyway.
bool grant(unsigned short port)
{
    if (granted[port])
        return true;
    if (window.limited) {
        if (window.contains(port, 1))
            return true;
        static std::bitset<65536> told;
        static std::mutex toldLock;
        std::lock_guard<std::mutex> lock(toldLock);
        if (!told[port]) {
            told[port] = true;
            std::fprintf(stderr,
                         "tavix32: I/O port 0x%X lies outside the ports %X-%X this program was given; "
                         "reads give FF and writes are dropped. Start it again with "
                         "kx-enc8-ports --base <base> for another base address listed in "
                         "/etc/kx-enc8/ports.conf.\n",
                         port, window.first, window.last);
        }
        return false;
    }
    if (ioperm(port, 1, 1) != 0)
        refuse(port, port, errno);
    granted[port] = true;
    return true;
}

} // namespace

unsigned char InPortB(unsigned short Port)
{
    return grant(Port) ? inb(Port) : 0xFF;
}

void OutPortB(unsigned short Port, unsigned int Value)
{
    if (grant(Port))
        outb(static_cast<unsigned char>(Value), Port);
}

extern "C" __attribute__((visibility("default"))) int GrantedPortWindow(unsigned short* First,
                                                                        unsigned short* Last)
{
    if (!window.limited)
        return 0;
    *First = window.first;
    *Last = window.last;
    return 1;
}
