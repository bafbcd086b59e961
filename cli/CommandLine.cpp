/*
 * Declares the commands' options with CLI11, remembers for each what a shell may complete, and
 * writes a bash completion script from that record and the app's own commands. option, list and
 * flag file each completion under the option's pointer, so bashCompletion and undeclared need the
 * same app, with its declarations finished. The script is a fixed head and tail around one
 * generated case branch per command. Beside this stand the help's formatter, the joining of
 * channel words into one list, and the search for the option name nearest to what was typed.
 */
#include "CommandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <sstream>

#include "KxEnc8Card.h"

namespace {

// The help shows an option's value and default, and "..." where it takes several; what it needs,
// excludes or is read from is said in its own help text, in words.
class ToolFormatter : public CLI::Formatter
{
public:
    std::string make_option_opts(const CLI::Option* opt) const override
    {
        // A type size of 0 marks a flag, which shows nothing after its name. An option of type N
        // with the default 20 gives " N=20".
        std::string out;
        if (opt->get_type_size() == 0)
            return out;
        if (!opt->get_type_name().empty())
            out += " " + opt->get_type_name();
        if (!opt->get_default_str().empty())
            out += "=" + opt->get_default_str();
        // This maximum is the parser's mark for "no upper limit". The dots stand apart after an
        // option and close up to a positional's name.
        if (opt->get_expected_max() == CLI::detail::expected_max_vector_size)
            out += opt->nonpositional() ? " ..." : "...";
        return out;
    }
};

// Short names come first, then long ones, as in "-s --seconds". bashCompletion turns the single
// spaces into "|" to get a case pattern, so the separator must stay one space.
std::string names(const CLI::Option* opt)
{
    std::string out;
    for (const std::string& s : opt->get_snames())
        out += (out.empty() ? "-" : " -") + s;
    for (const std::string& l : opt->get_lnames())
        out += (out.empty() ? "--" : " --") + l;
    return out;
}

// The channel numbers as the completion offers them; its pattern of a list typed so far takes
// them as single digits.
std::string channelNumbers()
{
    static_assert(kxenc8::Channels <= 10, "the completion's list pattern takes one digit each");
    std::string out;
    for (int ch = 0; ch < kxenc8::Channels; ++ch)
        out += (ch ? " " : "") + std::to_string(ch);
    return out;
}

// Lists the bases in upper-case hex without a prefix, the highest included. The buffer has room
// for a space, six digits and the closing zero.
std::string settableBases()
{
    std::string out;
    for (unsigned base = 0; base <= kxenc8::HighestSettableBase; base += kxenc8::BaseStep) {
        char text[8];
        std::snprintf(text, sizeof text, "%s%X", out.empty() ? "" : " ", base);
        out += text;
    }
    return out;
}

// Counts the insertions, deletions and replacements that turn a into b, with one row in place of
// the whole table: after round i, row[j] is the distance between the first i characters of a and
// the first j of b. Two swapped letters count as 2.
int editDistance(const std::string& a, const std::string& b)
{
    std::vector<int> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = int(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Must be kept before row[j] is overwritten: the next column needs the old value as
            // its diagonal.
            const int above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The upper-case marks such as @TOP@ and @BASES@ are filled in by bashCompletion, while the
// lower-case @channels, @bases and @files stay for the script to interpret as it runs. The text
// stops inside an open case statement, which the commands' branches continue. A closing
// parenthesis right before a double quote would end the literal early.
const char* const completionHead =
    R"(# bash completion for kx-enc8: its commands, their options and the values they take.
# Made by 'kx-enc8 --completion bash' from the tool's own table of commands.

# Offers the words of $2 that start with $1: "@channels" stands for the channel numbers (also
# after the comma or dash of a list), "@bases" for the bases the card's jumpers can give, "@files"
# for file names.
_kx_enc8_offer()
{
    local cur=$1 word candidates="" list="" ch
    for word in $2; do
        case $word in
        @channels)
            # The list typed so far, only if it is one: compgen expands its words.
            [[ $cur =~ ^[0-@LASTCHANNEL@,-]*[,-] ]] && list=${BASH_REMATCH[0]}
            for ch in @CHANNELS@; do candidates+=" $list$ch"; done ;;
        @bases) candidates+=" @BASES@" ;;
        @files) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        *) candidates+=" $word" ;;
        esac
    done
    COMPREPLY=($(compgen -W "$candidates" -- "$cur"))
}

_kx_enc8()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local options="" valued="" positionals=() repeat=0 c=1
    COMPREPLY=()
    # The command is the first word after the tool's own options (--service=PATH is three words
    # to bash: --service, = and PATH).
    while ((c < COMP_CWORD)) && [[ ${COMP_WORDS[c]} == -* || ${COMP_WORDS[c]} == = || ${COMP_WORDS[c-1]} == = ]]; do
        c=$((c + 1))
    done
    if [[ $prev == = && ${COMP_WORDS[COMP_CWORD-2]} == --service ]] || [[ $cur == = && $prev == --service ]]; then
        [[ $cur == = ]] && cur=""
        COMPREPLY=($(compgen -f -- "$cur"))
        return
    fi
    if ((COMP_CWORD == c)); then
        _kx_enc8_offer "$cur" "@TOP@"
        return
    fi
    case ${COMP_WORDS[c]} in
)";

// Closes the case and works with the options, valued, positionals and repeat that the chosen
// branch set. In "check -s 5 0,2" the 5 is skipped as the value of -s, so one positional word is
// counted; when the last positional repeats, the following word is offered the same completion
// again.
const char* const completionTail = R"(    *) return ;;
    esac
    if [[ $cur == -* ]]; then
        _kx_enc8_offer "$cur" "$options"
        return
    fi
    # Which positional word this is: the words after the command, less options and their values.
    local i n=0
    for ((i = c + 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -* ]]; then
            [[ " $valued " == *" ${COMP_WORDS[i]} "* ]] && i=$((i + 1))
        else
            n=$((n + 1))
        fi
    done
    if ((n >= ${#positionals[@]})); then
        ((repeat && ${#positionals[@]} > 0)) || return
        n=$((${#positionals[@]} - 1))
    fi
    _kx_enc8_offer "$cur" "${positionals[n]}"
}
complete -F _kx_enc8 kx-enc8
)";

// Goes on searching behind the inserted text, so a replacement that holds the searched text does
// not loop. The searched text must not be empty, as that is found everywhere.
std::string replaced(std::string text, const std::string& what, const std::string& with)
{
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

} // namespace

// The option is bound to text, which must still exist when the app parses.
CLI::Option* CommandLine::option(CLI::App& command, const std::string& names, std::string& text,
                                 const std::string& help, const std::string& typeName,
                                 const std::string& completion)
{
    CLI::Option* opt = command.add_option(names, text, help)->type_name(typeName);
    m_completions[opt] = completion;
    return opt;
}

// Binding a vector is what lifts the parser's limit on values; the help's dots and the script's
// repeat both follow from that.
CLI::Option* CommandLine::list(CLI::App& command, const std::string& names,
                               std::vector<std::string>& texts, const std::string& help,
                               const std::string& typeName, const std::string& completion)
{
    CLI::Option* opt = command.add_option(names, texts, help)->type_name(typeName);
    m_completions[opt] = completion;
    return opt;
}

// The entry in m_flags keeps the flag out of the script's valued options; otherwise the word after
// it would be skipped as its value.
CLI::Option* CommandLine::flag(CLI::App& command, const std::string& names, bool& set,
                               const std::string& help)
{
    CLI::Option* opt = command.add_flag(names, set, help);
    m_completions[opt] = "";
    m_flags.insert(opt);
    return opt;
}

// A CLI11 command takes over its parent's formatter when it is created, so call this before the
// commands are added.
void CommandLine::useToolFormatter(CLI::App& app)
{
    app.formatter(std::make_shared<ToolFormatter>());
}

std::string CommandLine::bashCompletion(const CLI::App& app) const
{
    std::string top;
    std::ostringstream commands;
    // The empty filter asks for every command; without an argument CLI11 returns only those
    // parsed.
    for (const CLI::App* command : app.get_subcommands({})) {
        top += command->get_name() + " ";
        std::string options;
        std::string valued;
        std::ostringstream values;
        std::string positionals;
        bool repeat = false;
        for (const CLI::Option* opt : command->get_options()) {
            const auto found = m_completions.find(opt);
            // An option without an entry is treated like one with an empty completion;
            // undeclared() is what reports it.
            const std::string completion = found == m_completions.end() ? "" : found->second;
            if (!opt->nonpositional()) {
                positionals += " '" + completion + "'";
                // Ends up holding the last positional's answer, the only one the script's tail can
                // repeat.
                repeat = opt->get_expected_max() == CLI::detail::expected_max_vector_size;
                continue;
            }
            const std::string each = names(opt);
            options += (options.empty() ? "" : " ") + each;
            // Flags and the help option are offered by name, but no value follows them, so they
            // get no branch on the previous word.
            if (m_flags.count(opt) || opt == command->get_help_ptr())
                continue;
            valued += (valued.empty() ? "" : " ") + each;
            // For --format this writes: -f|--format) _kx_enc8_offer "$cur" 'text json'; return ;;
            // With an empty completion only the return stays, so no option names are offered where
            // a value belongs.
            values << "        " << replaced(each, " ", "|") << ") "
                   << (completion.empty() ? "" : "_kx_enc8_offer \"$cur\" '" + completion + "'; ")
                   << "return ;;\n";
        }
        // Each positional was added with a leading space, and substr drops the first one. The
        // completions stand in single quotes, so they must not contain one.
        commands << "    " << command->get_name() << ")\n"
                 << "        options='" << options << "'\n"
                 << "        valued='" << valued << "'\n"
                 << "        positionals=(" << positionals.substr(positionals.empty() ? 0 : 1)
                 << ")\n"
                 << "        repeat=" << (repeat ? 1 : 0) << '\n';
        if (!values.str().empty())
            commands << "        case $prev in\n" << values.str() << "        esac\n";
        commands << "        ;;\n";
    }
    for (const CLI::Option* opt : app.get_options()) {
        // CLI11 hides an option whose group is empty from the help; the completion leaves it out
        // too.
        if (!opt->get_group().empty())
            top += names(opt) + " ";
    }
    // Drops the trailing space. The app must have at least one command or visible option, since an
    // empty string has nothing to pop.
    top.pop_back();
    std::string head = replaced(completionHead, "@TOP@", top);
    head = replaced(head, "@BASES@", settableBases());
    head = replaced(head, "@CHANNELS@", channelNumbers());
    head = replaced(head, "@LASTCHANNEL@", std::to_string(kxenc8::Channels - 1));
    return head + commands.str() + completionTail;
}

std::vector<std::string> CommandLine::undeclared(const CLI::App& app) const
{
    std::vector<std::string> missing;
    for (const CLI::App* command : app.get_subcommands({})) {
        for (const CLI::Option* opt : command->get_options()) {
            // The help option is added by the parser itself, so it is not counted as missing.
            if (opt != command->get_help_ptr() && !m_completions.count(opt))
                missing.push_back(command->get_name() + " " + opt->get_name());
        }
    }
    return missing;
}

std::string allChannelsList()
{
    return "0-" + std::to_string(kxenc8::Channels - 1);
}

// The words "0,2" and "5-7" become "0,2,5-7". No words give an empty text, which checkCheckOptions
// takes as all channels.
std::string channelListOfWords(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& word : words)
        out += (out.empty() ? "" : ",") + word;
    return out;
}

std::string closestOption(const CLI::App& command, const std::string& typed)
{
    std::string best;
    // One more than the two edits allowed, as only a smaller distance is taken. On a tie the
    // option declared first wins.
    int bestDistance = 3;
    for (const CLI::Option* opt : command.get_options()) {
        for (const std::string& name : opt->get_lnames()) {
            // The dashes are part of the comparison, so typed must come with its own: "--secnds"
            // is 1 away from "--seconds".
            const int distance = editDistance(typed, "--" + name);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = "--" + name;
            }
        }
    }
    return best;
}
