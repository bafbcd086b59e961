/*
 * Checks the typed multiplier and has the card programmed with it; runInit prints nothing and
 * returns 0, so a failure there reaches the caller as an exception.
 */
#include "InitCommand.h"

#include <CLI/CLI.hpp>

#include "Arguments.h"
#include "CommandLine.h"

void declareInitOptions(CLI::App& init, CommandLine& line, InitTyped& typed)
{
    line.option(init, "-m,--multiplier", typed.multiplier, "quadrature multiplier: 1, 2 or 4",
                "1|2|4", "1 2 4")
        ->capture_default_str();
}

InitPlan checkInitOptions(const InitTyped& typed)
{
    InitPlan plan;
    plan.multiplier = parseMultiplier(typed.multiplier);
    return plan;
}

int runInit(ToolEnvironment&, CardAccess& card, const InitPlan& plan)
{
    card.init(plan.multiplier);
    return 0;
}
