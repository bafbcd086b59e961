#pragma once

// The one wording of "this process may not use those ports", shared by the hardware port
// library, the chip library's CardPortsRefusal and CounterDemo. Each names the configuration
// file the launcher read (the launcher passes its path on beside the port window), or, for a
// program started without the launcher, the one this build installs.

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PortWindow.h"

#ifndef KX_ENC8_INSTALLED_PORTS_CONFIG
#define KX_ENC8_INSTALLED_PORTS_CONFIG "/etc/kx-enc8/ports.conf"
#endif

namespace tavix32 {

// Set by kx-enc8-ports beside PortWindowVariable: the configuration file it read.
inline constexpr const char* PortsConfigVariable = "KX_ENC8_PORTS_CONFIG";

// The configuration the launcher read: its absolute path from the environment when it is a
// plain one (printable ASCII, no longer than a path the launcher could have read), else the
// configured install path.
inline const char* portsConfiguration()
{
    const char* given = std::getenv(PortsConfigVariable);
    if (!given || given[0] != '/' || std::strlen(given) > 1024)
        return KX_ENC8_INSTALLED_PORTS_CONFIG;
    for (const char* c = given; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) > 0x7E)
            return KX_ENC8_INSTALLED_PORTS_CONFIG;
    return given;
}

// "I/O port 0x300" or "I/O ports 0x300-0x314".
inline void formatPorts(char* out, std::size_t size, unsigned first, unsigned last)
{
    if (first == last)
        std::snprintf(out, size, "I/O port 0x%X", first);
    else
        std::snprintf(out, size, "I/O ports 0x%X-0x%X", first, last);
}

// Started by the launcher, the process holds only `granted`; the card at `first` needs
// first..last.
inline void formatOutsideWindow(char* out, std::size_t size, const PortWindow& granted,
                                unsigned first, unsigned last)
{
    std::snprintf(
        out, size,
        "this process was granted only the I/O ports %X-%X; the card at %X needs %X-%X. Start it "
        "again with kx-enc8-ports --base %X (the base must be listed in %s).",
        granted.first, granted.last, first, first, last, first, portsConfiguration());
}

// The kernel refused the ports (errno `error`): the remedy depends on why.
inline void formatNoAccess(char* out, std::size_t size, unsigned first, unsigned last, int error)
{
    char ports[48];
    formatPorts(ports, sizeof ports, first, last);
    if (error == ENOSYS)
        std::snprintf(
            out, size,
            "no access to %s (%s): this kernel was built without CONFIG_X86_IOPL_IOPERM; use a "
            "kernel that has it.",
            ports, std::strerror(error));
    else
        std::snprintf(
            out, size,
            "no access to %s (%s): start the program through kx-enc8-ports --base %X (the base "
            "must be listed in %s), or run it as root or with CAP_SYS_RAWIO.",
            ports, std::strerror(error), first, portsConfiguration());
}

} // namespace tavix32
