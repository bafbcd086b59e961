/*
 * Turns the typed words of the index command into a checked plan, applies it to the card and says
 * per channel what a pulse now does. The typed strings are converted and refused in
 * checkIndexOptions, before the card is touched. runIndex relies on that check: it works out the
 * homing preset again from the same resolution and multiplier and does not test whether there is
 * one.
 */
#include "IndexCommand.h"

#include <CLI/CLI.hpp>
#include <sstream>

#include "Arguments.h"
#include "CommandLine.h"

void declareIndexOptions(CLI::App& index, CommandLine& line, IndexTyped& typed)
{
    // The channel words take what looks like a channel list, the function word the rest, so the
    // function may stand before or after the options.
    index.validate_positionals();
    // An empty text from the validator accepts a word. "0-3,6" passes, while "home" contains
    // letters and is left for FUNCTION. Only the characters are tested here; the list itself is
    // parsed in checkIndexOptions.
    line.list(index, "CH", typed.channelWords, ChannelListHelp, "", "@channels")
        ->required()
        ->check(CLI::Validator(
            [](std::string& word) {
                return word.find_first_not_of("0123456789,-") == std::string::npos
                           ? std::string()
                           : std::string("not a channel list");
            },
            ""));
    line.option(index, "FUNCTION", typed.function,
                "what an index pulse does: off (nothing), load (loads the counter from its preset, "
                "as after init) or home (the count becomes the position within the revolution)",
                "off|home|load", "off home load")
        ->required();
    line.option(index, "-r,--resolution", typed.resolution,
                "encoder lines per revolution, for home", "N", "")
        ->capture_default_str();
    line.option(index, "-m,--multiplier", typed.multiplier,
                "the quadrature multiplier the channel counts with, for home: 1, 2 or 4; it cannot "
                "be read back, so give the one 'kx-enc8 init' or 'kx-enc8 mode' set",
                "1|2|4", "1 2 4")
        ->capture_default_str();
    line.option(index, "--polarity", typed.polarity,
                "the index pulse's active level: negative (active low, as the initialisation has "
                "it) or positive",
                "positive|negative", "positive negative")
        ->capture_default_str();
}

IndexPlan checkIndexOptions(const IndexTyped& typed)
{
    IndexPlan plan;
    plan.channels = parseChannelList(channelListOfWords(typed.channelWords));
    if (typed.function == "off")
        plan.index.function = IndexFunction::Off;
    else if (typed.function == "load")
        plan.index.function = IndexFunction::Load;
    else if (typed.function == "home")
        plan.index.function = IndexFunction::Home;
    else
        throw UsageError("What an index pulse does is off, home or load, not '" + typed.function +
                         "'.");
    if (typed.polarity != "negative" && typed.polarity != "positive")
        throw UsageError("The polarity is positive or negative, not '" + typed.polarity + "'.");
    // The test above lets two words through, so whatever is not "positive" here is "negative".
    plan.index.polarity =
        typed.polarity == "positive" ? IndexPolarity::Positive : IndexPolarity::Negative;
    // The multiplier and resolution are parsed whatever the function is, so a malformed one is
    // refused with off and load too.
    plan.index.multiplier = parseMultiplier(typed.multiplier);
    // For home, a resolution too small is the homing rule's to refuse, in its words.
    const long long fewest = plan.index.function == IndexFunction::Home ? 0 : 1;
    plan.index.resolution =
        parseDecimal(typed.resolution, fewest, MaxHomingCounts, "The resolution");
    // An empty HomingPreset means that no preset fits these values. Refusing it here is what
    // allows runIndex to dereference the result unchecked.
    if (plan.index.function == IndexFunction::Home &&
        !HomingPreset(plan.index.resolution, plan.index.multiplier))
        throw UsageError(HomingRefusal(plan.index.resolution, plan.index.multiplier));
    return plan;
}

int runIndex(ToolEnvironment& env, CardAccess& card, const IndexPlan& plan)
{
    // The card is set before any text is made, so if this throws, no channel is reported as
    // changed.
    card.setIndex(plan.channels, plan.index);
    std::ostringstream said;
    for (int ch : plan.channels) {
        said << "channel " << ch << ": ";
        switch (plan.index.function) {
        case IndexFunction::Off:
            said << "an index pulse does nothing\n";
            break;
        case IndexFunction::Load:
            said << "each index pulse loads the counter from its preset ('kx-enc8 preset' sets "
                    "it)\n";
            break;
        case IndexFunction::Home: {
            // The counter takes preset + 1 values: a preset of 3999, for instance, gives 4000
            // counts in a revolution, 0 to 3999.
            const std::uint32_t preset =
                *HomingPreset(plan.index.resolution, plan.index.multiplier);
            said << "homes on its index: each pulse loads " << hexText(preset)
                 << ", so the count runs 0 to " << preset
                 << " within a revolution (0 one count after the pulse)\n";
            break;
        }
        }
    }
    env.out << said.str();
    return 0;
}
