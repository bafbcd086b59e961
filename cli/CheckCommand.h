#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CardAccess.h"
#include "EncoderCheck.h"
#include "Tool.h"

namespace CLI {
class App;
}
class CommandLine;

// kx-enc8 check: the encoders watched while the user turns the shafts, shown live, then a
// verdict per channel from EncoderCheck.
struct CheckTyped
{
    std::vector<std::string> channelWords; // none: every channel
    std::string seconds = "20";
    std::string resolution = "1000";
    std::string multiplier = "4";
    std::string format = "text";
};

struct CheckPlan
{
    CheckSettings settings;
    std::vector<int> channels; // as given, each once
    int seconds = 20;
    bool json = false;
};

void declareCheckOptions(CLI::App& check, CommandLine& line, CheckTyped& typed);

// Reads what was typed; a value out of range throws UsageError.
CheckPlan checkCheckOptions(const CheckTyped& typed);

// Runs the check on the card at base: 0 when every watched channel moved without noise, else 1.
int runCheck(ToolEnvironment& env, CardAccess& card, std::uint16_t base, const CheckPlan& plan);
