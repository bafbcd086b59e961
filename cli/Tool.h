#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

// What the tool needs from the process around it, so tests can run it in-process on the
// recording port with a clock of their own.
struct ToolEnvironment
{
    std::ostream& out;
    std::ostream& err;
    // Standard output is a terminal: the table format redraws in place.
    bool outIsTerminal = false;
    // Monotonic milliseconds; only differences matter.
    std::function<double()> clockMs;
    // Waits until clockMs() reaches `deadlineMs`, or less if a stop was asked for meanwhile.
    std::function<void(double deadlineMs)> sleepUntil;
    // An interrupt (Ctrl+C) or termination was asked for: `read` ends after its current line.
    std::function<bool()> stopRequested;
    // The one place a base address is checked against the ports the process may use, before any
    // port is touched. Returns an empty text to go on, or why not (exit status 1). Empty
    // function: every base is taken.
    std::function<std::string(std::uint16_t base)> checkBase;
};

// Runs the kx-enc8 command line argv[0..argc) and returns the exit status: 0 done, 1 failed
// while running, 2 a command line refused (nothing touched the card).
int RunTool(int argc, const char* const* argv, ToolEnvironment& env);
