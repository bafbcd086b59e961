#pragma once

#include <string>

#include "Tool.h"

namespace CLI {
class App;
}
class CommandLine;

// kx-enc8 sim: the simulated card's shafts, shown and set from a shell, through the controls
// only the simulated port library has (SimulationControl.h). On the real card's library it is
// refused.
struct SimTyped
{
    std::string what; // empty (show all), "reset" or a list of channels
    std::string rpm;
    bool swing = false;
    std::string turns = "1.5";
    std::string period = "8";
    bool stop = false;
    bool index = false, noIndex = false;
    bool noise = false, noNoise = false;
};

void declareSimOptions(CLI::App& sim, CommandLine& line, SimTyped& typed);

// Runs a parsed sim command: 0 done, 1 no simulated card to control. A value out of range
// throws UsageError.
int runSim(ToolEnvironment& env, const SimTyped& typed);

// For read: when the port library is the simulated card and nobody programmed it since it was
// powered on, a sentence saying so and how to program it; otherwise empty.
std::string unprogrammedSimulationHint();
