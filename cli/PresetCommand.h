#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CardAccess.h"
#include "Tool.h"

namespace CLI {
class App;
}
class CommandLine;

// kx-enc8 preset: the preset register (the N of modulo-N, and what an index pulse loads) of the
// given channels.
struct PresetTyped
{
    std::string channels; // a list in one word, before the value
    std::string value;
};

struct PresetPlan
{
    std::vector<int> channels;
    std::uint32_t value = 0;
};

void declarePresetOptions(CLI::App& preset, CommandLine& line, PresetTyped& typed);

// Reads what was typed; a channel or value out of range throws UsageError.
PresetPlan checkPresetOptions(const PresetTyped& typed);

// Loads the preset registers: 0.
int runPreset(ToolEnvironment& env, CardAccess& card, const PresetPlan& plan);
