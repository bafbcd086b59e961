#pragma once

// A stand-in for the port library in tests: a shared library that defines InPortB and OutPortB
// and the optional card transactions, logs every access and every transaction boundary in call
// order, and answers reads from scripted bytes. Link `recording_port` instead of tavix32 to see
// exactly what code sends to the card. Tests in other languages (pytest, through ctypes) use the
// C interface at the end.

#include "tavix32.h"

#ifdef __cplusplus
#include <functional>
#include <ostream>
#include <vector>

struct PortAccess
{
    enum Kind
    {
        In,
        Out,
        Begin,
        End
    } kind;
    unsigned short port = 0;
    unsigned char value = 0; // the byte written, or the byte a read returned; 0 for Begin/End
};

inline bool operator==(const PortAccess& a, const PortAccess& b)
{
    return a.kind == b.kind && a.port == b.port && a.value == b.value;
}

// A transaction boundary, as the log holds it.
inline PortAccess TransactionBegin()
{
    return {PortAccess::Begin};
}
inline PortAccess TransactionEnd()
{
    return {PortAccess::End};
}

// Lets GoogleTest print a mismatching access as In(0x301) 0x3c / Out(0x301) 0xc6 / Begin / End.
inline void PrintTo(const PortAccess& a, std::ostream* os)
{
    if (a.kind == PortAccess::Begin || a.kind == PortAccess::End) {
        *os << (a.kind == PortAccess::Begin ? "Begin" : "End");
        return;
    }
    *os << (a.kind == PortAccess::In ? "In(0x" : "Out(0x") << std::hex << a.port << ") 0x"
        << int(a.value) << std::dec;
}

namespace RecordingPort {

// Clears the log, every scripted read, the read handler, the window, any refusal and any card.
void Reset();

// Every access and transaction boundary since the last Reset, oldest first.
const std::vector<PortAccess>& Log();

// The log without the transaction boundaries: only what reached the ports.
std::vector<PortAccess> PortLog();

// Queues bytes served in order to reads of `port` (appended to any still queued). When they run
// out, reads of that port go to the read handler, or give 0xFF (an empty bus) without one.
void ScriptRead(unsigned short port, std::vector<unsigned char> bytes);

// Answers reads that have no scripted byte left; an empty handler restores the 0xFF default.
void SetReadHandler(std::function<unsigned char(unsigned short)> handler);

// Makes the double answer GrantedPortWindow with this window, as the hardware library does when
// started by kx-enc8-ports; Reset takes it away again (no window).
void SetGrantedWindow(unsigned short first, unsigned short last);

// A card for the double to answer as, at `base`: its chips keep each axis's preset, counter,
// latch and byte pointer for the commands that move them (byte pointer reset, counter reset,
// preset to counter, counter to latch) and read their flags as 00 (nothing counts). Reads of its
// ports with no scripted byte left are answered from it; a chip not in `presentChips` is empty
// bus (FF) and takes nothing. A data line stuck high or low changes every byte the chips take
// or give. Reset takes the card away again.
struct CardDouble
{
    unsigned short base = 0x300;
    unsigned char presentChips = 0x0F; // bit k: chip k is fitted
    unsigned char stuckHigh = 0;       // data lines that always read and write 1
    unsigned char stuckLow = 0;        // data lines that always read and write 0
};
void AnswerAsCard(const CardDouble& card);

// Makes BeginCardTransaction answer 0 (the card could not be had), as a library does when
// another program keeps the card; the refused Begin is logged all the same.
void RefuseTransactions(bool refuse);

} // namespace RecordingPort
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The C interface: the same double for tests that cannot use C++.
void RecordingPortReset(void);
// How many entries the log holds.
unsigned long RecordingPortLogSize(void);
// Entry `index`: its kind ('I' in, 'O' out, 'B' begin, 'E' end), port and value; 0 when there
// is no such entry, else 1.
int RecordingPortEntry(unsigned long index, char* kind, unsigned short* port, unsigned char* value);
void RecordingPortScriptRead(unsigned short port, const unsigned char* bytes, unsigned long count);
void RecordingPortSetGrantedWindow(unsigned short first, unsigned short last);
void RecordingPortRefuseTransactions(int refuse);
// AnswerAsCard for tests that cannot use C++.
void RecordingPortAnswerAsCard(unsigned short base, unsigned char presentChips,
                               unsigned char stuckHigh, unsigned char stuckLow);

#ifdef __cplusplus
}
#endif
