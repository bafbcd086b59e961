#include "Tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <set>
#include <array>
#include <cstdio>
#include <optional>
#include <regex>
#include <sstream>
#include <utility>
#include <vector>

#include "Arguments.h"
#include "CheckCommand.h"
#include "CommandLine.h"
#include "DirectCard.h"
#include "IndexCommand.h"
#include "ServiceCard.h"
#include "CounterChips.h"
#include "KxEnc8Version.h"
#include "Poller.h"
#include "ProbeCommand.h"
#include "SampleWriter.h"
#include "SimCommand.h"

namespace {

// What the user typed, as text: every value is checked before any port is touched, so a refusal
// always names the value and what is allowed.
struct Typed
{
    std::string base = hexText(kxenc8::DefaultBase);
    std::string multiplier = "4";
    std::vector<std::string> channelWords; // channel lists given as words
    std::string channels;                  // read --channels, the same list
    bool channelsGiven = false;
    std::string interval = "100";
    std::string count;
    std::string resolution = "1000";
    std::string format = "table";
    std::vector<std::string> presets; // read --preset CH=HEX
    bool init = false;
    bool noInit = false; // the default since read stopped programming the card; still accepted
    std::string channel; // preset's channels, a list in one word before its value
    std::string value;
    SimTyped sim;
    CheckTyped check;
    ProbeTyped probe;
    IndexTyped index;
    std::string time = "ms";     // read --time
    std::string duration;        // read --duration, seconds
    std::string output;          // read --output FILE
    bool append = false;
    bool version = false;
    std::optional<std::string> service; // --service[=PATH] or KX_ENC8_SERVICE; empty text: the default socket
    std::string servicePath;
    std::set<std::string> given;        // the command's options given on the command line, as "--name"
};

// The same, checked: what a command works with.
struct Checked
{
    std::uint16_t base = kxenc8::DefaultBase;
    std::vector<int> channels;
    int multiplier = 4;
    std::uint32_t value = 0;
    std::int64_t interval = 0;
    std::int64_t count = 0; // 0: until interrupted
    std::int64_t durationMs = 0; // 0: no end by time
    TimeFormat time = TimeFormat::Ms;
    std::int64_t resolution = 0;
    Poller::Moduli moduli{};
    ProbePlan probe;
    IndexPlan index;
    CheckPlan check;
};

// One command of the tool. Its options are declared on its own part of the command line; `check`
// reads what it was given (a UsageError refuses it); on the card, the base is checked between the
// two; `run` gives the exit status.
struct Command
{
    const char* name;
    const char* help;
    bool onCard; // takes --base
    void (*declare)(CLI::App& command, CommandLine& line, Typed& typed);
    void (*check)(const Typed& typed, Checked& checked);
    int (*run)(ToolEnvironment& env, CardAccess& card, const Typed& typed, const Checked& checked);
};

const char* const channelsHelp = ChannelListHelp;

std::string joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& word : words)
        out += (out.empty() ? "" : ",") + word;
    return out;
}

std::string hex(unsigned value, int width)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", width, value);
    return text;
}

void declareMultiplier(CLI::App& command, CommandLine& line, Typed& typed, const std::string& help)
{
    line.option(command, "-m,--multiplier", typed.multiplier, help, "1|2|4", "1 2 4")->capture_default_str();
}

void declareChannelWords(CLI::App& command, CommandLine& line, Typed& typed)
{
    line.list(command, "CH", typed.channelWords, channelsHelp, "", "@channels")->required();
}

void checkChannelWords(const Typed& typed, Checked& checked)
{
    checked.channels = parseChannelList(joined(typed.channelWords));
}

// init

void declareInit(CLI::App& command, CommandLine& line, Typed& typed)
{
    declareMultiplier(command, line, typed, "quadrature multiplier: 1, 2 or 4");
}

void checkInit(const Typed& typed, Checked& checked)
{
    checked.multiplier = parseMultiplier(typed.multiplier);
}

int runInit(ToolEnvironment&, CardAccess& card, const Typed&, const Checked& checked)
{
    card.init(checked.multiplier);
    return 0;
}

// read

void declareRead(CLI::App& command, CommandLine& line, Typed& typed)
{
    line.list(command, "CH", typed.channelWords, std::string(channelsHelp) + " (or with --channels)", "", "@channels");
    line.option(command, "-c,--channels", typed.channels, "channels to read: a list like 0,2,5 or 0-3,6", "LIST",
                "@channels")
        ->default_str("0-7")
        ->each([&typed](const std::string&) { typed.channelsGiven = true; });
    line.option(command, "-i,--interval", typed.interval, "milliseconds between samples, at least 1", "MS", "")
        ->capture_default_str();
    line.option(command, "-n,--count", typed.count, "number of samples (default: until interrupted)", "N", "");
    line.option(command, "-r,--resolution", typed.resolution, "encoder lines per revolution, for the speed", "N", "")
        ->capture_default_str();
    declareMultiplier(command, line, typed,
                      "the quadrature multiplier the chips count with, for the speed: 1, 2 or 4; it cannot be read "
                      "back, so 4 (CounterDemo's) is assumed unless given; with --init, the one programmed");
    line.list(command, "-p,--preset", typed.presets,
              "the preset a channel counts to, as 'kx-enc8 preset CH HEX' wrote it, for the speed across its "
              "wrap from the preset to 0: CH=HEX such as 3=F9F, channels as a list; it cannot be read back, so "
              "a counter is taken to run through all 24 bits unless given; repeatable",
              "CH=HEX", "@channels");
    line.option(command, "-f,--format", typed.format, "output: table, csv or json (one object per line)",
                "table|csv|json", "table csv json")
        ->capture_default_str();
    line.flag(command, "--init", typed.init,
              "program the card first as 'kx-enc8 init' does: every counter starts at 0, and the index "
              "function is the initialisation's again (not with --no-init)");
    line.flag(command, "--no-init", typed.noInit, "read the counters as they stand (the default)");
    line.option(command, "-t,--time", typed.time,
                "each row's time, that of the latch: ms (milliseconds since the start, time_ms), epoch (seconds "
                "since the epoch) or iso (ISO 8601 in UTC)",
                "ms|epoch|iso", "ms epoch iso")
        ->capture_default_str();
    line.option(command, "-d,--duration", typed.duration,
                "seconds to read for (the rows of that many seconds; with --count, whichever ends first)", "S", "");
    line.option(command, "-o,--output", typed.output,
                "write the rows to FILE, each as it comes; a file that exists is refused unless --append", "FILE",
                "@files");
    line.flag(command, "--append", typed.append, "add the rows to the --output file (csv: its header only in an empty "
                                                 "file)");
}

std::string existingFileRefusal(const std::string& path)
{
    return "The file " + path + " exists: give --append to add the rows to it, or another file.";
}

void checkPresets(const Typed& typed, Checked& checked)
{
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
            checked.moduli[ch] = n + 1;
        }
    }
}

void checkRead(const Typed& typed, Checked& checked)
{
    if (!typed.channelWords.empty() && typed.channelsGiven)
        throw UsageError("Give read's channels once: as words or with --channels, not both.");
    if (typed.init && typed.noInit)
        throw UsageError("--init and --no-init say opposite things: give one of them.");
    const std::string all = "0-" + std::to_string(kxenc8::Channels - 1);
    checked.channels = parseChannelList(typed.channelsGiven       ? typed.channels
                                        : typed.channelWords.empty() ? all
                                                                     : joined(typed.channelWords));
    checked.interval = parseDecimal(typed.interval, MinReadIntervalMs, MaxReadIntervalMs, "The interval (ms)");
    checked.count = typed.count.empty() ? 0 : parseDecimal(typed.count, 1, INT64_MAX / 2, "The count");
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
        checked.durationMs = parseDecimal(typed.duration, 1, 366 * 86'400, "The duration (s)") * 1000;
        if (checked.durationMs < checked.interval)
            throw UsageError("The duration " + typed.duration + " s is shorter than the interval of " + typed.interval +
                             " ms: no row would be read.");
    }
    if (typed.append && typed.output.empty())
        throw UsageError("--append adds to the file --output names: give --output FILE too.");
    if (!typed.output.empty() && !typed.append && access(typed.output.c_str(), F_OK) == 0)
        throw UsageError(existingFileRefusal(typed.output));
    if (typed.service) {
        for (const char* kept : {"--resolution", "--multiplier", "--preset"}) {
            if (typed.given.count(kept))
                throw UsageError(std::string("On the card service read prints the service's own speeds, from the "
                                             "resolution, multiplier and preset it keeps per channel: leave out ") +
                                 kept + ".");
        }
    }
    std::ostringstream none;
    if (!makeSampleWriter(typed.format, none, false))
        throw UsageError("The format must be table, csv or json, not '" + typed.format + "'.");
}

// Where a read's rows go: standard output, or a file of their own. A file is made afresh (one
// that exists is refused, as a log must not be overwritten) or, with --append, added to.
class RowTarget
{
public:
    RowTarget(ToolEnvironment& env, const Typed& typed) : out_(&env.out), terminal_(env.outIsTerminal)
    {
        if (typed.output.empty())
            return;
        path_ = typed.output;
        // No link is followed: the tool may run with the card's ports granted, and a log is never
        // written through a name someone else pointed elsewhere.
        const int fd = ::open(path_.c_str(),
                              O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (typed.append ? O_APPEND : O_EXCL), 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                throw UsageError(existingFileRefusal(path_));
            throw RunError("cannot write " + path_ + ": " + std::strerror(errno));
        }
        struct stat st{};
        header_ = fstat(fd, &st) != 0 || st.st_size == 0;
        made_ = !typed.append;
        buffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::out | std::ios::app);
        file_ = std::make_unique<std::ostream>(buffer_.get());
        out_ = file_.get();
        terminal_ = false;
    }
    ~RowTarget()
    {
        // A file made for rows that never came (no card, the service refused) is not left behind.
        if (made_ && !wrote_) {
            file_.reset();
            buffer_.reset();
            ::unlink(path_.c_str());
        }
    }
    RowTarget(const RowTarget&) = delete;
    RowTarget& operator=(const RowTarget&) = delete;

    std::ostream& out() { return *out_; }
    bool terminal() const { return terminal_; }
    bool header() const { return header_; } // a csv header is wanted: the file holds nothing yet
    void wrote() { wrote_ = true; }

private:
    std::ostream* out_;
    bool terminal_;
    std::string path_;
    bool header_ = true;
    bool made_ = false;
    bool wrote_ = false;
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer_;
    std::unique_ptr<std::ostream> file_;
};

std::string decimalText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The rows of a read on the card's ports: one every interval on the tool's own clock, the speeds
// from the count change between two.
std::function<std::optional<Sample>()> portRows(ToolEnvironment& env, DirectCard& card, const Typed& typed,
                                                const Checked& checked)
{
    // Reading must not write: a plain read latches and reads, and the counts a machine made
    // since power-on stay. Programming is asked for.
    if (typed.init)
        InitCard(card.base(), checked.multiplier);
    // A card whose counters all hold FFFFFF reads like the empty bus; its flags do not.
    card.requireAnswer(setOf(checked.channels));
    if (!typed.init) {
        if (const std::string hint = unprogrammedSimulationHint(); !hint.empty())
            env.err << "kx-enc8: " << hint << '\n';
    }
    const auto timeOf = [&env](const CounterSample& s) { return env.timeMs ? env.timeMs(s.time) : env.clockMs(); };
    auto poller = std::make_shared<Poller>(card.base(), checked.channels, checked.resolution * checked.multiplier,
                                           checked.moduli, timeOf);
    poller->start();
    // The wall clock of a latch: the monotonic one moved by the difference of the two now.
    const double wallAtStartS =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
        (env.clockMs() - poller->startMs()) / 1000;
    auto deadline = std::make_shared<double>(env.clockMs());
    return [&env, poller, deadline, wallAtStartS, interval = double(checked.interval)]() -> std::optional<Sample> {
        *deadline += interval;
        // Late (the machine was busy): carry on from now rather than catch up in a burst.
        if (const double now = env.clockMs(); now > *deadline)
            *deadline = now;
        env.sleepUntil(*deadline);
        if (env.stopRequested && env.stopRequested())
            return std::nullopt;
        Sample sample = poller->take();
        sample.wallS = wallAtStartS + sample.timeMs / 1000;
        return sample;
    };
}

// The rows of a read through the card service: one of its samples every interval, each with its
// seq, with the service's own counts and speeds.
std::function<std::optional<Sample>()> serviceRows(ToolEnvironment& env, ServiceCard& card, const Typed& typed,
                                                   const Checked& checked)
{
    // A whole number of the service's periods, or rows would repeat or skip its samples.
    const double periods = double(checked.interval) * card.rate() / 1000;
    if (periods < 1 || periods != std::floor(periods))
        throw UsageError("The card service samples " + decimalText(card.rate()) + " times a second: the interval " +
                         "must be a whole number of its periods of " + decimalText(1000 / card.rate()) + " ms, not " +
                         std::to_string(checked.interval) + " ms.");
    if (typed.init)
        card.init(checked.multiplier);
    card.requireAnswer(setOf(checked.channels));
    WatchHooks hooks{
        .say = [&env](const std::string& line) { env.err << "kx-enc8: " << line << '\n' << std::flush; },
        .stopRequested = env.stopRequested,
        .pause = [&env](int ms) { env.sleepUntil(env.clockMs() + ms); },
    };
    std::shared_ptr<ReadingStream> stream = card.watch(std::uint64_t(periods), hooks);
    auto startMs = std::make_shared<std::optional<double>>();
    return [stream, startMs, &checked]() -> std::optional<Sample> {
        const std::optional<CardReading> reading = stream->next();
        if (!reading)
            return std::nullopt;
        // Times count from one interval before the first row, as on the ports.
        if (!*startMs)
            *startMs = reading->monoMs - double(checked.interval);
        Sample sample;
        sample.timeMs = reading->monoMs - **startMs;
        sample.wallS = reading->wallS;
        sample.seq = reading->seq;
        for (int ch : checked.channels)
            sample.channels.push_back({ch, reading->counts[ch], reading->speeds[ch]});
        return sample;
    };
}

int runRead(ToolEnvironment& env, CardAccess& card, const Typed& typed, const Checked& checked)
{
    RowTarget target(env, typed);
    auto* service = dynamic_cast<ServiceCard*>(&card);
    const RowStyle style{.time = checked.time, .seq = service != nullptr, .header = target.header()};
    auto writer = makeSampleWriter(typed.format, target.out(), target.terminal(), style);
    const auto next = service ? serviceRows(env, *service, typed, checked)
                              : portRows(env, static_cast<DirectCard&>(card), typed, checked);
    writer->begin(checked.channels);
    std::int64_t limit = checked.count;
    if (checked.durationMs > 0) {
        const std::int64_t rows = checked.durationMs / checked.interval;
        limit = limit == 0 ? rows : std::min(limit, rows);
    }
    for (std::int64_t taken = 0; limit == 0 || taken < limit; ++taken) {
        const std::optional<Sample> sample = next();
        if (!sample)
            break;
        writer->write(*sample);
        target.wrote();
        if (!target.out())
            throw RunError(typed.output.empty() ? "cannot write the output" : "cannot write " + typed.output);
        if (env.stopRequested && env.stopRequested())
            break;
    }
    return 0;
}

// reset

int runReset(ToolEnvironment&, CardAccess& card, const Typed&, const Checked& checked)
{
    card.reset(checked.channels);
    return 0;
}

// preset

void declarePreset(CLI::App& command, CommandLine& line, Typed& typed)
{
    line.option(command, "CH", typed.channel, channelsHelp, "", "@channels")->required();
    line.option(command, "VALUE", typed.value, "24-bit value, hexadecimal (0 to FFFFFF)", "", "")->required();
}

void checkPreset(const Typed& typed, Checked& checked)
{
    checked.channels = parseChannelList(typed.channel);
    checked.value = parseHex(typed.value, MaxPreset, "The preset value");
}

int runPreset(ToolEnvironment&, CardAccess& card, const Typed&, const Checked& checked)
{
    card.preset(checked.channels, checked.value);
    return 0;
}

// flags

int runFlags(ToolEnvironment& env, CardAccess& card, const Typed&, const Checked& checked)
{
    struct Bit {
        std::uint8_t mask;
        const char* name;
        const char* meaning;
    };
    static const Bit bits[] = {
        {FlagBorrowToggle, "BT", "borrow toggle"}, {FlagCarryToggle, "CT", "carry toggle"},
        {FlagCompareToggle, "CPT", "compare toggle"}, {FlagSign, "S", "sign"},
        {FlagError, "E", "error (input noise)"}, {FlagUpDown, "U/D", "counting up"},
        {FlagIndex, "IDX", "index active"},
    };
    card.requireAnswer(setOf(checked.channels));
    const std::vector<std::uint8_t> all = card.flags(checked.channels);
    for (std::size_t i = 0; i < checked.channels.size(); ++i) {
        const int ch = checked.channels[i];
        const std::uint8_t flags = all[i];
        env.out << "channel " << ch << " flags " << hex(flags, 2) << '\n';
        for (const Bit& bit : bits) {
            char line[64];
            std::snprintf(line, sizeof line, "  %-4s %d  %s", bit.name, (flags & bit.mask) ? 1 : 0, bit.meaning);
            env.out << line << '\n';
        }
    }
    return 0;
}

// mode

void declareMode(CLI::App& command, CommandLine& line, Typed& typed)
{
    declareChannelWords(command, line, typed);
    line.option(command, "-m,--multiplier", typed.multiplier, "quadrature multiplier: 1, 2 or 4 (required)", "1|2|4",
                "1 2 4")->required();
}

void checkMode(const Typed& typed, Checked& checked)
{
    checkChannelWords(typed, checked);
    checked.multiplier = parseMultiplier(typed.multiplier);
}

int runMode(ToolEnvironment& env, CardAccess& card, const Typed&, const Checked& checked)
{
    // The command reaches both axes of a chip: say which two channels changed, as the other one
    // changed too.
    card.mode(checked.channels, checked.multiplier);
    std::array<bool, kxenc8::Chips> said{};
    for (int ch : checked.channels) {
        if (!std::exchange(said[kxenc8::chipOf(ch)], true))
            env.out << "channels " << std::min(ch, kxenc8::partnerOf(ch)) << " and "
                    << std::max(ch, kxenc8::partnerOf(ch)) << " now count x" << checked.multiplier << '\n';
    }
    return 0;
}

// probe

void declareProbe(CLI::App& command, CommandLine& line, Typed& typed) { declareProbeOptions(command, line, typed.probe); }

void checkProbe(const Typed& typed, Checked& checked) { checked.probe = checkProbeOptions(typed.probe); }

int runProbeCommand(ToolEnvironment& env, CardAccess& card, const Typed&, const Checked& checked)
{
    return runProbe(env, card, checked.base, checked.probe);
}

// index

void declareIndex(CLI::App& command, CommandLine& line, Typed& typed) { declareIndexOptions(command, line, typed.index); }

void checkIndex(const Typed& typed, Checked& checked) { checked.index = checkIndexOptions(typed.index); }

int runIndexCommand(ToolEnvironment& env, CardAccess& card, const Typed&, const Checked& checked)
{
    return runIndex(env, card, checked.index);
}

// check

void declareCheck(CLI::App& command, CommandLine& line, Typed& typed) { declareCheckOptions(command, line, typed.check); }

void checkCheck(const Typed& typed, Checked& checked) { checked.check = checkCheckOptions(typed.check); }

int runCheckCommand(ToolEnvironment& env, CardAccess& card, const Typed&, const Checked& checked)
{
    card.requireAnswer(checked.check.settings.channels);
    return runCheck(env, card, checked.base, checked.check);
}

// sim

void declareSim(CLI::App& command, CommandLine& line, Typed& typed) { declareSimOptions(command, line, typed.sim); }

int runSimCommand(ToolEnvironment& env, CardAccess&, const Typed& typed, const Checked&)
{
    return runSim(env, typed.sim);
}

const Command commands[] = {
    {"init",
     "Program the four counter chips as CounterDemo's Init does; counters start at 0, and each index pulse "
     "loads the counter from its all-ones preset again (the initialisation's index function).",
     true, declareInit, checkInit, runInit},
    {"probe",
     "Test whether a card answers at the base: each chip's own round trip of two patterns through its preset and "
     "counter. Probing reprograms the card: it is left as 'kx-enc8 init' leaves it (counters 0, the "
     "initialisation's index function).",
     true, declareProbe, checkProbe, runProbeCommand},
    {"check",
     "Watch the encoders while you turn the shafts, and say per channel whether it moved, which ways, how fast, "
     "whether noise got through the input filter, and what its index pulses show. Changes nothing on the card "
     "but the input-noise flag E, which it clears at the start.",
     true, declareCheck, checkCheck, runCheckCommand},
    {"read",
     "Latch and read the counters (nothing else is written) and print counts and speeds, until the count is "
     "reached or Ctrl+C.",
     true, declareRead, checkRead, runRead},
    {"reset", "Reset the counters of the given channels to 0.", true, declareChannelWords, checkChannelWords,
     runReset},
    {"preset",
     "Load the preset register (the N of modulo-N) of the given channels; it is also what an index pulse loads, "
     "so this changes what the index does after 'kx-enc8 index CH load' or 'home'.",
     true, declarePreset, checkPreset, runPreset},
    {"index",
     "Set what an index pulse does on the given channels: off, load (from the preset) or home (the count becomes "
     "the position within the revolution, one count early). After 'kx-enc8 mode' with another multiplier give "
     "'index CH home' again; 'kx-enc8 preset' changes what the index loads; init, probe and a read that "
     "programs the card first bring back the initialisation's index function.",
     true, declareIndex, checkIndex, runIndexCommand},
    {"flags", "Print the flag register of the given channels and each named bit.", true, declareChannelWords,
     checkChannelWords, runFlags},
    {"mode",
     "Set the quadrature multiplier of the given channels' chips (both channels of each). The index function and "
     "the preset stay: after homing, give 'kx-enc8 index CH home' again with the new multiplier.",
     true, declareMode, checkMode, runMode},
    {"sim", "Show or set the simulated card's encoders, or power it off (simulated card only).", false, declareSim,
     nullptr, runSimCommand},
};

std::string commandNames()
{
    std::string out;
    for (std::size_t i = 0; i < std::size(commands); ++i)
        out += std::string(i == 0 ? "" : i + 1 == std::size(commands) ? " and " : ", ") + commands[i].name;
    return out;
}

const Command* findCommand(const std::string& name)
{
    for (const Command& command : commands) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

// The tool's command line: the table's commands, each with --base where it works on the card,
// and the tool's own options.
void declareAll(CLI::App& app, CommandLine& line, Typed& typed)
{
    CommandLine::useToolFormatter(app);
    app.footer("Addresses and values are hexadecimal, channels 0 to 7. Exit status: 0 done, 1 failed, "
               "2 command line refused (no port touched). See kx-enc8(1).\n");
    app.require_subcommand(0, 1);
    app.allow_extras();
    app.add_flag("--version", typed.version, "Print the version and exit");
    line.option(app, "--service", typed.servicePath,
                "Work through the card service kx-enc8d at PATH (also from KX_ENC8_SERVICE); without PATH, the "
                "user's own service's socket if there is one, else the system's, for the card's base",
                "[=PATH]", "@files")
        ->expected(0, 1);
    for (const Command& command : commands) {
        CLI::App* sub = app.add_subcommand(command.name, command.help);
        sub->allow_extras();
        if (command.onCard)
            line.option(*sub, "-b,--base", typed.base, "the card's base address, hexadecimal (also from KX_ENC8_BASE)",
                        "HEX", "@bases")
                ->envname("KX_ENC8_BASE")
                ->capture_default_str();
        command.declare(*sub, line, typed);
    }
}

// The words the parser left over: an unknown option or a word too many, named in one sentence.
void refuseLeftOver(const CLI::App& app, const std::string& command)
{
    const std::vector<std::string> left = app.remaining();
    if (left.empty())
        return;
    const std::string who = command.empty() ? "kx-enc8" : "the " + command + " command";
    const std::string help = "; see 'kx-enc8" + (command.empty() ? "" : " " + command) + " --help'.";
    const auto option = std::find_if(left.begin(), left.end(), [](const std::string& w) { return w[0] == '-'; });
    if (option == left.end())
        throw UsageError("'" + left.front() + "' is one word too many for " + who + help);
    const std::string typed = option->substr(0, option->find('='));
    const std::string close = closestOption(app, typed);
    throw UsageError(who + " has no option '" + typed + "'" + (close.empty() ? help : "; did you mean " + close + "?"));
}

// Reads the whole command line: the command to run, or none when the tool's own option (help,
// version) was all there was to do.
const Command* parseCommandLine(CLI::App& app, int argc, const char* const* argv, Typed& typed)
{
    if (argc > 1 && argv[1][0] != '-' && !findCommand(argv[1]))
        throw UsageError(std::string("'") + argv[1] + "' is not a command of kx-enc8; its commands are " +
                         commandNames() + ".");
    app.parse(argc, argv);
    refuseLeftOver(app, "");
    if (app.count("--service") > 0)
        typed.service = typed.servicePath;
    for (const CLI::App* sub : app.get_subcommands()) {
        refuseLeftOver(*sub, sub->get_name());
        for (const CLI::Option* opt : sub->get_options()) {
            if (opt->count() > 0) {
                for (const std::string& name : opt->get_lnames())
                    typed.given.insert("--" + name);
            }
        }
        return findCommand(sub->get_name());
    }
    return nullptr;
}

// The parser's sentences, where its own wording is unclear, in the tool's.
std::string parserWords(const std::string& what)
{
    static const std::regex missing("(\\S+): 1 required (\\S+) missing");
    std::smatch m;
    if (std::regex_match(what, m, missing))
        return m[1].str() + " needs a value: " + m[2].str();
    return what;
}

int runParsed(ToolEnvironment& env, const Command& command, Typed& typed)
{
    if (!typed.service) {
        if (const char* path = std::getenv("KX_ENC8_SERVICE"); path && path[0])
            typed.service = path;
    }
    if (typed.service && !command.onCard)
        throw UsageError(std::string("'") + command.name + "' works on the simulated card itself, not through the "
                         "card service: run it without --service and KX_ENC8_SERVICE.");
    Checked checked;
    if (command.onCard)
        checked.base = parseBase(typed.base);
    if (command.check)
        command.check(typed, checked);
    if (typed.service) {
        // Through the service no port is the tool's own: the service's socket decides who may.
        ServiceCard card(typed.service->empty() ? defaultServiceSocket(checked.base) : *typed.service);
        return command.run(env, card, typed, checked);
    }
    // Everything the user typed is taken: now the ports, once, for the base the command uses.
    if (command.onCard && env.checkBase) {
        if (const std::string why = env.checkBase(checked.base); !why.empty())
            throw RunError(why);
    }
    DirectCard card(checked.base, [&env](std::chrono::steady_clock::time_point t) {
        return env.timeMs ? env.timeMs(t) : env.clockMs();
    });
    return command.run(env, card, typed, checked);
}

int runTool(ToolEnvironment& env, Typed& typed, const Command* command)
{
    if (command)
        return runParsed(env, *command, typed);
    if (typed.version) {
        env.out << "kx-enc8 " << KXENC8_VERSION << '\n';
        return 0;
    }
    throw UsageError("A command is required: " + commandNames() + "; see 'kx-enc8 --help'.");
}

} // namespace

int RunTool(int argc, const char* const* argv, ToolEnvironment& env)
{
    CLI::App app{"Programs and reads the eight quadrature counters of a KX-ENC8 card.", "kx-enc8"};
    CommandLine line;
    Typed typed;
    declareAll(app, line, typed);
    int status = 0;
    try {
        // Not in the help: what the build installs as the shell's completion.
        if (argc == 3 && std::string(argv[1]) == "--completion" && std::string(argv[2]) == "bash") {
            env.out << line.bashCompletion(app) << std::flush;
            return env.out ? 0 : 1;
        }
        const Command* command = parseCommandLine(app, argc, argv, typed);
        status = runTool(env, typed, command);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, env.out, env.err);
    } catch (const CLI::ParseError& e) {
        const auto parsed = app.get_subcommands();
        const std::string who = parsed.empty() ? "kx-enc8" : "kx-enc8 " + parsed.front()->get_name();
        env.err << "kx-enc8: " << parserWords(e.what()) << "; see '" << who << " --help'.\n";
        return 2;
    } catch (const UsageError& e) {
        env.err << "kx-enc8: " << e.what() << '\n';
        return 2;
    } catch (const RunError& e) {
        env.err << "kx-enc8: " << e.what() << '\n';
        return 1;
    } catch (const CardBusyError& e) {
        env.err << "kx-enc8: " << e.what() << '\n';
        return 1;
    }
    env.out << std::flush;
    return status != 0 ? status : env.out ? 0 : 1;
}

std::vector<std::string> ToolOptionsWithoutCompletion()
{
    CLI::App app;
    CommandLine line;
    Typed typed;
    declareAll(app, line, typed);
    return line.undeclared(app);
}
