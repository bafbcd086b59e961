#pragma once

// What tells the hardware port library's builds apart, in one small object each build links:
// the port instructions and where the cards' locks lie. The shipped library links the real
// ports and the system's lock folder (HardwareSeam.cpp); the tests' and benchmarks' builds
// (kx_port_seam_library) the logging port accesses (LoggingSeam.cpp), which reach no bus, with
// locks in a folder of their own and a shorter wait. Everything else is compiled once and shared
// by all.

namespace tavix32::hardware {

struct Seam
{
    unsigned char (*in)(unsigned short port);
    void (*out)(unsigned char value, unsigned short port);
    const char* lockDir;   // the cards' lock files
    const char* lockGroup; // the group that may open them (a name, or a number for a group id)
    int lockWaitMs;        // how long a transaction waits for the card
};

// The logging seam's port accesses (LoggingSeam.cpp), for the builds whose seam object
// kx_port_seam_library writes.
unsigned char loggedIn(unsigned short port);
void loggedOut(unsigned char value, unsigned short port);

// Defined by the build's seam object; constant, so that it is ready before any constructor runs.
extern const Seam seam;

} // namespace tavix32::hardware
