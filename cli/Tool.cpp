/*
 * Turns a command line into one run of one command. The table of commands drives everything: the
 * options are declared from it, the parser stores what was typed as text in Typed, the command's
 * check turns that into values in Checked, and its run works on a card reached either through the
 * service or directly. That order matters, since the ports and the service come only after the
 * checks made from the table. Failures travel as exceptions to RunTool, which words them and picks
 * the exit status.
 */
#include "Tool.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "Arguments.h"
#include "CheckCommand.h"
#include "CommandLine.h"
#include "CounterChips.h"
#include "DirectCard.h"
#include "FlagsCommand.h"
#include "IndexCommand.h"
#include "InitCommand.h"
#include "KxEnc8Card.h"
#include "KxEnc8Version.h"
#include "ModeCommand.h"
#include "PresetCommand.h"
#include "ProbeCommand.h"
#include "ReadCommand.h"
#include "ResetCommand.h"
#include "ServiceCard.h"
#include "SimCommand.h"

namespace {

// What the user typed, as text: every value is checked before any port is touched, so a refusal
// always names the value and what is allowed.
struct Typed
{
    // Kept as text like a typed value, so the default shows in the help and goes through the same
    // parseBase as the user's own.
    std::string base = hexText(kxenc8::DefaultBase);
    std::string multiplier = "4";          // mode's
    std::vector<std::string> channelWords; // flags' and mode's channel lists, given as words
    InitTyped init;
    ResetTyped reset;
    PresetTyped preset;
    ReadTyped read;
    SimTyped sim;
    CheckTyped check;
    ProbeTyped probe;
    IndexTyped index;
    bool version = false;
    std::optional<std::string>
        service; // --service[=PATH] or KX_ENC8_SERVICE; empty text: the default socket
    // Where the parser stores the path. It is empty both without --service and with a bare
    // --service, so parseCommandLine copies it into service only when the option was counted.
    std::string servicePath;
    std::set<std::string> given; // the command's options given on the command line, as "--name"
};

// The same, checked: what a command works with.
struct Checked
{
    // Keeps the default for a command that is not on the card, since its base is never parsed.
    std::uint16_t base = kxenc8::DefaultBase;
    std::vector<int> channels;
    int multiplier = 4;
    InitPlan init;
    ResetPlan reset;
    PresetPlan preset;
    ReadPlan read;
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
    // Also decides whether the base is parsed and checked, and whether the command may go through
    // the service.
    bool onCard; // takes --base
    void (*declare)(CLI::App& command, CommandLine& line, Typed& typed);
    // May be null, when run checks its own values; declare and run must be there, as they are
    // called without a test.
    void (*check)(const Typed& typed, Checked& checked);
    int (*run)(ToolEnvironment& env, CardAccess& card, const Typed& typed, const Checked& checked);
};

// What a command file gives, handed its own part of Typed and Checked: its options declared into
// `typedPart`, checked into `planPart`, and a run that needs no more than that plan. A command
// that needs more (the base, what else was typed) has its own function in the table instead.
template <auto typedPart, auto declareOptions>
void declareOf(CLI::App& command, CommandLine& line, Typed& typed)
{
    // The member pointer is a template argument, so each use becomes a plain function that fits
    // the table's pointer and still reaches its own part of Typed.
    declareOptions(command, line, typed.*typedPart);
}

template <auto typedPart, auto planPart, auto checkOptions>
void checkOf(const Typed& typed, Checked& checked)
{
    // Assigns the plan only when the check returns; a UsageError leaves here with nothing run.
    checked.*planPart = checkOptions(typed.*typedPart);
}

template <auto planPart, auto runPlan>
int runOf(ToolEnvironment& env, CardAccess& card, const Typed&, const Checked& checked)
{
    return runPlan(env, card, checked.*planPart);
}

void declareChannelWords(CLI::App& command, CommandLine& line, Typed& typed)
{
    // flags and mode store into the same list. That works because one command line runs at most
    // one of them.
    line.list(command, "CH", typed.channelWords, ChannelListHelp, "", "@channels")->required();
}

void checkChannelWords(const Typed& typed, Checked& checked)
{
    checked.channels = parseChannelList(channelListOfWords(typed.channelWords));
}

// read

void checkRead(const Typed& typed, Checked& checked)
{
    // Needs to know whether the service is in use and which options were typed, so both must be
    // settled before checks run: given while parsing, service at the start of runParsed.
    checked.read = checkReadOptions(typed.read, typed.service.has_value(), typed.given);
}

int runReadCommand(ToolEnvironment& env, CardAccess& card, const Typed& typed,
                   const Checked& checked)
{
    return runRead(env, card, typed.read, checked.read);
}

// flags

int runFlagsCommand(ToolEnvironment& env, CardAccess& card, const Typed&, const Checked& checked)
{
    return runFlags(env, card, checked.channels);
}

// mode

void declareMode(CLI::App& command, CommandLine& line, Typed& typed)
{
    declareChannelWords(command, line, typed);
    line.option(command, "-m,--multiplier", typed.multiplier,
                "quadrature multiplier: 1, 2 or 4 (required)", "1|2|4", "1 2 4")
        ->required();
}

void checkMode(const Typed& typed, Checked& checked)
{
    checkChannelWords(typed, checked);
    checked.multiplier = parseMultiplier(typed.multiplier);
}

int runModeCommand(ToolEnvironment& env, CardAccess& card, const Typed&, const Checked& checked)
{
    return runMode(env, card, checked.channels, checked.multiplier);
}

// probe

int runProbeCommand(ToolEnvironment& env, CardAccess& card, const Typed&, const Checked& checked)
{
    return runProbe(env, card, checked.base, checked.probe);
}

// check

int runCheckCommand(ToolEnvironment& env, CardAccess& card, const Typed&, const Checked& checked)
{
    // Asks for an answer from the channels to be watched before the watch itself starts.
    card.requireAnswer(checked.check.settings.channels);
    return runCheck(env, card, checked.base, checked.check);
}

// sim

int runSimCommand(ToolEnvironment& env, CardAccess&, const Typed& typed, const Checked&)
{
    // The card handed over is not used: runSim reaches the simulation through its own control. It
    // also checks the typed values itself, and its UsageError still ends in status 2, as RunTool
    // catches it around the run as well.
    return runSim(env, typed.sim);
}

// The one list of commands: the parser, the sentences that name the commands and ToolCommandNames
// all follow it, in this order. A new command needs an entry here and, if it has options of its
// own, a part in Typed.
const Command commands[] = {
    {"init",
     "Program the four counter chips as CounterDemo's Init does; counters start at 0, and each "
     "index pulse loads the counter from its all-ones preset again (the initialisation's index "
     "function).",
     true, declareOf<&Typed::init, declareInitOptions>,
     checkOf<&Typed::init, &Checked::init, checkInitOptions>, runOf<&Checked::init, runInit>},
    {"probe",
     "Test whether a card answers at the base: each chip's own round trip of two patterns through "
     "its preset and counter. Probing reprograms the card: it is left as 'kx-enc8 init' leaves it "
     "(counters 0, the initialisation's index function).",
     true, declareOf<&Typed::probe, declareProbeOptions>,
     checkOf<&Typed::probe, &Checked::probe, checkProbeOptions>, runProbeCommand},
    {"check",
     "Watch the encoders while you turn the shafts, and say per channel whether it moved, which "
     "ways, how fast, whether noise got through the input filter, and what its index pulses show. "
     "Changes nothing on the card but the input-noise flag E, which it clears at the start.",
     true, declareOf<&Typed::check, declareCheckOptions>,
     checkOf<&Typed::check, &Checked::check, checkCheckOptions>, runCheckCommand},
    {"read",
     "Latch and read the counters (nothing else is written) and print counts and speeds, until the "
     "count is reached or Ctrl+C.",
     true, declareOf<&Typed::read, declareReadOptions>, checkRead, runReadCommand},
    {"reset", "Reset the counters of the given channels to 0.", true,
     declareOf<&Typed::reset, declareResetOptions>,
     checkOf<&Typed::reset, &Checked::reset, checkResetOptions>, runOf<&Checked::reset, runReset>},
    {"preset",
     "Load the preset register (the N of modulo-N) of the given channels; it is also what an index "
     "pulse loads, so this changes what the index does after 'kx-enc8 index CH load' or 'home'.",
     true, declareOf<&Typed::preset, declarePresetOptions>,
     checkOf<&Typed::preset, &Checked::preset, checkPresetOptions>,
     runOf<&Checked::preset, runPreset>},
    {"index",
     "Set what an index pulse does on the given channels: off, load (from the preset) or home (the "
     "count becomes the position within the revolution, one count early). After 'kx-enc8 mode' "
     "with another multiplier give 'index CH home' again; 'kx-enc8 preset' changes what the index "
     "loads; init, probe and a read that programs the card first bring back the initialisation's "
     "index function.",
     true, declareOf<&Typed::index, declareIndexOptions>,
     checkOf<&Typed::index, &Checked::index, checkIndexOptions>, runOf<&Checked::index, runIndex>},
    {"flags", "Print the flag register of the given channels and each named bit.", true,
     declareChannelWords, checkChannelWords, runFlagsCommand},
    {"mode",
     "Set the quadrature multiplier of the given channels' chips (both channels of each). The "
     "index function and the preset stay: after homing, give 'kx-enc8 index CH home' again with "
     "the new multiplier.",
     true, declareMode, checkMode, runModeCommand},
    {"sim", "Show or set the simulated card's encoders, or power it off (simulated card only).",
     false, declareOf<&Typed::sim, declareSimOptions>, nullptr, runSimCommand},
};

// Joins the names as in a sentence: "init, probe, check" and so on, with " and " before the last,
// which gives "mode and sim".
std::string commandNames()
{
    std::string out;
    for (std::size_t i = 0; i < std::size(commands); ++i)
        out += std::string(i == 0                         ? ""
                           : i + 1 == std::size(commands) ? " and "
                                                          : ", ") +
               commands[i].name;
    return out;
}

// The pointer leads into the static table, so it stays valid for the whole run; an unknown name
// gives null.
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
    app.footer("Addresses and values are hexadecimal, channels 0 to " +
               std::to_string(kxenc8::Channels - 1) +
               ". Exit status: 0 done, 1 failed, 2 command line refused (no port touched). See "
               "kx-enc8(1).\n");
    // No command at all is allowed here, so that --version works alone and runTool can word the
    // refusal when nothing was asked for.
    app.require_subcommand(0, 1);
    // Unknown words are collected instead of ending the parse, so that refuseLeftOver can name
    // them and suggest an option. Each command below needs the same setting for its own words.
    app.allow_extras();
    app.add_flag("--version", typed.version, "Print the version and exit");
    line.option(app, "--service", typed.servicePath,
                "Work through the card service kx-enc8d at PATH (also from KX_ENC8_SERVICE); "
                "without PATH, the user's own service's socket if there is one, else the system's, "
                "for the card's base",
                "[=PATH]", "@files")
        ->expected(0, 1);
    for (const Command& command : commands) {
        CLI::App* sub = app.add_subcommand(command.name, command.help);
        sub->allow_extras();
        if (command.onCard)
            line.option(*sub, "-b,--base", typed.base,
                        "the card's base address, hexadecimal (also from KX_ENC8_BASE)", "HEX",
                        "@bases")
                ->envname("KX_ENC8_BASE")
                ->capture_default_str();
        command.declare(*sub, line, typed);
    }
}

// The words the parser left over: an unknown option or a word too many, named in one sentence.
void refuseLeftOver(const CLI::App& app, const std::string& command)
{
    // Holds only this level's leftovers, not those of a command below it, so the caller asks once
    // for the tool and once for the command.
    const std::vector<std::string> left = app.remaining();
    if (left.empty())
        return;
    const std::string who = command.empty() ? "kx-enc8" : "the " + command + " command";
    const std::string help =
        "; see 'kx-enc8" + (command.empty() ? "" : " " + command) + " --help'.";
    // An option is named before any stray word: a mistyped "--rmp 60" can leave both "--rmp" and
    // "60" over, and the first is the real mistake.
    const auto option =
        std::find_if(left.begin(), left.end(), [](const std::string& w) { return w[0] == '-'; });
    if (option == left.end())
        throw UsageError("'" + left.front() + "' is one word too many for " + who + help);
    // Cuts off an attached value, so "--rmp=60" is looked up and reported as "--rmp"; without an
    // equals sign the whole word stays.
    const std::string typed = option->substr(0, option->find('='));
    const std::string close = closestOption(app, typed);
    throw UsageError(who + " has no option '" + typed + "'" +
                     (close.empty() ? help : "; did you mean " + close + "?"));
}

// Reads the whole command line: the command to run, or none when the tool's own option (help,
// version) was all there was to do.
const Command* parseCommandLine(CLI::App& app, int argc, const char* const* argv, Typed& typed)
{
    // Tested before parsing, because a misspelt command would otherwise be an extra word and be
    // reported as one too many. A first word with a dash is left to the parser.
    if (argc > 1 && argv[1][0] != '-' && !findCommand(argv[1]))
        throw UsageError(std::string("'") + argv[1] +
                         "' is not a command of kx-enc8; its commands are " + commandNames() + ".");
    app.parse(argc, argv);
    refuseLeftOver(app, "");
    // Setting it even to an empty text matters: the optional then says that the service was asked
    // for, at its default socket.
    if (app.count("--service") > 0)
        typed.service = typed.servicePath;
    for (const CLI::App* sub : app.get_subcommands()) {
        refuseLeftOver(*sub, sub->get_name());
        for (const CLI::Option* opt : sub->get_options()) {
            if (opt->count() > 0) {
                // An option with several long names enters under each of them; a positional has no
                // long name and adds nothing.
                for (const std::string& name : opt->get_lnames())
                    typed.given.insert("--" + name);
            }
        }
        // At most one command can be parsed, so the loop ends in its first round.
        return findCommand(sub->get_name());
    }
    return nullptr;
}

// The parser's sentences, where its own wording is unclear, in the tool's.
std::string parserWords(const std::string& what)
{
    // Matches the parser's whole sentence: "--rpm: 1 required RPM missing" becomes "--rpm needs a
    // value: RPM". Other sentences pass through unchanged.
    static const std::regex missing("(\\S+): 1 required (\\S+) missing");
    std::smatch m;
    if (std::regex_match(what, m, missing))
        return m[1].str() + " needs a value: " + m[2].str();
    return what;
}

// Settles the service, then the base, then the command's own check, and only after that opens a
// card. Keep this order: checks read the service setting, and the default socket depends on the
// base.
int runParsed(ToolEnvironment& env, const Command& command, Typed& typed)
{
    // The command line wins over the environment, and a variable set to an empty text counts as
    // not set.
    if (!typed.service) {
        if (const char* path = std::getenv("KX_ENC8_SERVICE"); path && path[0])
            typed.service = path;
    }
    // Comes after the environment was read, so a KX_ENC8_SERVICE left set in the shell refuses
    // 'sim' too; that is why the message names both.
    if (typed.service && !command.onCard)
        throw UsageError(std::string("'") + command.name +
                         "' works on the simulated card itself, not through the "
                         "card service: run it without --service and KX_ENC8_SERVICE.");
    Checked checked;
    if (command.onCard)
        checked.base = parseBase(typed.base);
    if (command.check)
        command.check(typed, checked);
    // Constructing the ServiceCard already connects, and throws RunError when the service cannot
    // be reached, so run starts with a working connection. The base check further down is skipped
    // on this path.
    if (typed.service) {
        // Through the service no port is the tool's own: the service's socket decides who may.
        ServiceCard card(typed.service->empty() ? defaultServiceSocket(checked.base)
                                                : *typed.service);
        return command.run(env, card, typed, checked);
    }
    // Everything the user typed is taken: now the ports, once, for the base the command uses.
    if (command.onCard && env.checkBase) {
        // An empty text means the base may be used; anything else is the reason it may not, and
        // ends the tool with status 1.
        if (const std::string why = env.checkBase(checked.base); !why.empty())
            throw RunError(why);
    }
    // Converts a time point to the environment's milliseconds. An environment without timeMs gives
    // its present clock instead, whatever the time point was. The reference to env is held by the
    // card, so env must outlive it.
    DirectCard card(checked.base, [&env](std::chrono::steady_clock::time_point t) {
        return env.timeMs ? env.timeMs(t) : env.clockMs();
    });
    return command.run(env, card, typed, checked);
}

// A command goes before --version: with both given, the command runs and no version is printed.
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
    // The options store straight into this object, so it must live until the run is over.
    Typed typed;
    declareAll(app, line, typed);
    int status = 0;
    try {
        // Not in the help: what the build installs as the shell's completion.
        if (argc == 3 && std::string(argv[1]) == "--completion" && std::string(argv[2]) == "bash") {
            // The completion is built from the options declared above, so this has to come after
            // declareAll; nothing is parsed for it.
            env.out << line.bashCompletion(app) << std::flush;
            return env.out ? 0 : 1;
        }
        const Command* command = parseCommandLine(app, argc, argv, typed);
        status = runTool(env, typed, command);
    } catch (const CLI::CallForHelp& e) {
        // CallForHelp is itself a ParseError, so it must be caught first; otherwise a request for
        // help would be reported as a mistake with status 2.
        return app.exit(e, env.out, env.err);
    } catch (const CLI::ParseError& e) {
        // If the parser had already entered a command when it failed, the message points to that
        // command's help rather than the tool's.
        const auto parsed = app.get_subcommands();
        const std::string who =
            parsed.empty() ? "kx-enc8" : "kx-enc8 " + parsed.front()->get_name();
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
    // Flushed before the stream is tested, as a full disk or a closed pipe may show only when the
    // buffer is written. Such a failure turns a 0 into 1, while a command's own nonzero status is
    // kept.
    env.out << std::flush;
    return status != 0 ? status : env.out ? 0 : 1;
}

std::vector<std::string> ToolCommandNames()
{
    std::vector<std::string> names;
    for (const Command& command : commands)
        names.emplace_back(command.name);
    return names;
}

// Declares the whole command line again on objects of its own and parses nothing, so no argument
// or environment variable affects the answer.
std::vector<std::string> ToolOptionsWithoutCompletion()
{
    CLI::App app;
    CommandLine line;
    Typed typed;
    declareAll(app, line, typed);
    return line.undeclared(app);
}
