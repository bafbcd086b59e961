/*
 * Declares, checks and carries out the command that shows or sets the motions and encoder signals
 * of the simulated card. The parser fills a SimTyped with text and flags; runSim turns these into
 * a channel list and one motion, and only then asks the port library for its simulation control,
 * so a bad value is refused before the card changes. The changes go through that control, and the
 * table printed afterwards reads motion and signals back from it. The hint for other commands uses
 * the same control but only reads.
 */
#include "SimCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Arguments.h"
#include "CommandLine.h"
#include "KxEnc8Card.h"
#include "SimulationControl.h"

namespace {

// A decimal number (sign and fraction allowed) from min to max.
double parseNumber(const std::string& text, double min, double max, const std::string& what)
{
    // Starts with a space because both messages below append it straight after a word, as in "must
    // be a number from 0 to 5".
    char range[96];
    std::snprintf(range, sizeof range, " from %g to %g", min, max);
    char* end = nullptr;
    // Empty text never reaches strtod, so end stays null; plain is false then, and the test below
    // stops before it compares end.
    const double value = text.empty() ? NAN : std::strtod(text.c_str(), &end);
    // strtod alone would also take "inf", "nan", "0x10", "1e3" and leading spaces; this set of
    // characters keeps them out.
    const bool plain =
        !text.empty() && text.find_first_not_of("+-.0123456789") == std::string::npos;
    // The characters may all be allowed and the number still malformed: for "1-2" strtod stops at
    // the minus, so end is not the end of the text. A row of digits too long for a double becomes
    // infinite and is refused here too.
    if (!plain || end != text.c_str() + text.size() || !std::isfinite(value))
        throw UsageError(what + " must be a number" + range + ", not '" + text + "'.");
    if (value < min || value > max)
        throw UsageError(what + " '" + text + "' is out of range: it must be" + range + ".");
    return value;
}

// Gives "at rest" only when both parts are zero. With 60 rpm and a swing of 1.5 turns in 8 s it
// gives "60 rpm, swings 1.5 turns either side every 8 s"; the comma appears only when a speed
// stands before it.
std::string motionText(const KxEnc8Motion& m)
{
    char text[128];
    const bool swings = m.swingTurns != 0;
    if (m.rpm == 0 && !swings)
        return "at rest";
    std::string out;
    if (m.rpm != 0) {
        std::snprintf(text, sizeof text, "%g rpm", m.rpm);
        out = text;
    }
    if (swings) {
        std::snprintf(text, sizeof text, "%sswings %g turns either side every %g s",
                      out.empty() ? "" : ", ", std::fabs(m.swingTurns), m.swingSeconds);
        out += text;
    }
    return out;
}

// Writes a channel mask as a list with runs joined, bit 0 being channel 0. The mask 0x4D has bits
// 0, 2, 3 and 6 set and gives "0,2-3,6"; an empty mask gives an empty text.
std::string channelRanges(unsigned channels)
{
    std::string out;
    for (int ch = 0; ch < kxenc8::Channels;) {
        if (!(channels & (1u << ch))) {
            ++ch;
            continue;
        }
        int last = ch;
        // The bound is tested before the bit, so a run that reaches the last channel ends there.
        while (last + 1 < kxenc8::Channels && (channels & (1u << (last + 1))))
            ++last;
        if (!out.empty())
            out += ',';
        out += std::to_string(ch);
        if (last > ch)
            out += '-' + std::to_string(last);
        ch = last + 1;
    }
    return out;
}

void showChannel(ToolEnvironment& env, const KxEnc8SimulationControl& control, int channel,
                 int lines)
{
    KxEnc8Motion motion{};
    control.motion(channel, &motion);
    char line[64];
    // The widths 7 and 9 match the words "channel" and "lines/rev" of the heading runSim prints;
    // change them together.
    std::snprintf(line, sizeof line, "%7d  %9d  ", channel, lines);
    env.out << line << motionText(motion);
    KxEnc8Signals wires{};
    // An older simulated library may not have getSignals, so the control is asked for it before
    // the call. Without it the line ends after the motion.
    if (KX_ENC8_SIM_HAS(&control, getSignals) && control.getSignals(channel, &wires) == 0) {
        if (wires.index)
            env.out << ", index pulse once a revolution";
        if (wires.noise)
            env.out << ", noisy inputs (sets E)";
    }
    env.out << '\n';
}

} // namespace

void declareSimOptions(CLI::App& sim, CommandLine& line, SimTyped& typed)
{
    line.option(
        sim, "WHAT", typed.what,
        "channels to show or set (a list like 0,2,5 or 0-3,6), or 'reset' to power the card off",
        "CH|reset", "@channels reset");
    auto* rpm = line.option(sim, "--rpm", typed.rpm,
                            "turn steadily at this speed; negative turns backwards", "RPM", "");
    auto* swing = line.flag(sim, "--swing", typed.swing,
                            "swing back and forth (with --rpm: on top of the turn)");
    auto* turns =
        line.option(sim, "--turns", typed.turns,
                    "how far the swing reaches either side, in turns (with --swing)", "TURNS", "")
            ->capture_default_str();
    auto* period = line.option(sim, "--period", typed.period,
                               "seconds for one whole swing back and forth (with --swing)", "S", "")
                       ->capture_default_str();
    // The parser refuses these combinations itself, so runSim never has to weigh --stop against a
    // speed or a swing.
    line.flag(sim, "--stop", typed.stop, "stand still (not with --rpm or --swing)")
        ->excludes(rpm)
        ->excludes(swing);
    // The reach and the period have defaults, so without this rule a --turns given alone would be
    // dropped without a word.
    turns->needs(swing);
    period->needs(swing);
    auto* index = line.flag(
        sim, "--index", typed.index,
        "give the encoder an index pulse once a revolution (one line wide, active low), wired to "
        "its chip's LCNTR/LOL pin");
    line.flag(sim, "--no-index", typed.noIndex, "take the encoder's index pulse away")
        ->excludes(index);
    auto* noise = line.flag(
        sim, "--noise", typed.noise,
        "let noise through the input filter while the shaft turns: the chip sets E again and "
        "again, until --no-noise or 'sim reset'");
    line.flag(sim, "--no-noise", typed.noNoise, "clean inputs again")->excludes(noise);
}

int runSim(ToolEnvironment& env, const SimTyped& typed)
{
    const bool moving = !typed.rpm.empty() || typed.swing || typed.stop;
    const bool signalling = typed.index || typed.noIndex || typed.noise || typed.noNoise;
    const bool setting = moving || signalling;
    const bool reset = typed.what == "reset";
    std::vector<int> channels;
    if (!typed.what.empty() && !reset)
        channels = parseChannelList(typed.what);
    // 'reset' leaves the channel list empty as well, so 'sim reset --rpm 60' is refused here just
    // like a setting without channels.
    if (setting && channels.empty())
        throw UsageError("Say which channel to set: kx-enc8 sim CH --rpm RPM, --swing, --stop, "
                         "--index or --noise.");
    // Each channel is handed a whole motion, not a change to its old one: --rpm 60 alone carries a
    // swing of 0, --swing alone a speed of 0, and --stop leaves everything zero.
    KxEnc8Motion motion{};
    if (setting && !typed.stop) {
        if (!typed.rpm.empty())
            motion.rpm = parseNumber(typed.rpm, -KX_ENC8_SIM_MAX_RPM, KX_ENC8_SIM_MAX_RPM,
                                     "The speed (rpm)");
        if (typed.swing) {
            motion.swingTurns =
                parseNumber(typed.turns, 0, KX_ENC8_SIM_MAX_SWING_TURNS, "The swing (turns)");
            motion.swingSeconds =
                parseNumber(typed.period, KX_ENC8_SIM_MIN_SWING_SECONDS,
                            KX_ENC8_SIM_MAX_SWING_SECONDS, "The swing's period (s)");
        }
    }

    const KxEnc8SimulationControl* control = tavix32::simulationControl();
    if (!control) {
        env.err << "kx-enc8: sim works only on the simulated card; this port library drives a real "
                   "one\n";
        return 1;
    }
    KxEnc8SimulationInfo info{};
    control->info(&info);
    if (reset) {
        control->powerOff();
        env.out
            << "simulated card powered off and on: every register 0, counters stopped until "
               "'kx-enc8 init'; the shafts back to their first motions, without index or noise\n";
        return 0;
    }
    // Tested before the loops, so a command with both --rpm and --index changes no motion when the
    // library cannot set the index.
    if (signalling && !KX_ENC8_SIM_HAS(control, setSignals)) {
        env.err << "kx-enc8: this simulated port library has no index or noise to set; it is older "
                   "than kx-enc8\n";
        return 1;
    }
    // When no motion option was given the list is empty and the motions stay as they are;
    // otherwise the zero motion above would stop the shafts.
    for (int channel : moving ? channels : std::vector<int>{}) {
        if (control->setMotion(channel, &motion) != 0) {
            env.err << "kx-enc8: the simulated card refused that motion\n";
            return 1;
        }
    }
    for (int channel : signalling ? channels : std::vector<int>{}) {
        // Reads the present signals first and changes only what was named, so --index leaves the
        // noise setting as it was, and --noise the index.
        KxEnc8Signals wires{};
        control->getSignals(channel, &wires);
        if (typed.index || typed.noIndex)
            wires.index = typed.index ? 1 : 0;
        if (typed.noise || typed.noNoise)
            wires.noise = typed.noise ? 1 : 0;
        if (control->setSignals(channel, &wires) != 0) {
            env.err << "kx-enc8: the simulated card refused that index or noise\n";
            return 1;
        }
    }
    // Only a plain 'sim' describes the card as a whole; with channels named, the table alone
    // follows, also after a setting.
    if (channels.empty()) {
        if (info.shared)
            env.out << "simulated card shared by this user's programs, kept in " << info.where
                    << '\n';
        else
            env.out << "simulated card of this program's own (KX_ENC8_SIMULATION=private): gone "
                       "when it ends\n";
        if (info.countingChannels == 0)
            env.out
                << "not programmed since power-on: its counters stand still until 'kx-enc8 init'\n";
        else
            env.out << "counting on channels " << channelRanges(info.countingChannels) << '\n';
    }
    env.out << "channel  lines/rev  motion\n";
    for (int ch = 0; ch < kxenc8::Channels; ++ch) {
        // Walks the channels rather than the typed list, so "6,0" prints channel 0 before 6.
        if (channels.empty() || std::find(channels.begin(), channels.end(), ch) != channels.end())
            showChannel(env, *control, ch, info.linesPerRevolution);
    }
    return 0;
}

std::string unprogrammedSimulationHint()
{
    const KxEnc8SimulationControl* control = tavix32::simulationControl();
    KxEnc8SimulationInfo info{};
    // A mask without counting channels is what marks a card as not programmed. A real card's
    // library, a failed query or a single counting channel all give the empty text.
    if (!control || control->info(&info) != 0 || info.countingChannels != 0)
        return {};
    return "the simulated card was not programmed since it was powered on, so its counters stand "
           "still; 'kx-enc8 init' programs it";
}
