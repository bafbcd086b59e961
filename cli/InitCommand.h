#pragma once

#include <string>

#include "CardAccess.h"
#include "Tool.h"

namespace CLI {
class App;
}
class CommandLine;

// kx-enc8 init: the four chips programmed as CounterDemo's Init does, counting with one
// multiplier.
struct InitTyped
{
    std::string multiplier = "4";
};

struct InitPlan
{
    int multiplier = 4;
};

void declareInitOptions(CLI::App& init, CommandLine& line, InitTyped& typed);

// Reads what was typed; a value out of range throws UsageError.
InitPlan checkInitOptions(const InitTyped& typed);

// Programs the card: 0.
int runInit(ToolEnvironment& env, CardAccess& card, const InitPlan& plan);
