/*
 * Turns the typed options into a plan, samples the card until the time is up or a stop is asked
 * for, then prints a verdict per channel. runCheck feeds one EncoderCheck with the counts and flag
 * registers about every 20 ms, and the live view, the progress lines, the closing text and the
 * JSON object are all made from the verdicts it hands back. With JSON the object alone goes to
 * env.out and the opening words go to env.err, so a script can parse the output. The options must
 * be declared and parsed before checkCheckOptions reads them, and runCheck relies on the ranges
 * checked there.
 */
#include "CheckCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <utility>

#include "Arguments.h"
#include "CommandLine.h"
#include "CounterChips.h"
#include "SampleWriter.h"

namespace {

// Fast enough that a jump of the count at an index pulse stands out from the shaft's own steps
// up to some thousand rpm, slow enough to leave the card to other programs most of the time.
constexpr double SampleMs = 20;
// How often the live view is drawn on a terminal, and a progress line written elsewhere.
constexpr double TerminalRedrawMs = 100;
// Both intervals are tested once per sample, so a redraw or a line comes with the first sample at
// or after its time, not between two samples.
constexpr double ProgressLineMs = 1000;

// Keeps the order given: 0, 2, 5 reads "0, 2 and 5", two channels read "0 and 2", and a single one
// stands alone.
std::string channelList(const std::vector<int>& channels)
{
    std::string out;
    for (std::size_t i = 0; i < channels.size(); ++i)
        out += (i == 0                     ? ""
                : i + 1 == channels.size() ? " and "
                                           : ", ") +
               std::to_string(channels[i]);
    return out;
}

// Empty when neither direction was seen, so callers ask only for a channel that moved. The longest
// text, "up and down", is the 11 characters that drawLive pads its column to.
std::string directions(const ChannelVerdict& v)
{
    if (v.sawUp && v.sawDown)
        return "up and down";
    return v.sawUp ? "up only" : v.sawDown ? "down only" : "";
}

// Shows at most six distances so that a long run still fits a line: exactly six are written in
// full, a seventh turns into ", ...". The JSON object carries them all.
std::string countsText(const std::vector<std::int64_t>& counts)
{
    std::string out;
    for (std::size_t i = 0; i < counts.size() && i < 6; ++i)
        out += (i ? ", " : "") + std::to_string(counts[i]);
    if (counts.size() > 6)
        out += ", ...";
    return out;
}

std::string indexText(const ChannelVerdict& v, const CheckSettings& s)
{
    if (v.indexPulses == 0)
        return "no index pulse seen";
    // At least one pulse was counted here, so two wordings are enough: whatever is not Jumps reads
    // as the IDX flag.
    const char* from =
        v.indexSource == IndexSource::Jumps ? "from the count's jumps" : "from the IDX flag";
    std::string out = std::to_string(v.indexPulses) +
                      (v.indexPulses == 1 ? " index pulse (" : " index pulses (") + from + ")";
    // Without a measured distance there is nothing to hold against the resolution, so the text
    // ends at the number of pulses.
    if (v.countsBetweenPulses.empty())
        return out;
    const std::string expected = std::to_string(s.resolution) + " lines x" +
                                 std::to_string(s.multiplier) + " = " +
                                 std::to_string(v.countsPerRevolution);
    if (v.countsMatch())
        return out + ", " + countsText(v.countsBetweenPulses) +
               " counts between them: " + expected + ", right";
    return out + ", " + countsText(v.countsBetweenPulses) + " counts between them, not " +
           expected + ": check the encoder's lines and --resolution, --multiplier";
}

// Joins movement, noise and index with semicolons. A speed and a direction are named only for a
// channel that moved.
std::string verdictLine(const ChannelVerdict& v, const CheckSettings& s)
{
    std::string out = "channel " + std::to_string(v.channel) + ": ";
    out += v.moved ? "moved " + directions(v) + ", up to " + fixedText(v.highestRpm, 1) + " rpm"
                   : "did not move";
    out += v.noise ? "; NOISE: the input-noise flag E was set (noise got through the input filter)"
                   : "; no noise";
    out += "; " + indexText(v, s);
    return out;
}

std::string jsonString(const std::string& text)
{
    // Our own words and block characters only: nothing to escape but in principle quotes.
    std::string out = "\"";
    // Goes byte by byte: in UTF-8 no byte of a block character equals a quote or a backslash, so
    // none is torn apart. Control characters pass unchanged, so the text must not hold any.
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Writes one object on one line. The seconds are those really watched, not the planned ones, and
// the speed profiles are written at the length they have, so the caller must have cut them
// already. The key names are what scripts read: renaming one breaks them.
void writeJson(std::ostream& out, std::uint16_t base, const CheckPlan& plan,
               const std::vector<ChannelVerdict>& all, bool passed, double seconds)
{
    out << "{\"base\":\"" << hexText(base) << "\",\"seconds\":" << fixedText(seconds, 3)
        << ",\"resolution\":" << plan.settings.resolution
        << ",\"multiplier\":" << plan.settings.multiplier
        << ",\"passed\":" << (passed ? "true" : "false") << ",\"channels\":[";
    for (std::size_t i = 0; i < all.size(); ++i) {
        const ChannelVerdict& v = all[i];
        out << (i ? "," : "") << "{\"channel\":" << v.channel
            << ",\"passed\":" << (v.passed() ? "true" : "false")
            << ",\"moved\":" << (v.moved ? "true" : "false") << ",\"directions\":[";
        // The comma appears only when both directions were seen, which keeps the array valid in
        // all four cases, from [] to ["up","down"].
        out << (v.sawUp ? "\"up\"" : "") << (v.sawUp && v.sawDown ? "," : "")
            << (v.sawDown ? "\"down\"" : "");
        out << "],\"highest_rpm\":" << fixedText(v.highestRpm, 3)
            << ",\"noise\":" << (v.noise ? "true" : "false")
            << ",\"index_pulses\":" << v.indexPulses << ",\"index_seen_from\":\""
            << (v.indexSource == IndexSource::Jumps     ? "jumps"
                : v.indexSource == IndexSource::IdxFlag ? "idx"
                                                        : "none")
            << "\",\"counts_between_pulses\":[";
        for (std::size_t k = 0; k < v.countsBetweenPulses.size(); ++k)
            out << (k ? "," : "") << v.countsBetweenPulses[k];
        out << "],\"counts_per_revolution\":" << v.countsPerRevolution
            << ",\"counts_match\":" << (v.countsMatch() ? "true" : "false")
            << ",\"speed_profile_rpm\":[";
        for (std::size_t k = 0; k < v.speedProfile.size(); ++k)
            out << (k ? "," : "") << fixedText(v.speedProfile[k], 1);
        out << "],\"sparkline\":" << jsonString(Sparkline(v.speedProfile)) << '}';
    }
    out << "]}\n";
}

// The live view on a terminal: a line for the time, then one per channel, drawn over the last.
void drawLive(std::ostream& out, const std::vector<ChannelVerdict>& all, double elapsedMs,
              int seconds, bool again)
{
    // Moves the cursor up over the last drawing: with eight channels that is nine lines, the time
    // and one per channel. On the first drawing it must not move, or it would overwrite the
    // opening words.
    if (again)
        out << "\x1b[" << all.size() + 1 << 'A';
    char line[160];
    std::snprintf(line, sizeof line, "check: %.1f of %d s; turn each shaft (Ctrl+C ends it early)",
                  elapsedMs / 1000, seconds);
    // The escape clears the rest of the line, so nothing of a longer earlier text stays behind.
    out << line << "\x1b[K\n";
    for (const ChannelVerdict& v : all) {
        // The fixed widths keep the columns still while the numbers change. The temporary strings
        // behind c_str() live until the call ends, and the cast makes the count match %d.
        std::snprintf(line, sizeof line, "  channel %d  count %9d  %9s rpm  %-11s  %-8s  index %d",
                      v.channel, int(v.count), fixedText(v.lastRpm, 1).c_str(),
                      v.moved ? directions(v).c_str() : "not moved", v.noise ? "NOISE" : "no noise",
                      v.indexPulses);
        out << line << "\x1b[K\n";
    }
    out << std::flush;
}

// Gives a line such as "check 5/20 s: 0 120.0 rpm, 2 0.0 rpm", flushed so that a log or a pipe
// shows it at once.
void writeProgress(std::ostream& out, const std::vector<ChannelVerdict>& all, double elapsedMs,
                   int seconds)
{
    std::string line =
        "check " + fixedText(elapsedMs / 1000, 0) + "/" + std::to_string(seconds) + " s:";
    for (std::size_t i = 0; i < all.size(); ++i)
        line += std::string(i ? ", " : " ") + std::to_string(all[i].channel) + " " +
                fixedText(all[i].lastRpm, 1) + " rpm";
    out << line << '\n' << std::flush;
}

} // namespace

// The options are bound to the fields of typed, which must therefore outlive the parsing. The
// defaults shown in the help are read from those fields, so changing one in CheckTyped changes the
// help as well. All values stay text here, which leaves the checking and its wording to
// checkCheckOptions.
void declareCheckOptions(CLI::App& check, CommandLine& line, CheckTyped& typed)
{
    line.list(check, "CH", typed.channelWords,
              "channels to watch: a list like 0,2,5 or 0-3,6 (default: all)", "", "@channels");
    line.option(check, "-s,--seconds", typed.seconds, "how long to watch, in seconds", "N", "")
        ->capture_default_str();
    line.option(
            check, "-r,--resolution", typed.resolution,
            "encoder lines per revolution, that the counts between index pulses are held against",
            "N", "")
        ->capture_default_str();
    line.option(check, "-m,--multiplier", typed.multiplier,
                "the quadrature multiplier the chips count with: 1, 2 or 4; it cannot be read "
                "back, so give the one 'kx-enc8 init' or 'kx-enc8 mode' set",
                "1|2|4", "1 2 4")
        ->capture_default_str();
    line.option(check, "-f,--format", typed.format,
                "output: text, or json (one object at the end) for scripts", "text|json",
                "text json")
        ->capture_default_str();
}

CheckPlan checkCheckOptions(const CheckTyped& typed)
{
    CheckPlan plan;
    const std::string words = channelListOfWords(typed.channelWords);
    // No words at all means every channel: the full list then goes through the same parser as a
    // typed one.
    plan.channels = parseChannelList(words.empty() ? allChannelsList() : words);
    plan.settings.channels = ChannelSetOf(plan.channels);
    // At most a day, which fits an int. The lower bound of 1 also keeps runCheck from dividing by
    // zero when it works out the share watched.
    plan.seconds = int(parseDecimal(typed.seconds, 1, 86'400, "The check's length (seconds)"));
    plan.settings.resolution =
        std::uint32_t(parseDecimal(typed.resolution, 1, MaxHomingCounts, "The resolution"));
    plan.settings.multiplier = parseMultiplier(typed.multiplier);
    // The analysis gets the same length that runCheck's loop ends by; 20 s become 20000 ms. The
    // two must stay equal, since the speed profile is later cut by the share of plan.seconds that
    // passed.
    plan.settings.durationMs = plan.seconds * 1000.0;
    if (typed.format != "text" && typed.format != "json")
        throw UsageError("The format must be text or json, not '" + typed.format + "'.");
    plan.json = typed.format == "json";
    return plan;
}

int runCheck(ToolEnvironment& env, CardAccess& card, std::uint16_t base, const CheckPlan& plan)
{
    // What a previous run or noise left in E would otherwise be taken for noise now. Through the
    // card service only its control group may clear it: anyone else is told, and E already set
    // shows as noise.
    const std::string notCleared = card.clearError(plan.channels);
    std::ostream& said = plan.json ? env.err : env.out;
    // Follows the word "channel" directly, so it starts with the plural s or a space: "channels 0
    // and 2", "channel 3".
    const std::string channels =
        std::string(plan.channels.size() > 1 ? "s " : " ") + channelList(plan.channels);
    if (notCleared.empty())
        said << (plan.json ? "kx-enc8: " : "") << "cleared the input-noise flag (E) of channel"
             << channels << "; nothing else on the card changes.";
    else
        said << (plan.json ? "kx-enc8: " : "") << "the input-noise flag (E) of channel" << channels
             << " was not cleared (" << notCleared
             << "), so an E set before now shows as noise; nothing on the "
             << "card changes.";
    said << " Watching for " << plan.seconds << " s: turn each shaft now.\n" << std::flush;

    EncoderCheck analysis(plan.settings);
    // The loop's end and its sleeps go by this clock, while each sample carries the latch time of
    // its own reading.
    const double startMs = env.clockMs();
    const double endMs = startMs + plan.seconds * 1000.0;
    double deadline = startMs;
    // A terminal shows the view at once; a progress line first comes after a second.
    double shownMs = env.outIsTerminal ? -1e300 : startMs;
    bool drawn = false;
    double elapsed = 0;
    while (true) {
        const CardReading counts = card.latest(plan.settings.channels);
        CheckSample sample;
        sample.timeMs = counts.monoMs;
        sample.counts = counts.counts;
        const std::vector<std::uint8_t> flags = card.flags(plan.channels);
        // The flags come in the order of plan.channels, but a sample is indexed by channel number:
        // with channels 2 and 5, flags[1] goes to sample.flags[5].
        for (std::size_t i = 0; i < plan.channels.size(); ++i)
            sample.flags[plan.channels[i]] = flags[i];
        analysis.add(sample);

        // Read after the card was, so the time the reading took counts towards the redraw, the end
        // and the next deadline.
        const double now = env.clockMs();
        elapsed = now - startMs;
        if (!plan.json &&
            now - shownMs >= (env.outIsTerminal ? TerminalRedrawMs : ProgressLineMs)) {
            if (env.outIsTerminal)
                drawLive(env.out, analysis.verdicts(), elapsed, plan.seconds,
                         std::exchange(drawn, true));
            else
                writeProgress(env.out, analysis.verdicts(), elapsed, plan.seconds);
            shownMs = now;
        }
        // Tested after the sample is added, so even a stop asked for at once leaves one sample to
        // judge. stopRequested may be unset, hence the first test.
        if (now >= endMs || (env.stopRequested && env.stopRequested()))
            break;
        // Deadlines advance in steps of 20 ms, so small delays don't add up: due at 100 and done
        // at 103, the next is 120. If the work lasted until 150, the next sample is due at once
        // and the steps go on from 150, without a burst to catch up.
        deadline = std::max(deadline + SampleMs, now);
        // The last sleep is cut at the end time, so a final sample is taken there and not up to 20
        // ms later.
        env.sleepUntil(std::min(deadline, endMs));
    }

    std::vector<ChannelVerdict> all = analysis.verdicts();
    // Stopped early: the profile's slices after the stop hold nothing to show.
    const double watched = std::min(1.0, elapsed / (plan.seconds * 1000.0));
    // Stopping after 5 s of 20 keeps a quarter of the slices, rounded up so that a slice begun is
    // shown. At least one stays, however early the stop.
    const auto slices = std::size_t(std::clamp(std::ceil(watched * EncoderCheck::ProfileSlices),
                                               1.0, double(EncoderCheck::ProfileSlices)));
    for (ChannelVerdict& v : all)
        v.speedProfile.resize(slices);
    // The verdicts just made, not analysis.passed(), which would judge every window again.
    const bool passed =
        std::all_of(all.begin(), all.end(), [](const ChannelVerdict& v) { return v.passed(); });
    if (plan.json) {
        writeJson(env.out, base, plan, all, passed, elapsed / 1000);
        return passed ? 0 : 1;
    }
    if (elapsed < plan.seconds * 1000.0)
        env.out << "stopped after " << fixedText(elapsed / 1000, 1) << " s of " << plan.seconds
                << '\n';
    for (const ChannelVerdict& v : all) {
        env.out << verdictLine(v, plan.settings) << '\n';
        env.out << "  speed " << Sparkline(v.speedProfile) << "  0 to "
                << fixedText(v.highestRpm, 1) << " rpm\n";
    }
    // A channel can be in both lists: one that stood still with noise on its input is named twice.
    std::vector<int> still;
    std::vector<int> noisy;
    for (const ChannelVerdict& v : all) {
        if (!v.moved)
            still.push_back(v.channel);
        if (v.noise)
            noisy.push_back(v.channel);
    }
    if (passed) {
        env.out << "passed: every watched channel moved, without noise\n";
    } else {
        env.out << "not passed:";
        // The semicolon is written only when the noise part follows, as in "not passed: channel 2
        // did not move; noise on channels 0 and 5".
        if (!still.empty())
            env.out << " channel" << (still.size() > 1 ? "s " : " ") << channelList(still)
                    << " did not move" << (noisy.empty() ? "" : ";");
        if (!noisy.empty())
            env.out << " noise on channel" << (noisy.size() > 1 ? "s " : " ") << channelList(noisy)
                    << " (check the shielding and grounding of its encoder cable)";
        env.out << '\n';
    }
    return passed ? 0 : 1;
}
