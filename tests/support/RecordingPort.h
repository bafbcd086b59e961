#pragma once

// A stand-in for the port library in tests: it defines InPortB and OutPortB, logs every access
// in call order, and answers reads from scripted bytes. Link `recording_port` instead of
// tavix32 to see exactly what code sends to the card.

#include <functional>
#include <ostream>
#include <vector>

#include "tavix32.h"

struct PortAccess
{
    enum Kind { In, Out } kind;
    unsigned short port;
    unsigned char value; // the byte written, or the byte a read returned
};

inline bool operator==(const PortAccess& a, const PortAccess& b)
{
    return a.kind == b.kind && a.port == b.port && a.value == b.value;
}

// Lets GoogleTest print a mismatching access as In(0x301) 0x3c / Out(0x301) 0xc6.
inline void PrintTo(const PortAccess& a, std::ostream* os)
{
    *os << (a.kind == PortAccess::In ? "In(0x" : "Out(0x") << std::hex << a.port << ") 0x"
        << int(a.value) << std::dec;
}

namespace RecordingPort {

// Clears the log, every scripted read and the read handler.
void Reset();

// Every access since the last Reset, oldest first.
const std::vector<PortAccess>& Log();

// Queues bytes served in order to reads of `port` (appended to any still queued). When they run
// out, reads of that port go to the read handler, or give 0xFF (an empty bus) without one.
void ScriptRead(unsigned short port, std::vector<unsigned char> bytes);

// Answers reads that have no scripted byte left; an empty handler restores the 0xFF default.
void SetReadHandler(std::function<unsigned char(unsigned short)> handler);

// Makes the double answer GrantedPortWindow with this window, as the hardware library does when
// started by kx-enc8-ports; Reset takes it away again (no window).
void SetGrantedWindow(unsigned short first, unsigned short last);

} // namespace RecordingPort
