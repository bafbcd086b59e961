/*
 * Turns the channel words typed after the command into a plan of channel numbers and hands that
 * plan to the card, whichever kind of CardAccess it is.
 */
#include "ResetCommand.h"

#include <CLI/CLI.hpp>

#include "Arguments.h"
#include "CommandLine.h"

void declareResetOptions(CLI::App& reset, CommandLine& line, ResetTyped& typed)
{
    line.list(reset, "CH", typed.channelWords, ChannelListHelp, "", "@channels")->required();
}

ResetPlan checkResetOptions(const ResetTyped& typed)
{
    ResetPlan plan;
    plan.channels = parseChannelList(channelListOfWords(typed.channelWords));
    return plan;
}

int runReset(ToolEnvironment&, CardAccess& card, const ResetPlan& plan)
{
    card.reset(plan.channels);
    return 0;
}
