// The hardware build of the port library: InPortB and OutPortB are real x86 port accesses.
//
// Port access needs CAP_SYS_RAWIO. The library asks the kernel for each port at its first use,
// so the process never holds rights to ports it does not touch. Rights granted by ioperm belong
// to the thread that asked, hence the per-thread record.

#include <sys/io.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#pragma GCC visibility push(default)
#include "tavix32.h"
#pragma GCC visibility pop

namespace {

constexpr unsigned DefaultBase = 0x300;
constexpr unsigned DefaultWindow = 0x15; // the card's ports: base + 0 to base + 0x14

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
__attribute__((constructor)) void checkPortAccess()
{
    if (ioperm(DefaultBase, DefaultWindow, 1) != 0)
        refuse(DefaultBase, DefaultBase + DefaultWindow - 1, errno);
    ioperm(DefaultBase, DefaultWindow, 0);
}

thread_local std::bitset<65536> granted;

void grant(unsigned short port)
{
    if (granted[port])
        return;
    if (ioperm(port, 1, 1) != 0)
        refuse(port, port, errno);
    granted[port] = true;
}

} // namespace

unsigned char InPortB(unsigned short Port)
{
    grant(Port);
    return inb(Port);
}

void OutPortB(unsigned short Port, unsigned int Value)
{
    grant(Port);
    outb(static_cast<unsigned char>(Value), Port);
}
