// The port traffic of each kx-enc8 command, and the command lines it refuses before any port
// is touched.

#include <gtest/gtest.h>

#include <vector>

#include "CounterChips.h"
#include "KxEnc8Version.h"
#include "RecordingPort.h"
#include "ToolRun.h"

namespace {

PortAccess out(unsigned short port, unsigned char value) { return {PortAccess::Out, port, value}; }
PortAccess in(unsigned short port, unsigned char value) { return {PortAccess::In, port, value}; }

// One sample as ReadCounters takes it: in one transaction, a latch (0x91) to each chip holding a
// chosen channel, then three bytes from each chosen channel's data port (0xFF: empty bus).
std::vector<PortAccess> sampleOf(std::initializer_list<int> channels, unsigned short base = 0x300)
{
    std::vector<PortAccess> all{TransactionBegin()};
    int latched = -1;
    for (int ch : channels) {
        if (ch / 2 != latched)
            all.push_back(out(static_cast<unsigned short>(base + 4 * (ch / 2) + 1), 0x91));
        latched = ch / 2;
    }
    for (int ch : channels) {
        for (int byte = 0; byte < 3; ++byte)
            all.push_back(in(static_cast<unsigned short>(base + 2 * ch), 0xFF));
    }
    all.push_back(TransactionEnd());
    return all;
}

std::vector<PortAccess> joined(std::initializer_list<std::vector<PortAccess>> parts)
{
    std::vector<PortAccess> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<PortAccess> withoutTransactions(const std::vector<PortAccess>& log)
{
    std::vector<PortAccess> ports;
    for (const PortAccess& a : log) {
        if (a.kind == PortAccess::In || a.kind == PortAccess::Out)
            ports.push_back(a);
    }
    return ports;
}

const std::initializer_list<int> allChannels = {0, 1, 2, 3, 4, 5, 6, 7};

class CliCommands : public ::testing::Test {
protected:
    void SetUp() override { RecordingPort::Reset(); }
    void TearDown() override { RecordingPort::Reset(); }
};

TEST_F(CliCommands, EachCommandSendsItsPortSequence)
{
    struct Row {
        const char* name;
        std::initializer_list<const char*> args;
        std::vector<PortAccess> traffic; // with the transaction boundaries
    };
    const auto alone = [](std::vector<PortAccess> ports) {
        ports.insert(ports.begin(), TransactionBegin());
        ports.push_back(TransactionEnd());
        return ports;
    };
    const Row rows[] = {
        {"reset takes several channels, one axis each", {"reset", "1", "6"},
         joined({alone({out(0x303, 0x02)}), alone({out(0x30D, 0x02)})})},
        {"reset takes a list as read does", {"reset", "0-1,6"},
         joined({alone({out(0x301, 0x02)}), alone({out(0x303, 0x02)}), alone({out(0x30D, 0x02)})})},
        {"preset sends three bytes low first", {"preset", "3", "abcdef"},
         alone({out(0x307, 0x81), out(0x306, 0xEF), out(0x306, 0xCD), out(0x306, 0xAB)})},
        {"preset with 0x and the base moved", {"preset", "--base", "0x220", "0", "0x12"},
         alone({out(0x221, 0x81), out(0x220, 0x12), out(0x220, 0x00), out(0x220, 0x00)})},
        {"preset on a list of channels", {"preset", "4,7", "1"},
         joined({alone({out(0x309, 0x81), out(0x308, 0x01), out(0x308, 0x00), out(0x308, 0x00)}),
                 alone({out(0x30F, 0x81), out(0x30E, 0x01), out(0x30E, 0x00), out(0x30E, 0x00)})})},
        {"flags reads the control port once", {"flags", "2"}, alone({in(0x305, 0xFF)})},
        {"flags of two channels", {"flags", "2-3"}, joined({alone({in(0x305, 0xFF)}), alone({in(0x307, 0xFF)})})},
        {"mode x2 on an odd channel goes to its own control port", {"mode", "5", "-m", "2"}, alone({out(0x30B, 0xB6)})},
        {"mode x1", {"mode", "0", "--multiplier", "1"}, alone({out(0x301, 0xAE)})},
        {"mode sends one command per chip", {"mode", "5,4,0", "-m", "1"},
         joined({alone({out(0x30B, 0xAE)}), alone({out(0x301, 0xAE)})})},
        // Reading does not write: the latch command (0x91 to each control port) is all it sends,
        // and a sample is one transaction: a latch per chip, then the counts.
        {"read: a baseline and a sample, latches and reads only", {"read", "-n", "1"},
         joined({sampleOf(allChannels), sampleOf(allChannels)})},
        {"read --no-init changes nothing", {"read", "--no-init", "-n", "1"},
         joined({sampleOf(allChannels), sampleOf(allChannels)})},
        {"read: only the chips of the channels chosen are latched", {"read", "--no-init", "-n", "2", "-c", "5,0", "-f", "csv"},
         joined({sampleOf({0, 5}), sampleOf({0, 5}), sampleOf({0, 5})})},
        {"read takes its channels as words too", {"read", "-n", "1", "2", "3"}, joined({sampleOf({2, 3}), sampleOf({2, 3})})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingPort::Reset();
        const ToolRun run = runTool(row.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(RecordingPort::PortLog(), withoutTransactions(row.traffic));
        // Where a sample begins and ends.
        if (*row.args.begin() == std::string("read")) {
            EXPECT_EQ(RecordingPort::Log(), row.traffic);
        }
    }
}

TEST_F(CliCommands, InitAndReadWithInitStartTheCardAsCounterDemosInitDoes)
{
    // The chips' 60 writes, the board byte, then each chip's multiplier on its even channel.
    for (auto args : {std::initializer_list<const char*>{"init", "--base", "220", "-m", "1"},
                      std::initializer_list<const char*>{"read", "--init", "--base", "220", "-m", "1", "-n", "1", "-c", "3"}}) {
        RecordingPort::Reset();
        const ToolRun run = runTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto log = RecordingPort::PortLog();
        ASSERT_GE(log.size(), 65u);
        EXPECT_EQ(log.front(), out(0x221, 0xC6));
        EXPECT_EQ(log[59], out(0x22D, 0xC1));
        EXPECT_EQ(std::vector<PortAccess>(log.begin() + 60, log.begin() + 65),
                  (std::vector<PortAccess>{out(0x234, 0x01), out(0x221, 0xAE), out(0x225, 0xAE),
                                           out(0x229, 0xAE), out(0x22D, 0xAE)}));
    }
    // Read goes on with its baseline and one sample of channel 3.
    const auto log = RecordingPort::PortLog();
    EXPECT_EQ(std::vector<PortAccess>(log.begin() + 65, log.end()),
              withoutTransactions(joined({sampleOf({3}, 0x220), sampleOf({3}, 0x220)})));
}

TEST_F(CliCommands, RefusesBadCommandLinesWithStatusTwoBeforeAnyPort)
{
    struct Row {
        std::initializer_list<const char*> args;
        const char* says;
    };
    const Row rows[] = {
        {{"preset", "9", "0"}, "channels 0 to 7"},
        {{"preset", "3", "1000000"}, "at most FFFFFF"},
        {{"preset", "3", "000000001000000"}, "at most FFFFFF"},
        {{"preset", "3", "12g"}, "hexadecimal"},
        {{"preset", "3", "0x"}, "hexadecimal"},
        {{"preset", "3", "-1"}, "hexadecimal"},
        {{"preset", "3", "1", "2"}, "'2' is one word too many for the preset command"},
        {{"reset", "2", "8"}, "channels 0 to 7"},
        {{"reset", "0-8"}, "channels 0 to 7"},
        {{"reset", "1", "0-2"}, "twice"},
        {{"reset"}, "CH is required"},
        {{"flags", "1.5"}, "channels 0 to 7"},
        {{"init", "--base", "310"}, "jumpers give a base from 0 to 3E0 in steps of 20"},
        {{"init", "--base", "400"}, "not '400'"},
        {{"init", "--base", "FFE0"}, "jumpers"},
        {{"init", "--base", "10300"}, "at most FFFF"},
        {{"init", "-m", "3"}, "1, 2 or 4"},
        {{"mode", "2"}, "--multiplier is required"},
        {{"read", "--interval", "0"}, "interval"},
        {{"read", "--interval", "1e3"}, "whole number"},
        {{"read", "--count", "0"}, "count"},
        {{"read", "--count"}, "--count needs a value: N; see 'kx-enc8 read --help'."},
        {{"read", "--resolution", "-5"}, "whole number"},
        {{"read", "--channels", "0,8"}, "channels 0 to 7"},
        {{"read", "--channels", "3-1"}, "backwards"},
        {{"read", "--channels", "1,0-2"}, "twice"},
        {{"read", "--channels", ""}, "channels 0 to 7"},
        {{"read", "1", "--channels", "2"}, "once"},
        {{"read", "--format", "xml"}, "table, csv or json"},
        {{"read", "--preset", "3"}, "CH=HEX"},
        {{"read", "--preset", "3=1000000"}, "at most FFFFFF"},
        {{"read", "--preset", "8=F"}, "channels 0 to 7"},
        {{"read", "-p", "0-3=F9F", "-p", "3=1"}, "Channel 3's preset is given twice"},
        {{"read", "--bogus"}, "the read command has no option '--bogus'; see 'kx-enc8 read --help'"},
        {{"read", "--chanels", "0"}, "the read command has no option '--chanels'; did you mean --channels?"},
        {{"read", "--init", "--no-init"}, "opposite"},
        {{"--bogus"}, "kx-enc8 has no option '--bogus'"},
        {{"frobnicate"}, "'frobnicate' is not a command of kx-enc8; its commands are init, read, reset, preset, flags, mode and sim."},
        {{}, "A command is required"},
    };
    for (const auto& row : rows) {
        std::string line;
        for (const char* arg : row.args)
            line += std::string(arg) + " ";
        SCOPED_TRACE(line);
        RecordingPort::Reset();
        const ToolRun run = runTool(row.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.rfind("kx-enc8: ", 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_TRUE(RecordingPort::PortLog().empty());
    }
}

TEST_F(CliCommands, ABaseTheProcessMayNotUseStopsEveryCommandBeforeItsPorts)
{
    std::vector<std::uint16_t> asked;
    const auto onlyAt300 = [&](std::uint16_t base) {
        asked.push_back(base);
        return base == 0x300 ? std::string() : std::string("ports 0x220-0x234 are not granted");
    };
    for (auto args : {std::initializer_list<const char*>{"init", "-b", "220"},
                      std::initializer_list<const char*>{"read", "-b", "220", "-n", "1"},
                      std::initializer_list<const char*>{"reset", "-b", "220", "0"},
                      std::initializer_list<const char*>{"preset", "-b", "220", "0", "1"},
                      std::initializer_list<const char*>{"flags", "-b", "220", "0"},
                      std::initializer_list<const char*>{"mode", "-b", "220", "0", "-m", "1"}}) {
        SCOPED_TRACE(*args.begin());
        RecordingPort::Reset();
        const ToolRun run = runTool(args, false, {}, onlyAt300);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "kx-enc8: ports 0x220-0x234 are not granted\n");
        EXPECT_TRUE(RecordingPort::PortLog().empty());
    }
    EXPECT_EQ(asked, std::vector<std::uint16_t>(6, 0x220));
    EXPECT_EQ(runTool({"flags", "0"}, false, {}, onlyAt300).status, 0);

    // The whole command line is read before the ports are asked for: a usage error anywhere in
    // it, help and the version never ask; neither does sim, which has no base.
    asked.clear();
    RecordingPort::Reset();
    for (auto args : {std::initializer_list<const char*>{"flags", "-b", "220", "9"},
                      std::initializer_list<const char*>{"read", "-b", "220", "--format", "xml"},
                      std::initializer_list<const char*>{"init", "-b", "230"},
                      std::initializer_list<const char*>{"reset", "-b", "220", "--help"},
                      std::initializer_list<const char*>{"--version"},
                      std::initializer_list<const char*>{"sim", "9"}}) {
        SCOPED_TRACE(*args.begin());
        EXPECT_NE(runTool(args, false, {}, onlyAt300).status, 1);
    }
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(RecordingPort::Log().empty());
}

TEST_F(CliCommands, APortLibraryWindowRefusesOtherBasesAndTakesItsOwn)
{
    RecordingPort::SetGrantedWindow(0x300, 0x314);
    const ToolRun refused = runTool({"preset", "-b", "280", "0", "5"}, false, {}, CardPortsRefusal);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "kx-enc8: this process was granted only the I/O ports 300-314; the card at 280 "
                           "needs 280-294. Start it again with kx-enc8-ports --base 280 (the base must be "
                           "listed in " KX_ENC8_INSTALLED_PORTS_CONFIG ").\n");
    EXPECT_TRUE(RecordingPort::Log().empty());
    // One port short of the card's last is refused too.
    RecordingPort::SetGrantedWindow(0x300, 0x313);
    EXPECT_EQ(runTool({"flags", "0"}, false, {}, CardPortsRefusal).status, 1);
    EXPECT_TRUE(RecordingPort::PortLog().empty());
    RecordingPort::SetGrantedWindow(0x300, 0x314);
    EXPECT_EQ(runTool({"flags", "0"}, false, {}, CardPortsRefusal).status, 0);
    EXPECT_FALSE(RecordingPort::PortLog().empty());
}

TEST_F(CliCommands, ACardKeptBusyByAnotherProgramEndsReadWithStatusOne)
{
    RecordingPort::RefuseTransactions(true);
    const ToolRun run = runTool({"read", "-n", "3", "-f", "csv"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("kx-enc8: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
    EXPECT_TRUE(RecordingPort::PortLog().empty());
}

TEST_F(CliCommands, FlagsNamesEachBit)
{
    RecordingPort::ScriptRead(0x307, {0x29}); // channel 3: BT, S, U/D
    const ToolRun run = runTool({"flags", "3"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "channel 3 flags 0x29\n"
                       "  BT   1  borrow toggle\n"
                       "  CT   0  carry toggle\n"
                       "  CPT  0  compare toggle\n"
                       "  S    1  sign\n"
                       "  E    0  error (input noise)\n"
                       "  U/D  1  counting up\n"
                       "  IDX  0  index active\n");
}

TEST_F(CliCommands, AFlagRegisterOfAllOnesSaysThatNoCardAnswers)
{
    // Bit 7 of a chip's flag register reads 0: FF from every channel asked is the empty bus.
    const std::string noCard = "kx-enc8: no card answers at base 280: every port read FF. Check the card's address "
                               "jumpers (kx-enc8-settings shows them) and give the base they set with --base.\n";
    const ToolRun empty = runTool({"flags", "--base", "280", "0-1"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.err, noCard);
    EXPECT_NE(empty.out.find("channel 1 flags 0xFF"), std::string::npos);
    RecordingPort::Reset();
    RecordingPort::ScriptRead(0x283, {0x20});
    EXPECT_EQ(runTool({"flags", "--base", "280", "0-1"}).err, "");
}

TEST_F(CliCommands, ModeSaysWhichChannelsChanged)
{
    EXPECT_EQ(runTool({"mode", "5", "-m", "4"}).out, "channels 4 and 5 now count x4\n");
    EXPECT_EQ(runTool({"mode", "5,4,0", "-m", "2"}).out, "channels 4 and 5 now count x2\nchannels 0 and 1 now count x2\n");
}

TEST_F(CliCommands, VersionIsOneLineOfThePackageVersion)
{
    const ToolRun run = runTool({"--version"}, false, {}, [](std::uint16_t) { return std::string("no ports"); });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string("kx-enc8 ") + KXENC8_VERSION + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(RecordingPort::Log().empty());
}

TEST_F(CliCommands, EveryOptionOfTheTableSaysWhatTheShellCompletes)
{
    EXPECT_EQ(ToolOptionsWithoutCompletion(), std::vector<std::string>{});
    const ToolRun script = runTool({"--completion", "bash"});
    EXPECT_EQ(script.status, 0);
    EXPECT_NE(script.out.find("complete -F _kx_enc8 kx-enc8"), std::string::npos);
    EXPECT_TRUE(RecordingPort::Log().empty());
}

TEST_F(CliCommands, HelpForEachCommandGoesToStandardOutput)
{
    for (const char* command : {"init", "read", "reset", "preset", "flags", "mode", "sim"}) {
        SCOPED_TRACE(command);
        const ToolRun run = runTool({command, "--help"});
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find(std::string("kx-enc8 ") + command), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("--base") != std::string::npos, std::string(command) != "sim");
        // The tool's words, not the parser's labels.
        for (const char* label : {"Excludes", "Needs", "REQUIRED", "TEXT", "Env:"})
            EXPECT_EQ(run.out.find(label), std::string::npos) << label << " in " << run.out;
    }
    EXPECT_NE(runTool({"--help"}).out.find("--version"), std::string::npos);
    EXPECT_TRUE(RecordingPort::Log().empty());
}

} // namespace
