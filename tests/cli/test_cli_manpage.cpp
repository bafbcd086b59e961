// The man page is written by hand: it must keep up with the commands and options the tool's
// own help lists.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "RecordingPort.h"
#include "Tool.h"
#include "ToolRun.h"

namespace {

// The text as roff writes it: a minus as \-.
std::string roffOf(const std::string& text)
{
    // Other characters pass through unchanged, so "--no-init" becomes "\-\-no\-init", which is the
    // spelling to look for in the page source.
    std::string roff;
    for (char c : text)
        roff += c == '-' ? std::string("\\-") : std::string(1, c);
    return roff;
}

TEST(CliManPage, NamesEveryCommandAndOptionOfTheHelp)
{
    std::ifstream file(MAN_PAGE);
    ASSERT_TRUE(file.good()) << MAN_PAGE;
    std::stringstream text;
    text << file.rdbuf();
    const std::string page = text.str();

    const std::vector<std::string> commands = ToolCommandNames();
    ASSERT_FALSE(commands.empty());
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        // The ".B kx-enc8 " prefix makes this a search for the bold synopsis form, so a command
        // mentioned only in running text does not count.
        EXPECT_NE(page.find(std::string(".B kx-enc8 ") + command), std::string::npos);
        const std::string help = runTool({command.c_str(), "--help"}).out;
        const std::regex option("--([a-z-]+)");
        int options = 0;
        for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
             it != std::sregex_iterator(); ++it) {
            ++options;
            EXPECT_NE(page.find(roffOf(it->str())), std::string::npos) << it->str();
        }
        // Without a floor, a help text in which the pattern finds nothing would skip the loop and
        // pass with no option checked.
        EXPECT_GE(options, 2);
    }
}

TEST(CliManPage, NamesEveryFieldOfTheJsonOutputs)
{
    std::ifstream file(MAN_PAGE);
    std::stringstream text;
    text << file.rdbuf();
    const std::string page = text.str();
    RecordingPort::Reset();
    RecordingPort::AnswerAsCard({});
    for (auto args :
         {std::initializer_list<const char*>{"probe", "--format", "json"},
          std::initializer_list<const char*>{"check", "--seconds", "1", "--format", "json"}}) {
        SCOPED_TRACE(*args.begin());
        const std::string json = runTool(args).out;
        // The colon after the closing quote picks out keys and leaves string values alone; group 1
        // is the bare name without quotes.
        const std::regex field("\"([a-z_]+)\":");
        int fields = 0;
        for (auto it = std::sregex_iterator(json.begin(), json.end(), field);
             it != std::sregex_iterator(); ++it) {
            ++fields;
            const std::string roff = roffOf((*it)[1].str());
            // Set in bold, alone or followed by punctuation.
            EXPECT_TRUE(page.find(".B " + roff + "\n") != std::string::npos ||
                        page.find(".BR " + roff + " ") != std::string::npos)
                << (*it)[1].str();
        }
        // Guards against empty or unrecognised output, which would otherwise leave nothing to
        // compare. The JSON is printed on failure to show what came back.
        EXPECT_GE(fields, 5) << json;
    }
    // The recorder's state is static and outlives the test. The checks above are EXPECTs, which do
    // not return, so a failed one still reaches this reset.
    RecordingPort::Reset();
}

} // namespace
