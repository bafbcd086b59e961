// kx-enc8d's settings: the configuration file's lines and the options that override them.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "Settings.h"
#include "TestFolder.h"

using namespace kxenc8d;

namespace {

class ServiceSettingsTest : public ::testing::Test
{
protected:
    servicetest::TestFolder m_folder;

    // Writes the text to one fixed path, so a second call in the same test replaces the first
    // file. The stream is a temporary that closes at the end of its statement, so the content is
    // on disk before the path is returned.
    std::string config(const std::string& text)
    {
        const std::string path = m_folder.path() + "/kx-enc8d.conf";
        std::ofstream(path) << text;
        return path;
    }
};

TEST_F(ServiceSettingsTest, FileAndOptionsBothSetAndTheOptionWins)
{
    // The lines differ in form on purpose: a comment, a blank line, a key and value parted by an
    // equals sign or only by a space, and blanks around the line and inside the list.
    const std::string path = config("# a comment\n"
                                    "\n"
                                    "base = 280\n"
                                    "rate 500\n"
                                    "  ring-seconds=3  \n"
                                    "resolution = 100, 200,300,400,500,600,700,800\n"
                                    "control-group = plant\n");
    // Both spellings of an option are used, --rate=2000 in one argument and --socket with its
    // value in the next.
    const Invocation run = readInvocation(
        {"--config", path, "--rate=2000", "--socket", "/tmp/x.sock"}, "/nonexistent");
    ASSERT_TRUE(run.settings) << run.error;
    const ServiceSettings& s = *run.settings;
    // The base is read as hexadecimal without a prefix: 280 in the file means 0x280, which is 640.
    EXPECT_EQ(s.sampler.base, 0x280);
    // The file says 500 and the option 2000. The ring seconds below have no option, so the file's
    // 3 stands.
    EXPECT_EQ(s.sampler.rate, 2000u);
    EXPECT_EQ(s.sampler.ringSeconds, 3u);
    EXPECT_EQ(s.sampler.resolutions[0], 100u);
    EXPECT_EQ(s.sampler.resolutions[7], 800u);
    EXPECT_EQ(s.controlGroup, "plant");
    EXPECT_EQ(s.socketPath, "/tmp/x.sock");
}

TEST_F(ServiceSettingsTest, DefaultsWithoutAFile)
{
    // The nonexistent path in the second argument is no error here, whereas a file named with
    // --config must be readable, as the missing_file row below shows.
    const Invocation run = readInvocation({}, "/nonexistent");
    ASSERT_TRUE(run.settings) << run.error;
    EXPECT_EQ(run.settings->sampler.base, 0x300);
    EXPECT_EQ(run.settings->sampler.rate, 1000u);
    EXPECT_EQ(run.settings->sampler.ringSeconds, 10u);
    EXPECT_EQ(run.settings->sampler.resolutions[3], 1000u);
    EXPECT_EQ(run.settings->controlGroup, "kx-enc8-control");
    // "/card-300.sock" is 14 characters long. Only this tail is compared, which leaves the folder
    // before it open; the 300 matches the default base in hexadecimal.
    EXPECT_EQ(run.settings->socketPath.substr(run.settings->socketPath.size() - 14),
              "/card-300.sock");
}

TEST_F(ServiceSettingsTest, TheShippedExampleReads)
{
    // Fails when a setting is renamed or its range narrowed without the example following. The
    // values in the example are not checked.
    const Invocation run = readInvocation({"--config", KX_EXAMPLE_CONFIG}, "/nonexistent");
    EXPECT_TRUE(run.settings) << run.error;
}

TEST_F(ServiceSettingsTest, RefusalsNameWhatIsWrong)
{
    const struct
    {
        const char* name;
        std::string file; // empty: no file
        std::vector<std::string> args;
        // A fragment looked for anywhere in the error, so a row need not know the test folder that
        // precedes the file name.
        const char* says;
    } rows[] = {
        {"unknown_key_with_its_line",
         "rate = 100\n\nspeed = 3\n",
         {},
         "kx-enc8d.conf:3: unknown setting 'speed'"},
        {"no_value", "rate\n", {}, "kx-enc8d.conf:1: expected 'key = value'"},
        {"bad_value_with_its_line",
         "# x\nrate = fast\n",
         {},
         "kx-enc8d.conf:2: the rate must be a whole number from 1 to 10000"},
        {"unknown_option", "", {"--speed", "3"}, "unknown option --speed"},
        {"option_without_value", "", {"--rate"}, "--rate needs a value"},
        {"rate_zero", "", {"--rate", "0"}, "from 1 to 10000"},
        {"rate_too_high", "", {"--rate", "10001"}, "from 1 to 10000"},
        {"base_not_hex", "", {"--base", "3g0"}, "hexadecimal"},
        {"base_off_the_jumpers", "", {"--base", "310"}, "jumpers give a multiple of 20"},
        {"base_too_high", "", {"--base", "400"}, "'400' is no base address"},
        {"resolution_count",
         "",
         {"--resolution", "1,2,3"},
         "one number for every channel or eight"},
        {"resolution_zero", "", {"--resolution", "0"}, "from 1 to 16777216"},
        {"socket_relative", "", {"--socket", "s.sock"}, "absolute path"},
        {"ring_too_big",
         "",
         {"--rate", "10000", "--ring-seconds", "1000"},
         "give fewer ring seconds"},
        {"stray_argument", "", {"300"}, "unexpected argument '300'"},
        {"missing_file", "", {"--config", "/nonexistent/kx-enc8d.conf"}, "cannot read"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The row is const, so the arguments are copied before the configuration file is put in
        // front of them.
        std::vector<std::string> args = row.args;
        if (!row.file.empty()) {
            // Both go in at the front, so the path is inserted first and ends up behind --config.
            args.insert(args.begin(), config(row.file));
            args.insert(args.begin(), "--config");
        }
        const Invocation run = readInvocation(args, "/nonexistent");
        EXPECT_FALSE(run.settings);
        // Refusals end with status 2, help and version with 0. None of them gives settings, so a
        // caller has to test settings, not status, to know whether to run.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.error.find(row.says), std::string::npos) << run.error;
        EXPECT_EQ(run.error.find('\n'), std::string::npos) << "one line: " << run.error;
    }
}

TEST_F(ServiceSettingsTest, HelpAndVersion)
{
    const Invocation help = readInvocation({"--rate", "5", "--help"}, "/nonexistent");
    EXPECT_FALSE(help.settings);
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--config", "--base", "--socket", "--rate", "--control-group",
                               "--ring-seconds", "--resolution", "--modbus", "--mqtt"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
    const Invocation version = readInvocation({"--version"}, "/nonexistent");
    EXPECT_EQ(version.status, 0);
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(version.output.rfind("kx-enc8d ", 0), 0u) << version.output;
}

// The man page is written by hand: it must keep up with the options and the protocol.
TEST(ServiceManPage, NamesEveryOptionRequestAndClass)
{
    std::ifstream file(KX_SERVICE_MAN_PAGE);
    ASSERT_TRUE(file.good()) << KX_SERVICE_MAN_PAGE;
    std::stringstream text;
    text << file.rdbuf();
    const std::string page = text.str();
    // Kept in a named string because the regex iterators below point into it for the whole loop.
    // The options are taken from the help itself, so one added there has to appear in the man page
    // as well.
    const std::string help = readInvocation({"--help"}, "/nonexistent").output;
    const std::regex option("--([a-z-]+)");
    int options = 0;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it) {
        ++options;
        // For example, --ring-seconds is looked for as \-\-ring\-seconds.
        std::string roff; // roff writes a minus as \-
        for (const char c : it->str())
            roff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(page.find(roff), std::string::npos) << it->str();
    }
    // Without this, a help text in which the pattern finds nothing would pass the loop unchecked.
    // It counts matches, so an option mentioned twice counts twice.
    EXPECT_GT(options, 10);
    // \(dq is how roff writes a double quote, so the page must show "cmd":"read" and so on.
    for (const char* name : {"version", "status", "read", "watch", "unwatch", "flags", "init",
                             "reset", "preset", "mode", "index", "clear-error", "probe"})
        EXPECT_NE(page.find(std::string("\\(dqcmd\\(dq:\\(dq") + name + "\\(dq"), std::string::npos)
            << name;
    // The closing quote is part of the search, so "samples" in the page cannot stand in for
    // "sample".
    for (const char* name :
         {"version", "status", "sample", "samples", "flags", "probe", "overrun", "ok", "error"})
        EXPECT_NE(page.find(std::string("\\(dqclass\\(dq:\\(dq") + name + "\\(dq"),
                  std::string::npos)
            << name;
}

} // namespace
