#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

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
    // The milliseconds of a time the chip library took (a sample's latch), on clockMs's scale.
    // Empty function: clockMs() as the reading returns.
    std::function<double(std::chrono::steady_clock::time_point)> timeMs;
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
// while running, 2 a command line refused (nothing touched the card). The whole command line is
// read first, then the base is checked once (the card's jumper rule, then env.checkBase), then
// the command runs.
int RunTool(int argc, const char* const* argv, ToolEnvironment& env);

// Every option of the tool's commands that was declared without what the shell completes for it,
// as "command --option": empty when the table is whole.
std::vector<std::string> ToolOptionsWithoutCompletion();

// The tool's commands by name, in the order its help lists them.
std::vector<std::string> ToolCommandNames();
