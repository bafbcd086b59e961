#pragma once

#include <cstdint>
#include <string>

#include "CardAccess.h"
#include "Tool.h"

namespace CLI {
class App;
}
class CommandLine;

// kx-enc8 probe: whether a card answers at the base, by each chip's own round trip, said per
// chip in words or as JSON.
struct ProbeTyped
{
    std::string multiplier = "4";
    std::string format = "table"; // not given: text (read's default word is accepted as text)
};

struct ProbePlan
{
    int multiplier = 4;
    bool json = false;
};

void declareProbeOptions(CLI::App& probe, CommandLine& line, ProbeTyped& typed);

// Reads what was typed; a value out of range throws UsageError.
ProbePlan checkProbeOptions(const ProbeTyped& typed);

// Probes the card at base: 0 when all four chips answer, else 1.
int runProbe(ToolEnvironment& env, CardAccess& card, std::uint16_t base, const ProbePlan& plan);
