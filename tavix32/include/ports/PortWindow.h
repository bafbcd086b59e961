#pragma once

// The window of I/O ports a process was given by kx-enc8-ports, the launcher that grants the
// card's ports and then drops every other right. The launcher names the window in the
// environment; the hardware port library reads it there and answers GrantedPortWindow, which
// programs look up at run time: a port library from elsewhere need not have it, and then
// nothing limits the ports a program may ask for.

#include <cstdio>
#include <cstdlib>

#include "PortLibrary.h"

namespace tavix32 {

// The environment variable the launcher sets: "first-last", hexadecimal, e.g. "300-314".
inline constexpr const char* PortWindowVariable = "KX_ENC8_PORTS";

// The name the port library exports: int GrantedPortWindow(unsigned short* First,
// unsigned short* Last) returns 1 and fills both ends when the process may use only that
// window, 0 when no window was given.
inline constexpr const char* PortWindowSymbol = "GrantedPortWindow";

struct PortWindow
{
    bool limited = false; // false: no window was given, every port may be asked for
    unsigned short first = 0;
    unsigned short last = 0xFFFF;

    // Whether the ports port .. port + count - 1 all lie in the window.
    bool contains(unsigned port, unsigned count) const
    {
        return !limited || (count > 0 && port >= first && port + count - 1 <= last);
    }
};

// Reads "first-last" (hexadecimal, 1 to 4 digits each, first <= last). Anything else, even
// trailing text, is no window at all.
inline bool parsePortWindow(const char* text, PortWindow& window)
{
    unsigned long ends[2] = {0, 0};
    const char* p = text;
    for (int i = 0; i < 2; ++i) {
        int digits = 0;
        for (;; ++p, ++digits) {
            const char c = *p;
            int v;
            if (c >= '0' && c <= '9')
                v = c - '0';
            else if (c >= 'a' && c <= 'f')
                v = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v = c - 'A' + 10;
            else
                break;
            if (digits == 4)
                return false;
            ends[i] = ends[i] * 16 + static_cast<unsigned long>(v);
        }
        if (digits == 0 || *p != (i == 0 ? '-' : '\0'))
            return false;
        ++p;
    }
    if (ends[0] > ends[1])
        return false;
    window = {true, static_cast<unsigned short>(ends[0]), static_cast<unsigned short>(ends[1])};
    return true;
}

// "300-314", the form parsePortWindow reads and messages show.
inline void formatPortWindow(unsigned first, unsigned last, char (&text)[16])
{
    std::snprintf(text, sizeof text, "%X-%X", first, last);
}

// The name of the port library's optional claim: int ClaimCardPorts(unsigned short First,
// unsigned short Last, char* Why, unsigned WhySize) asks for the right to use the ports First to
// Last and returns 1 when the process may use them all, 0 when it may not, with one line (no
// line break) in Why that names the ports, the cause and the remedy. A program asks once, after
// it has read its command line and before its first access; a library without the claim grants
// at the first access, or never needs to.
inline constexpr const char* ClaimPortsSymbol = "ClaimCardPorts";

// Asks the port library the process runs on which window it was given. A library without
// the question answers "no window", as the libraries before the launcher behaved.
inline PortWindow grantedPortWindow()
{
    using Query = int (*)(unsigned short*, unsigned short*);
    PortWindow window;
    if (auto query = reinterpret_cast<Query>(portLibrarySymbol(PortWindowSymbol))) {
        unsigned short first = 0, last = 0;
        if (query(&first, &last) == 1 && first <= last)
            window = {true, first, last};
    }
    return window;
}

} // namespace tavix32
