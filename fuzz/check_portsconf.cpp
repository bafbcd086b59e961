// The launcher's configuration reader: the one reader of a privileged program's input. Any
// text gives a configuration or one fault line, never both; what it accepts holds only bases
// the card can be set to, words that apply to them and absolute programs; and written back out
// plainly, an accepted configuration reads back the same.
#include <algorithm>

#include "FuzzChecks.h"
#include "KxEnc8Card.h"
#include "Launcher.h"
#include "PcDevices.h"

namespace {

// Writes a configuration in a plain form for the read-back at the end: a line per base with its
// words, then a line per program. Base 0x300 with no words becomes "base 300", hexadecimal without
// a prefix.
std::string written(const kxports::PortsConfiguration& config)
{
    std::string text;
    for (const kxports::ListedBase& listed : config.bases) {
        char base[16];
        std::snprintf(base, sizeof base, "%X", listed.base);
        text += std::string("base ") + base;
        for (const std::string& word : listed.words)
            text += " " + word;
        text += "\n";
    }
    for (const std::string& program : config.programs)
        text += "program " + program + "\n";
    return text;
}

} // namespace

std::string checkPortsConf(const std::uint8_t* data, std::size_t size)
{
    // The length goes along, so a zero byte inside the input reaches the reader instead of ending
    // the text.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const kxports::ParsedConfiguration parsed = kxports::parseConfiguration(text);
    if (!parsed.configuration) {
        if (parsed.fault.empty())
            return "refused without a fault";
        if (parsed.fault.find('\n') != std::string::npos)
            return "the fault is more than one line: " + kxports::plain(parsed.fault);
        // The bound depends on CallerTextLimit and not on the input's size, so a fault that
        // repeats a very long input whole fails here.
        if (parsed.fault.size() > 2 * kxports::CallerTextLimit + 200)
            return "the fault is not cut: " + std::to_string(parsed.fault.size()) + " bytes";
        return {};
    }
    if (!parsed.fault.empty())
        return "accepted with a fault: " + kxports::plain(parsed.fault);
    const kxports::PortsConfiguration& config = *parsed.configuration;
    if (config.bases.empty())
        return "accepted without a base";
    for (const kxports::ListedBase& listed : config.bases) {
        if (!kxenc8::isSettableBase(listed.base))
            return "accepted base " + std::to_string(listed.base) +
                   ", which the card cannot be set to";
        const std::vector<kxports::FixedDevice> reached = kxports::overlaps(listed.base);
        // Each word must be the keyword of a device this base overlaps. When it overlaps none,
        // none_of is true of the empty list, so a single word is enough to fail.
        for (const std::string& word : listed.words)
            if (std::none_of(reached.begin(), reached.end(), [&](const kxports::FixedDevice& d) {
                    // A device may have no keyword; testing that first keeps a null one out of the
                    // comparison.
                    return d.keyword && word == d.keyword;
                }))
                return "accepted the word " + kxports::plain(word) +
                       ", which does not apply to its base";
    }
    for (const std::string& program : config.programs) {
        if (program.empty() || program[0] != '/')
            return "accepted a program that is no absolute path: " + kxports::plain(program);
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there
        // and be taken for a control character.
        if (std::any_of(program.begin(), program.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }))
            return "accepted a program path with a space or control character: " +
                   kxports::plain(program);
    }
    const kxports::ParsedConfiguration again = kxports::parseConfiguration(written(config));
    if (!again.configuration)
        return "written back out, it is refused: " + kxports::plain(again.fault);
    // Compares the configurations, not the texts, since the input may have been laid out
    // differently from what written() gives.
    if (!(*again.configuration == config))
        return "written back out, it reads differently: " +
               kxports::plain(written(*again.configuration));
    return {};
}
