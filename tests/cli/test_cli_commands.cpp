// The port traffic of each kx-enc8 command, and the command lines it refuses before any port
// is touched.

#include <gtest/gtest.h>

#include <vector>

#include "CounterChips.h"
#include "RecordingPort.h"
#include "ToolRun.h"

namespace {

PortAccess out(unsigned short port, unsigned char value) { return {PortAccess::Out, port, value}; }
PortAccess in(unsigned short port, unsigned char value) { return {PortAccess::In, port, value}; }

// A counter read: latch on the control port, three bytes from the data port (0xFF: empty bus).
std::vector<PortAccess> counterRead(unsigned short dataPort)
{
    return {out(dataPort + 1, 0x91), in(dataPort, 0xFF), in(dataPort, 0xFF), in(dataPort, 0xFF)};
}

// A baseline of every channel, then one sample of every channel, as a plain read takes them.
std::vector<PortAccess> twoPollsOfAll()
{
    std::vector<PortAccess> all;
    for (int poll = 0; poll < 2; ++poll) {
        for (int ch = 0; ch < 8; ++ch) {
            const auto part = counterRead(static_cast<unsigned short>(0x300 + 2 * ch));
            all.insert(all.end(), part.begin(), part.end());
        }
    }
    return all;
}

std::vector<PortAccess> joined(std::initializer_list<std::vector<PortAccess>> parts)
{
    std::vector<PortAccess> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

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
        std::vector<PortAccess> traffic;
    };
    const Row rows[] = {
        {"reset takes several channels, one axis each", {"reset", "1", "6"}, {out(0x303, 0x02), out(0x30D, 0x02)}},
        {"preset sends three bytes low first", {"preset", "3", "abcdef"},
         {out(0x307, 0x81), out(0x306, 0xEF), out(0x306, 0xCD), out(0x306, 0xAB)}},
        {"preset with 0x and the base moved", {"preset", "--base", "0x220", "0", "0x12"},
         {out(0x221, 0x81), out(0x220, 0x12), out(0x220, 0x00), out(0x220, 0x00)}},
        {"flags reads the control port once", {"flags", "2"}, {in(0x305, 0xFF)}},
        {"mode x2 on an odd channel goes to its own control port", {"mode", "5", "-m", "2"}, {out(0x30B, 0xB6)}},
        {"mode x1", {"mode", "0", "--multiplier", "1"}, {out(0x301, 0xAE)}},
        // Reading does not write: the latch command (0x91 to each control port) is all it sends.
        {"read: latch commands and reads only", {"read", "-n", "1"}, twoPollsOfAll()},
        {"read --no-init changes nothing", {"read", "--no-init", "-n", "1"}, twoPollsOfAll()},
        {"read --no-init: a baseline, then each sample, channels in the order given",
         {"read", "--no-init", "-n", "2", "-c", "5,0", "-f", "csv"},
         joined({counterRead(0x30A), counterRead(0x300), counterRead(0x30A), counterRead(0x300),
                 counterRead(0x30A), counterRead(0x300)})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingPort::Reset();
        const ToolRun run = runTool(row.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(RecordingPort::PortLog(), row.traffic);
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
        const auto& log = RecordingPort::PortLog();
        ASSERT_GE(log.size(), 65u);
        EXPECT_EQ(log.front(), out(0x221, 0xC6));
        EXPECT_EQ(log[59], out(0x22D, 0xC1));
        EXPECT_EQ(std::vector<PortAccess>(log.begin() + 60, log.begin() + 65),
                  (std::vector<PortAccess>{out(0x234, 0x01), out(0x221, 0xAE), out(0x225, 0xAE),
                                           out(0x229, 0xAE), out(0x22D, 0xAE)}));
    }
    // Read goes on with its baseline and one sample of channel 3.
    const std::vector<PortAccess> ports = RecordingPort::PortLog();
    EXPECT_EQ(std::vector<PortAccess>(ports.begin() + 65, ports.end()),
              joined({counterRead(0x226), counterRead(0x226)}));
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
        {{"reset", "2", "8"}, "channels 0 to 7"},
        {{"reset"}, "CH is required"},
        {{"flags", "1.5"}, "channels 0 to 7"},
        {{"init", "--base", "FFEC"}, "too high"},
        {{"init", "--base", "10300"}, "at most FFFF"},
        {{"init", "-m", "3"}, "1, 2 or 4"},
        {{"mode", "2"}, "--multiplier is required"},
        {{"read", "--interval", "0"}, "interval"},
        {{"read", "--interval", "1e3"}, "whole number"},
        {{"read", "--count", "0"}, "count"},
        {{"read", "--resolution", "-5"}, "whole number"},
        {{"read", "--channels", "0,8"}, "channels 0 to 7"},
        {{"read", "--channels", "3-1"}, "backwards"},
        {{"read", "--channels", "1,0-2"}, "twice"},
        {{"read", "--channels", ""}, "channels 0 to 7"},
        {{"read", "--format", "xml"}, "table, csv or json"},
        {{"read", "--bogus"}, "bogus"},
        {{"read", "--init", "--no-init"}, "excludes"},
        {{}, "subcommand is required"},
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
        EXPECT_NE(run.err.find("kx-enc8: "), std::string::npos) << run.err;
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
}

TEST_F(CliCommands, APortLibraryWindowRefusesOtherBasesAndTakesItsOwn)
{
    RecordingPort::SetGrantedWindow(0x300, 0x314);
    const ToolRun refused = runTool({"preset", "-b", "280", "0", "5"}, false, {}, CardPortsRefusal);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "kx-enc8: this process was granted only the I/O ports 300-314; the card at 280 "
                           "needs 280-294. Start it again with kx-enc8-ports --base 280 (the base must be "
                           "listed in /etc/kx-enc8/ports.conf).\n");
    EXPECT_TRUE(RecordingPort::PortLog().empty());
    // One port short of the card's last is refused too.
    RecordingPort::SetGrantedWindow(0x300, 0x313);
    EXPECT_EQ(runTool({"flags", "0"}, false, {}, CardPortsRefusal).status, 1);
    EXPECT_TRUE(RecordingPort::PortLog().empty());
    RecordingPort::SetGrantedWindow(0x300, 0x314);
    EXPECT_EQ(runTool({"flags", "0"}, false, {}, CardPortsRefusal).status, 0);
    EXPECT_FALSE(RecordingPort::PortLog().empty());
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

TEST_F(CliCommands, ModeSaysThatTheChipPartnerChangedToo)
{
    EXPECT_EQ(runTool({"mode", "5", "-m", "4"}).out, "channels 4 and 5 now count x4\n");
}

TEST_F(CliCommands, HelpForEachCommandGoesToStandardOutput)
{
    for (const char* command : {"init", "read", "reset", "preset", "flags", "mode"}) {
        SCOPED_TRACE(command);
        const ToolRun run = runTool({command, "--help"});
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find(std::string("kx-enc8 ") + command), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("--base"), std::string::npos);
    }
    EXPECT_TRUE(RecordingPort::PortLog().empty());
}

} // namespace
