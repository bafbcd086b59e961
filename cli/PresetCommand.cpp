/*
 * Parses a channel list and a hexadecimal value and loads the value into the preset registers of
 * those channels. Both are parsed before the card is touched, so a refused word changes nothing;
 * runPreset itself prints nothing.
 */
#include "PresetCommand.h"

#include <CLI/CLI.hpp>

#include "Arguments.h"
#include "CommandLine.h"
#include "CounterChips.h"

void declarePresetOptions(CLI::App& preset, CommandLine& line, PresetTyped& typed)
{
    line.option(preset, "CH", typed.channels, ChannelListHelp, "", "@channels")->required();
    line.option(preset, "VALUE", typed.value,
                "24-bit value, hexadecimal (0 to " + hexText(MaxPreset) + ")", "", "")
        ->required();
}

PresetPlan checkPresetOptions(const PresetTyped& typed)
{
    PresetPlan plan;
    plan.channels = parseChannelList(typed.channels);
    plan.value = parseHex(typed.value, MaxPreset, "The preset value");
    return plan;
}

int runPreset(ToolEnvironment&, CardAccess& card, const PresetPlan& plan)
{
    card.preset(plan.channels, plan.value);
    return 0;
}
