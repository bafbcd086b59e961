/*
 * Turns the command line and an optional configuration file into one ServiceSettings, or into the
 * text and status to end with. readInvocation first splits the arguments into name and value
 * pairs, then applies the file, then the pairs over it, so an option overrides the file's key.
 * Both go through applySetting and the table in serviceSettings, which also supplies the help
 * text. Throughout, a reader returns an empty string when it accepts a value and otherwise the
 * complaint, which the caller prefixes with the file and line or the option. Checks that depend on
 * several settings, or on their final values, wait until everything is applied.
 */
#include "Settings.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "CounterChips.h"
#include "KxEnc8Version.h"

namespace kxenc8d {

namespace {

std::string quoted(std::string_view text)
{
    // Cut and made printable: the text may be anything a user typed or a file held.
    std::string out = "'";
    // Works byte by byte: a character of two UTF-8 bytes shows as two question marks. Bytes from
    // 0x80 up fail the test whether char is signed or not.
    for (const char c : text.substr(0, 60))
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    if (text.size() > 60)
        out += "...";
    return out + "'";
}

std::optional<std::int64_t> decimal(std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "10k" and "5 " are refused, as are an empty text and a
    // number too large for 64 bits. A leading minus is read, and left to the caller's range to
    // refuse; a leading plus is not accepted.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// `out` is written only when the value is accepted. The settings below rely on this: they pass an
// uninitialised number and read it only if the returned text is empty.
std::string wholeNumber(std::string_view text, std::int64_t min, std::int64_t max, const char* what,
                        std::int64_t& out)
{
    const auto value = decimal(text);
    if (!value || *value < min || *value > max)
        return std::string(what) + " must be a whole number from " + std::to_string(min) + " to " +
               std::to_string(max) + ", not " + quoted(text);
    out = *value;
    return {};
}

// The same rule as kx-enc8's: hexadecimal, optionally 0x, one the address jumpers can give.
std::string readBase(std::string_view text, std::uint16_t& base)
{
    std::string_view digits = text;
    // from_chars does not take the 0x prefix itself. A bare "0x" keeps its prefix, so the parse
    // stops at the x and the text is refused instead of being read as 0.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.remove_prefix(2);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // The bound on the value keeps the cast to 16 bits below lossless: 10300 would otherwise be
    // cut to 0300.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        value > 0xFFFF)
        return "the base address must be a hexadecimal number (like 300 or 0x300), not " +
               quoted(text);
    if (!kxenc8::isSettableBase(value))
        return BaseRefusal(quoted(text));
    base = static_cast<std::uint16_t>(value);
    return {};
}

// Collects the values in a list of its own and copies them to `out` only once all have passed, so
// a refused text leaves the earlier resolutions as they were. "1000" becomes eight times 1000;
// "1000,2000" is refused with the count 2.
std::string readResolutions(std::string_view text, std::array<std::uint32_t, kxenc8::Channels>& out)
{
    std::vector<std::uint32_t> values;
    std::size_t from = 0;
    // The comparison includes the end of the text so that an empty last part is seen: for "1000,"
    // the second round starts at 5, the text's size, finds an empty part and refuses it. Without a
    // trailing comma, `from` ends one past the size and the loop stops.
    while (from <= text.size()) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        std::string_view part = text.substr(from, comma - from);
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ')
            part.remove_suffix(1);
        const auto value = decimal(part);
        if (!value || *value < 1 || *value > MaxHomingCounts)
            return "a resolution is a whole number of lines per revolution from 1 to " +
                   std::to_string(MaxHomingCounts) + ", not " + quoted(part);
        values.push_back(static_cast<std::uint32_t>(*value));
        from = comma + 1;
    }
    if (values.size() == 1)
        values.resize(kxenc8::Channels, values[0]);
    if (values.size() != static_cast<std::size_t>(kxenc8::Channels))
        return "the resolution is one number for every channel or eight, channel 0 first, not " +
               std::to_string(values.size());
    std::copy(values.begin(), values.end(), out.begin());
    return {};
}

// Enough to fill any rate's ring: 10 kHz for 100 s, each slot 128 bytes.
constexpr std::int64_t MaxRingSlots = 1000000;

// One row per setting, used both to apply a value and to print the help, so a new row is at once a
// file key, an option and a line of the usage text.
struct Setting
{
    const char* name;
    const char* value; // the value's word in the help
    const char* help;
    std::function<std::string(ServiceSettings&, std::string_view)> apply;
};

// Built at the first call and kept for the process's life. The order of the rows is the order of
// the help.
const std::vector<Setting>& serviceSettings()
{
    static const std::vector<Setting> table = {
        {"base", "HEX", "the card's base address (default 300)",
         [](ServiceSettings& s, std::string_view v) { return readBase(v, s.sampler.base); }},
        {"socket", "PATH", "the socket to listen on, when systemd passes none",
         [](ServiceSettings& s, std::string_view v) -> std::string {
             // Refusing an empty path here lets readInvocation take an empty socketPath to mean
             // that none was configured.
             if (v.empty() || v.front() != '/')
                 return "the socket must be an absolute path, not " + quoted(v);
             s.socketPath = v;
             return {};
         }},
        {"socket-group", "GROUP",
         "the group the socket is given (mode 0660) when the service makes it",
         [](ServiceSettings& s, std::string_view v) {
             // An empty group is accepted, so `--socket-group=` on the command line cancels a
             // group named in the file.
             s.socketGroup = v;
             return std::string();
         }},
        {"rate", "HZ", "samples a second, 1 to 10000 (default 1000)",
         [](ServiceSettings& s, std::string_view v) {
             std::int64_t n;
             std::string e = wholeNumber(v, 1, 10000, "the rate", n);
             if (e.empty())
                 s.sampler.rate = static_cast<unsigned>(n);
             return e;
         }},
        {"ring-seconds", "S", "seconds of samples kept for clients that resume (default 10)",
         [](ServiceSettings& s, std::string_view v) {
             std::int64_t n;
             // This range is not the only limit: the product of rate and seconds is checked in
             // readInvocation, because the rate may be set after this.
             std::string e = wholeNumber(v, 1, 3600, "the ring's seconds", n);
             if (e.empty())
                 s.sampler.ringSeconds = static_cast<unsigned>(n);
             return e;
         }},
        {"resolution", "LINES[,...]",
         "the encoders' lines per revolution, for the speeds: one for all or eight (default 1000)",
         [](ServiceSettings& s, std::string_view v) {
             return readResolutions(v, s.sampler.resolutions);
         }},
        {"control-group", "GROUP",
         "the group whose members may change the card (default kx-enc8-control)",
         [](ServiceSettings& s, std::string_view v) -> std::string {
             if (v.empty())
                 return "the control group needs a name";
             s.controlGroup = v;
             return {};
         }},
        {"max-clients", "N", "clients served at once (default 256)",
         [](ServiceSettings& s, std::string_view v) {
             std::int64_t n;
             std::string e = wholeNumber(v, 1, 4096, "the number of clients", n);
             if (e.empty())
                 s.maxClients = static_cast<unsigned>(n);
             return e;
         }},
        {"client-backlog", "BYTES", "bytes queued for a client that reads slowly (default 262144)",
         [](ServiceSettings& s, std::string_view v) {
             std::int64_t n;
             std::string e = wholeNumber(v, 4096, 64 * 1024 * 1024, "the client backlog", n);
             if (e.empty())
                 s.clientBacklog = static_cast<std::size_t>(n);
             return e;
         }},
    };
    return table;
}

// Applies one setting by name: the service's own, else the exports'. Returns what is wrong.
std::string applySetting(ServiceSettings& s, std::string_view name, std::string_view value,
                         bool& known)
{
    // Stays true when a known setting refuses its value, and the unknown case returns an empty
    // text. Callers therefore test `known` before taking an empty text as success.
    known = true;
    for (const Setting& setting : serviceSettings())
        if (name == setting.name)
            return setting.apply(s, value);
    const auto exportNames = exportSettingNames();
    if (std::find(exportNames.begin(), exportNames.end(), name) != exportNames.end())
        return applyExportSetting(s.exports, name, value);
    known = false;
    return {};
}

// The result is a view into the caller's text and lives no longer than it. A carriage return is
// dropped at the end only, so files with CRLF line ends read the same.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Reads a configuration file into `s`. Returns one line naming the file and line, or empty.
std::string readConfigFile(const std::string& path, ServiceSettings& s)
{
    std::ifstream in(path);
    if (!in)
        return "cannot read the configuration " + path;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Counts raw lines, blank ones and remarks included, and measures each before it is
        // trimmed.
        if (number > 100000 || line.size() > 4096)
            return path + ":" + std::to_string(number) + ": line too long, or too many lines";
        const std::string_view text = trimmed(line);
        // A # starts a remark only at the beginning of a line. In `base = 300 # first card` it
        // belongs to the value, which is then refused.
        if (text.empty() || text.front() == '#')
            continue;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        // `key = value`, or `key value`: the key is a word of letters, digits and dashes.
        std::size_t keyEnd = 0;
        // The cast matters: isalnum is undefined for the negative values a signed char gives for
        // bytes from 0x80 up.
        while (keyEnd < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[keyEnd])) || text[keyEnd] == '-'))
            ++keyEnd;
        const std::string_view key = text.substr(0, keyEnd);
        std::string_view value = trimmed(text.substr(keyEnd));
        // The key must be followed by a blank or an equals sign, so `base:300` and a lone `base`
        // are refused, while `socket-group=` passes with an empty value.
        const bool separated = keyEnd < text.size() &&
                               (text[keyEnd] == ' ' || text[keyEnd] == '\t' || text[keyEnd] == '=');
        if (!value.empty() && value.front() == '=')
            value = trimmed(value.substr(1));
        if (key.empty() || !separated)
            return where + "expected 'key = value', not " + quoted(text);
        bool known;
        // Settings take effect line by line, so for the service's own keys a repeated one ends
        // with its last value. An error leaves `s` partly changed; readInvocation then discards
        // it.
        const std::string error = applySetting(s, key, value, known);
        if (!known)
            return where + "unknown setting " + quoted(key);
        if (!error.empty())
            return where + error;
    }
    return {};
}

std::string usage()
{
    std::ostringstream out;
    out << "Usage: kx-enc8d [--config FILE] [--SETTING VALUE]...\n"
           "       kx-enc8d --help | --version\n"
           "\n"
           "The KX-ENC8 card service: samples one card at a fixed rate and serves every reading "
           "to\n"
           "its clients over a Unix socket (newline-delimited JSON; see kx-enc8d(8)). It runs in\n"
           "the foreground and ends on SIGTERM or SIGINT.\n"
           "\n"
           "  --config FILE          the configuration file (key = value lines), read first;\n"
           "                         every setting below is also a key there\n";
    // Pads the option to 22 characters so the help starts in the same column as the --config text
    // above. A longer one, such as `--resolution LINES[,...]` with 24, is not cut and just pushes
    // its help to the right.
    auto line = [&](const std::string& option, const std::string& help) {
        out << "  " << option;
        for (std::size_t i = option.size(); i < 22; ++i)
            out << ' ';
        out << ' ' << help << '\n';
    };
    for (const Setting& s : serviceSettings())
        line(std::string("--") + s.name + " " + s.value, s.help);
    for (const std::string& name : exportSettingNames())
        line("--" + name + " VALUE", "a network export's setting (kx-enc8d-exports(7))");
    line("--help", "this text");
    line("--version", "the version");
    return out.str();
}

} // namespace

std::string baseText(std::uint16_t base)
{
    return kxenc8::addressText(base, kxenc8::BaseNotation::PlainHex);
}

// The base in the file name keeps services for different cards from meeting on one path. A
// relative XDG_RUNTIME_DIR is passed over, and root does not use the variable even when it is set.
std::string defaultSocketPath(std::uint16_t base)
{
    const std::string file = "card-" + baseText(base) + ".sock";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (geteuid() != 0 && runtime && runtime[0] == '/')
        return std::string(runtime) + "/kx-enc8/" + file;
    return "/run/kx-enc8d/" + file;
}

// `settings` is filled only at the very end, so each earlier return carries none, which is how
// runService knows to print the text and exit. Help and version leave the status at 0; a refusal
// sets 2.
Invocation readInvocation(const std::vector<std::string>& args, const std::string& defaultConfig)
{
    Invocation result;
    auto refuse = [&](const std::string& line) {
        result.error = "kx-enc8d: " + line;
        result.status = 2;
        return result;
    };

    // Split into (name, value) pairs first: --config is read before the options it may hold.
    std::vector<std::pair<std::string, std::string>> options;
    std::optional<std::string> config;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Acts as soon as it is reached, before any file is read, so help works even with a broken
        // configuration. After an option still waiting for its value it is taken as that value:
        // `--rate --help` is a bad rate.
        if (arg == "--help" || arg == "-h") {
            result.output = usage();
            return result;
        }
        if (arg == "--version") {
            result.output = std::string("kx-enc8d ") + KXENC8_VERSION + "\n";
            return result;
        }
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0)
            return refuse("unexpected argument " + quoted(arg) + "; see kx-enc8d --help");
        std::string name = arg.substr(2);
        std::string value;
        // Splits at the first equals sign, so the value may contain others.
        const std::size_t equals = name.find('=');
        if (equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return refuse("--" + name + " needs a value");
        }
        if (name == "config")
            config = value;
        else
            options.emplace_back(name, value);
    }

    ServiceSettings settings;
    // A file named with --config must be readable. The default one may be absent, but if it
    // exists, failing to read it is refused too.
    if (config) {
        if (const std::string e = readConfigFile(*config, settings); !e.empty())
            return refuse(e);
    } else if (access(defaultConfig.c_str(), F_OK) == 0) {
        if (const std::string e = readConfigFile(defaultConfig, settings); !e.empty())
            return refuse(e);
    }
    for (const auto& [name, value] : options) {
        bool known;
        const std::string e = applySetting(settings, name, value, known);
        if (!known)
            return refuse("unknown option --" + name + "; see kx-enc8d --help");
        if (!e.empty())
            return refuse("--" + name + ": " + e);
    }
    // Needs the final rate and seconds, whichever source each came from. 10000 Hz for 100 s is
    // exactly 1000000 and passes; the default 1000 Hz with 3600 s is refused although each value
    // is within its own range.
    if (std::int64_t(settings.sampler.rate) * settings.sampler.ringSeconds > MaxRingSlots)
        return refuse("a ring of " + std::to_string(settings.sampler.ringSeconds) + " s at " +
                      std::to_string(settings.sampler.rate) + " Hz is more than " +
                      std::to_string(MaxRingSlots) + " samples; give fewer ring seconds");
    // Done last because the path contains the base, which an option may have changed after the
    // file was read.
    if (settings.socketPath.empty())
        settings.socketPath = defaultSocketPath(settings.sampler.base);
    result.settings = settings;
    return result;
}

} // namespace kxenc8d
