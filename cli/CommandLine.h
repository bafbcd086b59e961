#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

// The options of kx-enc8's commands as they are declared, each with what the shell may complete
// for its value, and what is made from them: the help's wording and the bash completion.
//
// A completion is a list of words separated by spaces, in which "@channels" stands for channel
// numbers (0 to 7, also after a comma or a dash of a list), "@files" for file names and "@bases"
// for the bases the card's jumpers can give; an empty one is a value the shell cannot guess (a
// number).
class CommandLine
{
public:
    CLI::Option* option(CLI::App& command, const std::string& names, std::string& text,
                        const std::string& help, const std::string& typeName,
                        const std::string& completion);
    // An option that may be given more than once, or a positional that takes several words.
    CLI::Option* list(CLI::App& command, const std::string& names, std::vector<std::string>& texts,
                      const std::string& help, const std::string& typeName,
                      const std::string& completion);
    CLI::Option* flag(CLI::App& command, const std::string& names, bool& set,
                      const std::string& help);

    // Gives the app and all its commands the tool's help wording: an option's value and default,
    // nothing of the parser's own labels (what an option needs or excludes is in its help text).
    static void useToolFormatter(CLI::App& app);

    // The bash completion of the app's commands and options: a script for bash-completion's
    // completions folder.
    std::string bashCompletion(const CLI::App& app) const;

    // Every option of the app's commands declared without a completion, as "command --option":
    // empty when each one was declared here.
    std::vector<std::string> undeclared(const CLI::App& app) const;

private:
    std::map<const CLI::Option*, std::string> m_completions;
    std::set<const CLI::Option*> m_flags; // options that take no value
};

// The help of a command's channel list, the same words for every command.
inline constexpr const char* ChannelListHelp = "channels: a list like 0,2,5 or 0-3,6";

// Every channel of the card, as a channel list ("0-7").
std::string allChannelsList();

// A channel list the shell split into words ("0,2" "5-7"), as the one list they spell together,
// for parseChannelList: the words joined by commas.
std::string channelListOfWords(const std::vector<std::string>& words);

// The option of `command` closest to `typed` (a long name at most two edits away), or empty.
std::string closestOption(const CLI::App& command, const std::string& typed);
