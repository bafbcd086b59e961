#pragma once

#include <string>
#include <vector>

#include "CardAccess.h"
#include "Tool.h"

namespace CLI {
class App;
}
class CommandLine;

// kx-enc8 reset: the given channels' counters set to 0.
struct ResetTyped
{
    std::vector<std::string> channelWords;
};

struct ResetPlan
{
    std::vector<int> channels;
};

void declareResetOptions(CLI::App& reset, CommandLine& line, ResetTyped& typed);

// Reads what was typed; a channel out of range throws UsageError.
ResetPlan checkResetOptions(const ResetTyped& typed);

// Resets the counters: 0.
int runReset(ToolEnvironment& env, CardAccess& card, const ResetPlan& plan);
