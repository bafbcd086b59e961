#pragma once

// Runs kx-enc8 in-process on a clock the test moves: every wait ends at once at its deadline,
// so a run of samples takes no real time and its timestamps are exact.

#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "Tool.h"

struct ToolRun
{
    int status = -1;
    std::string out;
    std::string err;
};

inline ToolRun runTool(std::initializer_list<const char*> args, bool terminal = false,
                       std::function<bool(int waits)> stopAfter = {},
                       std::function<std::string(std::uint16_t)> checkBase = {})
{
    std::vector<const char*> argv{"kx-enc8"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::ostringstream out;
    std::ostringstream err;
    double now = 5000;
    int waits = 0;
    ToolEnvironment env{
        .out = out,
        .err = err,
        .outIsTerminal = terminal,
        .clockMs = [&] { return now; },
        // A sample is timed on the test's clock, as the tool's own clock reads when it returns.
        .timeMs = {},
        .sleepUntil =
            [&](double deadline) {
                ++waits;
                now = std::max(now, deadline);
            },
        .stopRequested = [&] { return stopAfter && stopAfter(waits); },
        .checkBase = checkBase,
    };
    ToolRun run;
    run.status = RunTool(int(argv.size()), argv.data(), env);
    run.out = out.str();
    run.err = err.str();
    return run;
}
