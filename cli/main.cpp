#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>

#include "CounterChips.h"
#include "Tool.h"

namespace {

volatile sig_atomic_t stopAsked = 0;
// Set once `read` waits for its first sample: from then on a stop ends it after the line it is on.
volatile sig_atomic_t reading = 0;

void askStop(int signal)
{
    if (reading) {
        stopAsked = 1;
        return;
    }
    // Any other command, or a read still before its first sample (perhaps waiting for a card
    // another program keeps), ends at once, as it would without a handler.
    struct sigaction fallback
    {
    };
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

// The monotonic clock the waits use (steady_clock is CLOCK_MONOTONIC), on the scale of the
// chip library's sample times.
double steadyMs(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

double monotonicMs()
{
    return steadyMs(std::chrono::steady_clock::now());
}

void sleepUntil(double deadlineMs)
{
    reading = 1; // only read waits between samples
    timespec until{};
    until.tv_sec = static_cast<time_t>(deadlineMs / 1000.0);
    until.tv_nsec = static_cast<long>((deadlineMs - double(until.tv_sec) * 1000.0) * 1e6);
    if (until.tv_nsec >= 1'000'000'000) {
        ++until.tv_sec;
        until.tv_nsec -= 1'000'000'000;
    }
    // A signal cuts the wait short (EINTR); the read loop then sees the stop.
    while (!stopAsked &&
           clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Ctrl+C or a polite kill ends `read` after the line it is on, and anything else at once; no
    // SA_RESTART, so a wait in progress is cut short.
    struct sigaction action
    {
    };
    action.sa_handler = askStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    ToolEnvironment env{
        .out = std::cout,
        .err = std::cerr,
        .outIsTerminal = isatty(STDOUT_FILENO) == 1,
        .clockMs = monotonicMs,
        .timeMs = steadyMs,
        .sleepUntil = sleepUntil,
        .stopRequested = [] { return stopAsked != 0; },
        // Under kx-enc8-ports the process may use only the ports it was granted: a command at
        // another base is refused before it touches any port.
        .checkBase = CardPortsRefusal,
    };
    return RunTool(argc, argv, env);
}
