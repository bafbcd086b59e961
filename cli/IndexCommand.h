#pragma once

#include <string>
#include <vector>

#include "CardAccess.h"
#include "CounterChips.h"
#include "Tool.h"

namespace CLI {
class App;
}
class CommandLine;

// kx-enc8 index: what an index pulse does on the given channels (off, load or home).
struct IndexTyped
{
    std::vector<std::string> channelWords;
    std::string function; // off, home or load
    std::string polarity = "negative";
    std::string resolution = "1000";
    std::string multiplier = "4";
};

struct IndexPlan
{
    std::vector<int> channels;
    IndexSetting index;
};

void declareIndexOptions(CLI::App& index, CommandLine& line, IndexTyped& typed);

// Reads what was typed; a value out of range, or a home no preset can give, throws UsageError.
IndexPlan checkIndexOptions(const IndexTyped& typed);

// Sets the index function and says per channel what a pulse now does: 0.
int runIndex(ToolEnvironment& env, CardAccess& card, const IndexPlan& plan);
