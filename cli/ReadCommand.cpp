/*
 * Reads counter samples at a fixed interval and writes them as rows to standard output or a file.
 * checkReadOptions turns the typed words into a plan before the card is touched. runRead then
 * opens the target, picks a row source and pulls samples from it until the limit, a stop request
 * or the end of the source. Both sources, portRows and serviceRows, hand back a function that
 * gives one sample per call and an empty result at the end, so the loop does not know which it
 * has.
 */
#include "ReadCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "Arguments.h"
#include "CommandLine.h"
#include "CounterChips.h"
#include "DirectCard.h"
#include "Poller.h"
#include "SampleWriter.h"
#include "ServiceCard.h"
#include "SimCommand.h"

namespace {

std::string existingFileRefusal(const std::string& path)
{
    return "The file " + path + " exists: give --append to add the rows to it, or another file.";
}

// Turns each CH=HEX word into a modulus for the channels it names: 3=F9F is a preset of 3999, so
// channel 3 gets 4000. Channels not named keep the modulus the plan started with.
void checkPresets(const ReadTyped& typed, ReadPlan& checked)
{
    // Shared by all the words, so a channel is caught twice whether it repeats within one list or
    // across two --preset options.
    std::array<bool, kxenc8::Channels> given{};
    for (const std::string& preset : typed.presets) {
        const auto equals = preset.find('=');
        if (equals == std::string::npos)
            throw UsageError("A preset is given as CH=HEX, such as 3=F9F, not '" + preset + "'.");
        const std::uint32_t n = parseHex(preset.substr(equals + 1), MaxPreset, "The preset");
        for (int ch : parseChannelList(preset.substr(0, equals))) {
            if (given[ch])
                throw UsageError("Channel " + std::to_string(ch) + "'s preset is given twice.");
            given[ch] = true;
            // A preset of FFFFFF gives 1000000 hex, which still fits the 32-bit modulus.
            checked.moduli[ch] = n + 1;
        }
    }
}

// Where a read's rows go: standard output, or a file of their own. A file is made afresh (one
// that exists is refused, as a log must not be overwritten) or, with --append, added to.
class RowTarget
{
public:
    RowTarget(ToolEnvironment& env, const ReadTyped& typed)
        : m_out(&env.out), m_terminal(env.outIsTerminal)
    {
        if (typed.output.empty())
            return;
        m_path = typed.output;
        // No link is followed: the tool may run with the card's ports granted, and a log is never
        // written through a name someone else pointed elsewhere.
        const int fd = ::open(
            m_path.c_str(),
            O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (typed.append ? O_APPEND : O_EXCL), 0666);
        // Without --append, O_EXCL makes the test for an existing file and its creation one step.
        // A file that appeared after the check in checkReadOptions is therefore still refused
        // here, in the same words.
        if (fd < 0) {
            if (errno == EEXIST)
                throw UsageError(existingFileRefusal(m_path));
            throw RunError("cannot write " + m_path + ": " + std::strerror(errno));
        }
        struct stat st
        {
        };
        // If the size cannot be read, the file is taken as empty and the header is wanted.
        m_header = fstat(fd, &st) != 0 || st.st_size == 0;
        // Without --append the open succeeds only if it created the file, so the destructor can
        // remove no file that was there before.
        m_made = !typed.append;
        // The buffer takes over the descriptor and closes it when it is destroyed; nothing else
        // here may close it.
        m_buffer =
            std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::out | std::ios::app);
        m_file = std::make_unique<std::ostream>(m_buffer.get());
        m_out = m_file.get();
        m_terminal = false;
    }
    ~RowTarget()
    {
        // A file made for rows that never came (no card, the service refused) is not left behind.
        if (m_made && !m_wrote) {
            // The stream goes before the buffer it points to, and resetting the buffer closes the
            // file before its name is removed.
            m_file.reset();
            m_buffer.reset();
            ::unlink(m_path.c_str());
        }
    }
    RowTarget(const RowTarget&) = delete;
    RowTarget& operator=(const RowTarget&) = delete;

    std::ostream& out() { return *m_out; }
    bool terminal() const { return m_terminal; }
    bool header() const { return m_header; } // a csv header is wanted: the file holds nothing yet
    // Called once a row has gone out; from then on the destructor leaves the file in place. A
    // header alone does not count.
    void wrote() { m_wrote = true; }

private:
    std::ostream* m_out;
    bool m_terminal;
    std::string m_path;
    bool m_header = true;
    bool m_made = false;
    bool m_wrote = false;
    // Declared before m_file because members are destroyed in reverse order: the stream must go
    // before its buffer.
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> m_buffer;
    std::unique_ptr<std::ostream> m_file;
};

std::string decimalText(double value)
{
    // %g drops trailing zeros, so 20.0 reads "20" and 12.5 stays "12.5".
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The rows of a read on the card's ports: one every interval on the tool's own clock, the speeds
// from the count change between two.
std::function<std::optional<Sample>()> portRows(ToolEnvironment& env, DirectCard& card,
                                                const ReadTyped& typed, const ReadPlan& checked)
{
    // Reading must not write: a plain read latches and reads, and the counts a machine made
    // since power-on stay. Programming is asked for.
    if (typed.init)
        InitCard(card.base(), checked.multiplier);
    // A card whose counters all hold FFFFFF reads like the empty bus; its flags do not.
    card.requireAnswer(ChannelSetOf(checked.channels));
    if (!typed.init) {
        if (const std::string hint = unprogrammedSimulationHint(); !hint.empty())
            env.err << "kx-enc8: " << hint << '\n';
    }
    // The card is held by reference, and the poller keeps this function, so the card must outlive
    // the row source.
    const auto timeOf = [&card](const CounterSample& s) { return card.timeMs(s.time); };
    // Shared, because a std::function may be copied and its copies must go on with the same
    // previous reading. 1000 lines at x4 make 4000 counts per revolution.
    auto poller =
        std::make_shared<Poller>(card.base(), checked.channels,
                                 checked.resolution * checked.multiplier, checked.moduli, timeOf);
    // This must come before the wall clock is worked out below, which uses the time of this
    // reading.
    poller->start();
    // The wall clock of a latch: the monotonic one moved by the difference of the two now.
    const double wallAtStartS =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
        (env.clockMs() - poller->startMs()) / 1000;
    // Moving a stored deadline on keeps the time spent on a row from adding up. With an interval
    // of 10 and a deadline of 1000 the next is 1010; if the clock already says 1037, the deadline
    // becomes 1037 and the following row is due at 1047.
    auto deadline = std::make_shared<double>(env.clockMs());
    return [&env, poller, deadline, wallAtStartS,
            interval = double(checked.interval)]() -> std::optional<Sample> {
        *deadline += interval;
        // Late (the machine was busy): carry on from now rather than catch up in a burst.
        if (const double now = env.clockMs(); now > *deadline)
            *deadline = now;
        env.sleepUntil(*deadline);
        // Asked after the sleep, since a stop may come during it; the empty result ends the loop
        // in runRead without another reading.
        if (env.stopRequested && env.stopRequested())
            return std::nullopt;
        // A copy, as take() returns the poller's own sample, which the next call overwrites.
        Sample sample = poller->take();
        // The wall time follows the latch: a sample at 2500 ms lies 2.5 s after the start. Changes
        // to the system clock during the read do not show in the rows.
        sample.wallS = wallAtStartS + sample.timeMs / 1000;
        return sample;
    };
}

// The rows of a read through the card service: one of its samples every interval, each with its
// seq, with the service's own counts and speeds.
std::function<std::optional<Sample>()> serviceRows(ToolEnvironment& env, ServiceCard& card,
                                                   const ReadTyped& typed, const ReadPlan& checked)
{
    // A whole number of the service's periods, or rows would repeat or skip its samples.
    const double periods = double(checked.interval) * card.rate() / 1000;
    // At 50 samples a second a period is 20 ms: an interval of 100 ms is 5 periods and passes, 30
    // ms is 1.5 and is refused, and 10 ms is less than one.
    if (periods < 1 || periods != std::floor(periods))
        throw UsageError("The card service samples " + decimalText(card.rate()) +
                         " times a second: the interval " +
                         "must be a whole number of its periods of " +
                         decimalText(1000 / card.rate()) + " ms, not " +
                         std::to_string(checked.interval) + " ms.");
    // Programming comes before the presence check and the watch, so the rows start from the card
    // as --init leaves it.
    if (typed.init)
        card.init(checked.multiplier);
    card.requireAnswer(ChannelSetOf(checked.channels));
    // The hooks lend the stream the tool's own messages, stop request and clock. sleepUntil takes
    // a point in time, so pause adds its milliseconds to the present one.
    WatchHooks hooks{
        .say =
            [&env](const std::string& line) {
                env.err << "kx-enc8: " << line << '\n' << std::flush;
            },
        .stopRequested = env.stopRequested,
        .pause = [&env](int ms) { env.sleepUntil(env.clockMs() + ms); },
    };
    // The check above leaves periods whole and at least 1, so the conversion loses nothing.
    std::shared_ptr<ReadingStream> stream = card.watch(std::uint64_t(periods), hooks);
    // Empty until the first reading sets it, and shared so that copies of the returned function
    // keep one time zero.
    auto startMs = std::make_shared<std::optional<double>>();
    // The plan is held by reference and must outlive the returned function; runRead's caller owns
    // it for the whole read.
    return [stream, startMs, &checked]() -> std::optional<Sample> {
        const std::optional<CardReading> reading = stream->next();
        if (!reading)
            return std::nullopt;
        // Times count from one interval before the first row, as on the ports.
        if (!*startMs)
            *startMs = reading->monoMs - double(checked.interval);
        // With an interval of 100 and a first reading at 5000 ms, the time zero is 4900 and the
        // first row says 100.
        Sample sample;
        sample.timeMs = reading->monoMs - **startMs;
        sample.wallS = reading->wallS;
        sample.seq = reading->seq;
        // Counts and speeds are looked up by channel number, while the sample lists them in the
        // order of the plan.
        for (int ch : checked.channels)
            sample.channels.push_back({ch, reading->counts[ch], reading->speeds[ch]});
        return sample;
    };
}

} // namespace

void declareReadOptions(CLI::App& command, CommandLine& line, ReadTyped& typed)
{
    line.list(command, "CH", typed.channelWords,
              std::string(ChannelListHelp) + " (or with --channels)", "", "@channels");
    // The stored text alone cannot tell whether the option was typed, so the callback records it.
    // It holds typed by reference, which must therefore last until the parsing is done.
    line.option(command, "-c,--channels", typed.channels,
                "channels to read: a list like 0,2,5 or 0-3,6", "LIST", "@channels")
        ->default_str(allChannelsList())
        ->each([&typed](const std::string&) { typed.channelsGiven = true; });
    line.option(command, "-i,--interval", typed.interval,
                "milliseconds between samples, at least 1", "MS", "")
        ->capture_default_str();
    // No default is shown because an empty text is what means no limit.
    line.option(command, "-n,--count", typed.count,
                "number of samples (default: until interrupted)", "N", "");
    line.option(command, "-r,--resolution", typed.resolution,
                "encoder lines per revolution, for the speed", "N", "")
        ->capture_default_str();
    line.option(command, "-m,--multiplier", typed.multiplier,
                "the quadrature multiplier the chips count with, for the speed: 1, 2 or 4; it "
                "cannot be read back, so 4 (CounterDemo's) is assumed unless given; with --init, "
                "the one programmed",
                "1|2|4", "1 2 4")
        ->capture_default_str();
    line.list(
        command, "-p,--preset", typed.presets,
        "the preset a channel counts to, as 'kx-enc8 preset CH HEX' wrote it, for the speed across "
        "its wrap from the preset to 0: CH=HEX such as 3=F9F, channels as a list; it cannot be "
        "read back, so a counter is taken to run through all 24 bits unless given; repeatable",
        "CH=HEX", "@channels");
    line.option(command, "-f,--format", typed.format,
                "output: table, csv or json (one object per line)", "table|csv|json",
                "table csv json")
        ->capture_default_str();
    line.flag(
        command, "--init", typed.init,
        "program the card first as 'kx-enc8 init' does: every counter starts at 0, and the index "
        "function is the initialisation's again (not with --no-init)");
    line.flag(command, "--no-init", typed.noInit, "read the counters as they stand (the default)");
    line.option(command, "-t,--time", typed.time,
                "each row's time, that of the latch: ms (milliseconds since the start, time_ms), "
                "epoch (seconds since the epoch) or iso (ISO 8601 in UTC)",
                "ms|epoch|iso", "ms epoch iso")
        ->capture_default_str();
    line.option(
        command, "-d,--duration", typed.duration,
        "seconds to read for (the rows of that many seconds; with --count, whichever ends first)",
        "S", "");
    line.option(
        command, "-o,--output", typed.output,
        "write the rows to FILE, each as it comes; a file that exists is refused unless --append",
        "FILE", "@files");
    line.flag(command, "--append", typed.append,
              "add the rows to the --output file (csv: its header only in an empty "
              "file)");
}

ReadPlan checkReadOptions(const ReadTyped& typed, bool throughService,
                          const std::set<std::string>& given)
{
    ReadPlan checked;
    if (!typed.channelWords.empty() && typed.channelsGiven)
        throw UsageError("Give read's channels once: as words or with --channels, not both.");
    if (typed.init && typed.noInit)
        throw UsageError("--init and --no-init say opposite things: give one of them.");
    // At most one of the two ways is in use after the check above; with neither, all channels are
    // read.
    checked.channels =
        parseChannelList(typed.channelsGiven          ? typed.channels
                         : typed.channelWords.empty() ? allChannelsList()
                                                      : channelListOfWords(typed.channelWords));
    checked.interval =
        parseDecimal(typed.interval, MinReadIntervalMs, MaxReadIntervalMs, "The interval (ms)");
    // A typed count starts at 1, which leaves 0 free to mean no limit in runRead.
    checked.count =
        typed.count.empty() ? 0 : parseDecimal(typed.count, 1, INT64_MAX / 2, "The count");
    checked.resolution = parseDecimal(typed.resolution, 1, MaxResolution, "The resolution");
    checked.multiplier = parseMultiplier(typed.multiplier);
    checkPresets(typed, checked);
    if (typed.time == "ms")
        checked.time = TimeFormat::Ms;
    else if (typed.time == "epoch")
        checked.time = TimeFormat::Epoch;
    else if (typed.time == "iso")
        checked.time = TimeFormat::Iso;
    else
        throw UsageError("The time is given as ms, epoch or iso, not '" + typed.time + "'.");
    if (!typed.duration.empty()) {
        // 366 days are 31,622,400,000 ms, more than 32 bits hold, so this must stay a 64-bit
        // value.
        checked.durationMs =
            parseDecimal(typed.duration, 1, 366 * 86'400, "The duration (s)") * 1000;
        // This also protects the row limit in runRead: a shorter duration would divide to 0 rows,
        // and 0 means no limit there.
        if (checked.durationMs < checked.interval)
            throw UsageError("The duration " + typed.duration +
                             " s is shorter than the interval of " + typed.interval +
                             " ms: no row would be read.");
    }
    if (typed.append && typed.output.empty())
        throw UsageError("--append adds to the file --output names: give --output FILE too.");
    // An early refusal, before the card is touched; RowTarget's exclusive open decides in the end.
    if (!typed.output.empty() && !typed.append && access(typed.output.c_str(), F_OK) == 0)
        throw UsageError(existingFileRefusal(typed.output));
    if (throughService) {
        // The set of typed option names is needed because resolution and multiplier hold defaults,
        // so their values do not tell whether they were given.
        for (const char* kept : {"--resolution", "--multiplier", "--preset"}) {
            if (given.count(kept))
                throw UsageError(
                    std::string(
                        "On the card service read prints the service's own speeds, from the "
                        "resolution, multiplier and preset it keeps per channel: leave out ") +
                    kept + ".");
        }
    }
    // Asking for a writer on a throwaway stream leaves the list of formats to makeSampleWriter: no
    // writer means an unknown format.
    std::ostringstream none;
    if (!makeSampleWriter(typed.format, none, false))
        throw UsageError("The format must be table, csv or json, not '" + typed.format + "'.");
    return checked;
}

int runRead(ToolEnvironment& env, CardAccess& card, const ReadTyped& typed, const ReadPlan& checked)
{
    // Opened before the card is used, so a file that cannot be written fails the read before
    // --init changes any counter. Being declared first, it also outlives the writer that uses its
    // stream.
    RowTarget target(env, typed);
    // A null result is taken to mean a DirectCard, and the static_cast below does not check it:
    // another kind of CardAccess must not be passed here.
    auto* service = dynamic_cast<ServiceCard*>(&card);
    const RowStyle style{
        .time = checked.time, .seq = service != nullptr, .header = target.header()};
    auto writer = makeSampleWriter(typed.format, target.out(), target.terminal(), style);
    const auto next = service ? serviceRows(env, *service, typed, checked)
                              : portRows(env, static_cast<DirectCard&>(card), typed, checked);
    // Begun only once the row source is ready, so when the card or the service refuses, no output
    // has been started.
    writer->begin(checked.channels);
    std::int64_t limit = checked.count;
    if (checked.durationMs > 0) {
        const std::int64_t rows = checked.durationMs / checked.interval;
        // The smaller limit wins: 10 s at 500 ms is 20 rows, and with a count of 5 it is 5.
        limit = limit == 0 ? rows : std::min(limit, rows);
    }
    for (std::int64_t taken = 0; limit == 0 || taken < limit; ++taken) {
        const std::optional<Sample> sample = next();
        if (!sample)
            break;
        writer->write(*sample);
        // Marked before the stream is tested, so the file is kept once a row was attempted, even
        // if that write failed.
        target.wrote();
        // Tested after each row, so a stream that has failed ends the read with an error instead
        // of running on.
        if (!target.out())
            throw RunError(typed.output.empty() ? "cannot write the output"
                                                : "cannot write " + typed.output);
        // Asked again after the row, so a stop that came during the write does not wait for
        // another interval.
        if (env.stopRequested && env.stopRequested())
            break;
    }
    // A stop request and an ended source also finish with 0; failures leave as exceptions.
    return 0;
}
