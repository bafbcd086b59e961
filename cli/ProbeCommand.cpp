/*
 * Has the card probed and reports the verdict on its chips, as text or as one line of JSON.
 * checkProbeOptions turns the typed words into a plan; runProbe refuses a multiplier the service
 * cannot leave behind, probes, and sums the verdicts up for both kinds of output. The exit status
 * is the same for both: 0 if all chips answer, else 1. The probe also programs the card, so it is
 * not a mere look.
 */
#include "ProbeCommand.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <vector>

#include "Arguments.h"
#include "CommandLine.h"
#include "CounterChips.h"
#include "ServiceCard.h"

namespace {

std::string hex(unsigned value, int width)
{
    // The width counts the digits without the prefix: hex(0xF9F, 6) gives "0x000F9F". Callers that
    // want bare digits cut the first two characters off.
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", width, value);
    return text;
}

std::string channelsOfChip(int chip)
{
    return std::to_string(kxenc8::xChannelOf(chip)) + " and " +
           std::to_string(kxenc8::yChannelOf(chip));
}

// The data lines a wrong bit points to: bit n of each of the pattern's three bytes travels on
// data line Dn.
std::vector<int> dataLinesOf(std::uint32_t bits)
{
    // Folding the three bytes together names a line once however many bytes it spoiled: 0x010100
    // gives 0x01, so D0 alone, and 0x800001 gives 0x81, so D0 and D7.
    const unsigned lines = (bits | bits >> 8 | bits >> 16) & 0xFF;
    std::vector<int> out;
    for (int d = 0; d < 8; ++d) {
        if (lines & (1u << d))
            out.push_back(d);
    }
    return out;
}

// Texts go between the quotes without escaping, so the base text and the verdict names must not
// contain quotes or backslashes.
void writeJson(std::ostream& out, const CardProbe& probe, const std::string& at, bool anything)
{
    // "found" is true as soon as one chip is not silent, even if it answers wrongly; "all_answer"
    // is the stricter test that also decides the exit status.
    out << "{\"base\":\"" << at << "\",\"found\":" << (anything ? "true" : "false")
        << ",\"all_answer\":" << (probe.allAnswer() ? "true" : "false") << ",\"chips\":[";
    for (int chip = 0; chip < kxenc8::Chips; ++chip) {
        const ChipProbe& c = probe.chips[chip];
        out << (chip ? "," : "") << "{\"chip\":" << chip << ",\"channels\":["
            << kxenc8::xChannelOf(chip) << ',' << kxenc8::yChannelOf(chip) << "],\"verdict\":\""
            << ChipVerdictName(c.verdict) << "\",\"differing_bits\":\""
            << hex(c.differingBits, 6).substr(2) << "\",\"data_lines\":[";
        const std::vector<int> lines = dataLinesOf(c.differingBits);
        for (std::size_t i = 0; i < lines.size(); ++i)
            out << (i ? "," : "") << lines[i];
        out << "]}";
    }
    out << "]}\n";
}

} // namespace

void declareProbeOptions(CLI::App& probe, CommandLine& line, ProbeTyped& typed)
{
    line.option(probe, "-m,--multiplier", typed.multiplier,
                "the quadrature multiplier the card is left counting with, as 'kx-enc8 init' "
                "leaves it: 1, 2 or 4",
                "1|2|4", "1 2 4")
        ->capture_default_str();
    // The help shows "text" as the default, although the untyped value held in ProbeTyped is
    // "table".
    line.option(probe, "-f,--format", typed.format, "output: text, or json for scripts",
                "text|json", "text json")
        ->default_str("text");
}

ProbePlan checkProbeOptions(const ProbeTyped& typed)
{
    ProbePlan plan;
    plan.multiplier = parseMultiplier(typed.multiplier);
    // "table" has to pass because it is what typed.format holds when the option is not given; it
    // counts as text.
    if (typed.format != "table" && typed.format != "text" && typed.format != "json")
        throw UsageError("The format must be text or json, not '" + typed.format + "'.");
    plan.json = typed.format == "json";
    return plan;
}

int runProbe(ToolEnvironment& env, CardAccess& card, std::uint16_t base, const ProbePlan& plan)
{
    // The service's probe leaves the card as its init does, with the multiplier it keeps.
    if (dynamic_cast<ServiceCard*>(&card) && plan.multiplier != 4)
        throw UsageError(
            "On the card service the probe leaves every chip counting x4, as the service's init "
            "does: leave out --multiplier, then 'kx-enc8 --service mode' sets another.");
    const CardProbe probe = card.probe(plan.multiplier);
    const std::string at = hexText(base);
    int answering = 0;
    bool anything = false;
    for (const ChipProbe& chip : probe.chips) {
        // The comparison adds 1 or 0. A chip that answers wrongly is not counted here but does set
        // anything below, since something is on the bus.
        answering += chip.verdict == ChipVerdict::Answers;
        anything |= chip.verdict != ChipVerdict::Silent;
    }
    if (plan.json) {
        writeJson(env.out, probe, at, anything);
        return probe.allAnswer() ? 0 : 1;
    }
    for (int chip = 0; chip < kxenc8::Chips; ++chip) {
        const ChipProbe& c = probe.chips[chip];
        env.out << "chip " << chip << " (channels " << channelsOfChip(chip) << "): ";
        switch (c.verdict) {
        case ChipVerdict::Answers:
            env.out << "answers\n";
            break;
        case ChipVerdict::Silent:
            env.out << "does not answer (its flags and every byte read FF, as an empty bus does)\n";
            break;
        case ChipVerdict::AnswersWrongly: {
            std::string lines;
            // For differing bits 0x000104 the text shows 000104 and the lines D0 and D2, from the
            // low byte's 04 and the middle byte's 01.
            for (int d : dataLinesOf(c.differingBits))
                lines += (lines.empty() ? "D" : ", D") + std::to_string(d);
            env.out << "answers wrongly: bits " << hex(c.differingBits, 6).substr(2)
                    << " of the pattern came back changed (data lines " << lines << ")\n";
            break;
        }
        }
    }
    // The order matters: the last branch takes what the first two leave, a mix of verdicts or
    // chips that all answer wrongly, so answering can be 0 there.
    if (probe.allAnswer())
        env.out << "card found at base " << at
                << ": all four chips answer; it is now programmed as 'kx-enc8 init' "
                << "leaves it\n";
    else if (!anything)
        env.out << "no card at base " << at
                << ": nothing answers there. Settings (kx-enc8-settings) shows the base "
                << "the card's address jumpers set\n";
    else
        env.out << "a card answers at base " << at << ", but only " << answering
                << " of its four chips answer "
                << "rightly: the card or its seating in the bus is at fault\n";
    return probe.allAnswer() ? 0 : 1;
}
