/*
 * Parses the kx-enc8 command line and runs the one subcommand it names. CLI11 stores what was
 * typed as text in Typed or SimTyped; the branch for the parsed subcommand then checks its values,
 * and a branch that drives the card calls checkBase before the first counter function. Failures
 * travel as exceptions to the end of RunTool, where UsageError becomes status 2 and RunError
 * status 1. For read, a Poller takes the samples at times kept by the environment's clock and a
 * SampleWriter prints them.
 */
#include "Tool.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "Arguments.h"
#include "CounterChips.h"
#include "Poller.h"
#include "SampleWriter.h"
#include "SimCommand.h"

namespace {

// A failure while running (not the command line's fault): exit status 1.
class RunError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What the user typed, as text: every value is checked by Arguments before any port is touched,
// so a refusal always names the value and what is allowed.
struct Typed
{
    std::string base = hexText(kxenc8::DefaultBase);
    // Shared by init, read and mode; mode requires the option, so this default serves only the
    // other two.
    std::string multiplier = "4";
    std::string channels = "0-" + std::to_string(kxenc8::Channels - 1);
    std::string interval = "100";
    // Empty means no limit: read goes on until it is stopped.
    std::string count;
    std::string resolution = "1000";
    std::string format = "table";
    bool init = false;
    bool noInit = false; // the default since read stopped programming the card; still accepted
    // Filled by reset, which takes several channels; preset, flags and mode use the single channel
    // below.
    std::vector<std::string> channelList;
    std::string channel;
    std::string value;
};

// The option wins over KX_ENC8_BASE, and the variable over the default. The subcommands can share
// one field because only one of them is run.
void addBase(CLI::App* command, Typed& typed)
{
    command->add_option("-b,--base", typed.base, "the card's base address, hexadecimal")
        ->envname("KX_ENC8_BASE")
        ->type_name("HEX")
        ->capture_default_str();
}

// Turns the environment's refusal into a RunError, so it ends with status 1. Call it after the
// typed values are parsed and before the first port access.
void checkBase(ToolEnvironment& env, std::uint16_t base)
{
    if (!env.checkBase)
        return;
    const std::string why = env.checkBase(base);
    if (!why.empty())
        throw RunError(why);
}

// The width is a minimum filled up with zeros: hex(5, 2) gives 0x05.
std::string hex(unsigned value, int width)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", width, value);
    return text;
}

void runRead(ToolEnvironment& env, const Typed& typed)
{
    const std::uint16_t base = parseBase(typed.base);
    const std::vector<int> channels = parseChannelList(typed.channels);
    const std::int64_t interval = parseDecimal(typed.interval, 1, 86'400'000, "The interval (ms)");
    // 0 stands for no limit and cannot be typed, as the range starts at 1.
    const std::int64_t count = typed.count.empty() ? 0 : parseDecimal(typed.count, 1, INT64_MAX / 2, "The count");
    const std::int64_t resolution = parseDecimal(typed.resolution, 1, 1'000'000'000, "The resolution");
    const int multiplier = parseMultiplier(typed.multiplier);
    // Made before any port is touched, so an unknown format is refused while the card is still as
    // it was.
    auto writer = makeSampleWriter(typed.format, env.out, env.outIsTerminal);
    if (!writer)
        throw UsageError("The format must be table, csv or json, not '" + typed.format + "'.");
    checkBase(env, base);

    // Reading must not write: a plain read latches and reads, and the counts a machine made
    // since power-on stay. Programming is asked for.
    if (typed.init)
        InitCard(base, multiplier);
    else if (const std::string hint = unprogrammedSimulationHint(); !hint.empty())
        env.err << "kx-enc8: " << hint << '\n';
    // Counts per revolution: 1000 lines at x4 make 4000. The product is 64 bits wide because the
    // largest resolution at x4, 4,000,000,000, does not fit in a signed 32-bit integer.
    Poller poller(base, channels, resolution * multiplier);
    writer->begin(channels);
    // Times given to the poller count from here, which is why it starts at 0.
    const double startMs = env.clockMs();
    poller.start(0);
    double deadline = startMs;
    for (std::int64_t taken = 0; count == 0 || taken < count; ++taken) {
        // Steps from the last deadline, not from the present time, so the time spent writing does
        // not add up: at 100 ms the samples fall due 100, 200 and 300 ms after the start. If the
        // clock already shows 350 when 300 was due, that sample is taken at once and the next is
        // due at 450.
        deadline += double(interval);
        // Late (the machine was busy): carry on from now rather than catch up in a burst.
        if (const double now = env.clockMs(); now > deadline)
            deadline = now;
        env.sleepUntil(deadline);
        // sleepUntil may return early on a stop; leaving here avoids a sample after a shortened
        // interval.
        if (env.stopRequested && env.stopRequested())
            break;
        // The sample gets the time the clock shows after the wait, not the deadline, so a late
        // wake-up is counted in.
        writer->write(poller.take(env.clockMs() - startMs));
        // Without this test a read with no count would run on after its output had failed, on a
        // full disk for instance.
        if (!env.out)
            throw RunError("cannot write the output");
        if (env.stopRequested && env.stopRequested())
            break;
    }
}

void runFlags(ToolEnvironment& env, std::uint16_t base, int channel)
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
    // The register is read once and every line below is decoded from this byte, so the bits belong
    // to the same moment. 0x28, for example, shows S and U/D as 1 and the others as 0.
    const std::uint8_t flags = ReadFlags(ChannelDataPort(base, channel));
    env.out << "channel " << channel << " flags " << hex(flags, 2) << '\n';
    for (const Bit& bit : bits) {
        char line[64];
        std::snprintf(line, sizeof line, "  %-4s %d  %s", bit.name, (flags & bit.mask) ? 1 : 0, bit.meaning);
        env.out << line << '\n';
    }
}

} // namespace

int RunTool(int argc, const char* const* argv, ToolEnvironment& env)
{
    CLI::App app{"Programs and reads the eight quadrature counters of a KX-ENC8 card.", "kx-enc8"};
    app.footer("Addresses and values are hexadecimal, channels 0 to 7. Exit status: 0 done, 1 failed, "
               "2 command line refused (no port touched). See kx-enc8(1).\n");
    app.require_subcommand(1);
    // The options below keep references into this object, so it must live until the parse is over.
    Typed typed;

    CLI::App* init = app.add_subcommand("init", "Program the four counter chips as CounterDemo's Init does; counters start at 0.");
    addBase(init, typed);
    init->add_option("-m,--multiplier", typed.multiplier, "quadrature multiplier: 1, 2 or 4")->type_name("1|2|4")->capture_default_str();

    CLI::App* read = app.add_subcommand(
        "read", "Latch and read the counters (nothing else is written) and print counts and speeds, until the count is reached or Ctrl+C.");
    addBase(read, typed);
    read->add_option("-c,--channels", typed.channels, "channels to read: a list like 0,2,5 or 0-3,6")
        ->type_name("LIST")->capture_default_str();
    read->add_option("-i,--interval", typed.interval, "milliseconds between samples, at least 1")
        ->type_name("MS")->capture_default_str();
    read->add_option("-n,--count", typed.count, "number of samples (default: until interrupted)")->type_name("N");
    read->add_option("-r,--resolution", typed.resolution, "encoder lines per revolution, for the speed")
        ->type_name("N")->capture_default_str();
    read->add_option("-m,--multiplier", typed.multiplier,
                     "the quadrature multiplier the chips count with, for the speed: 1, 2 or 4; it cannot be read "
                     "back, so 4 (CounterDemo's) is assumed unless given; with --init, the one programmed")
        ->type_name("1|2|4")->capture_default_str();
    read->add_option("-f,--format", typed.format, "output: table, csv or json (one object per line)")
        ->type_name("FORMAT")->capture_default_str();
    // Kept in a variable so that --no-init can name it as excluded; giving both is a parse error.
    auto* readInit = read->add_flag("--init", typed.init,
                                    "program the card first as 'kx-enc8 init' does: every counter starts at 0");
    read->add_flag("--no-init", typed.noInit, "read the counters as they stand (the default)")->excludes(readInit);

    CLI::App* reset = app.add_subcommand("reset", "Reset the counters of the given channels to 0.");
    addBase(reset, typed);
    reset->add_option("CH", typed.channelList, "channels, 0 to 7")->required();

    CLI::App* preset = app.add_subcommand("preset", "Load a channel's preset register (the N of modulo-N).");
    addBase(preset, typed);
    preset->add_option("CH", typed.channel, "channel, 0 to 7")->required();
    preset->add_option("VALUE", typed.value, "24-bit value, hexadecimal (0 to FFFFFF)")->required();

    CLI::App* flags = app.add_subcommand("flags", "Print a channel's flag register and each named bit.");
    addBase(flags, typed);
    flags->add_option("CH", typed.channel, "channel, 0 to 7")->required();

    CLI::App* mode = app.add_subcommand("mode", "Set the quadrature multiplier of a channel's chip (both of its channels).");
    addBase(mode, typed);
    mode->add_option("CH", typed.channel, "channel, 0 to 7")->required();
    // Required here, so mode never falls back on the x4 that Typed starts with.
    mode->add_option("-m,--multiplier", typed.multiplier, "quadrature multiplier: 1, 2 or 4")->type_name("1|2|4")->required();

    SimTyped simTyped;
    CLI::App* sim = addSimCommand(app, simTyped);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // CallForHelp is itself a ParseError, so its handler has to stand first; otherwise --help
        // would be reported as an error with status 2.
        return app.exit(e, env.out, env.err);
    } catch (const CLI::ParseError& e) {
        env.err << "kx-enc8: " << e.what() << "\nRun 'kx-enc8 --help' for more information.\n";
        return 2;
    }

    try {
        if (read->parsed()) {
            runRead(env, typed);
        } else if (sim->parsed()) {
            // A UsageError thrown in runSim is caught below like those of the other commands.
            // Success falls through to the final flush.
            if (const int status = runSim(env, simTyped); status != 0)
                return status;
        } else if (init->parsed()) {
            const std::uint16_t base = parseBase(typed.base);
            const int m = parseMultiplier(typed.multiplier);
            checkBase(env, base);
            InitCard(base, m);
        } else if (reset->parsed()) {
            const std::uint16_t base = parseBase(typed.base);
            // The whole list is parsed before the first reset, so a bad channel at its end leaves
            // the earlier ones untouched.
            std::vector<int> channels;
            for (const auto& text : typed.channelList)
                channels.push_back(parseChannel(text));
            checkBase(env, base);
            for (int ch : channels)
                ResetCounter(ChannelDataPort(base, ch));
        } else if (preset->parsed()) {
            const std::uint16_t base = parseBase(typed.base);
            const int ch = parseChannel(typed.channel);
            // The limit matches the three bytes WritePreset sends; higher bits would be dropped
            // there.
            const std::uint32_t value = parseHex(typed.value, 0xFFFFFF, "The preset value");
            checkBase(env, base);
            WritePreset(ChannelDataPort(base, ch), value);
        } else if (flags->parsed()) {
            const std::uint16_t base = parseBase(typed.base);
            const int ch = parseChannel(typed.channel);
            checkBase(env, base);
            runFlags(env, base, ch);
        } else if (mode->parsed()) {
            const std::uint16_t base = parseBase(typed.base);
            const int ch = parseChannel(typed.channel);
            const int m = parseMultiplier(typed.multiplier);
            checkBase(env, base);
            // Channels 4 and 5 share a chip, so setting either changes both, and min and max print
            // "channels 4 and 5" in both cases.
            SetMultiplier(ChannelDataPort(base, ch), m);
            // The command reaches both axes of the chip: say so, as the other channel changed too.
            env.out << "channels " << std::min(ch, kxenc8::partnerOf(ch)) << " and "
                    << std::max(ch, kxenc8::partnerOf(ch)) << " now count x" << m << '\n';
        }
    } catch (const UsageError& e) {
        env.err << "kx-enc8: " << e.what() << '\n';
        return 2;
    } catch (const RunError& e) {
        env.err << "kx-enc8: " << e.what() << '\n';
        return 1;
    }
    // Flushed before the stream is tested, so a write error that shows only when the buffer is
    // emptied still gives status 1.
    env.out << std::flush;
    return env.out ? 0 : 1;
}
