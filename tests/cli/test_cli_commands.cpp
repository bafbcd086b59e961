// The port traffic of each kx-enc8 command, and the command lines it refuses before any port
// is touched.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "CounterChips.h"
#include "KxEnc8Version.h"
#include "RecordingPort.h"
#include "ToolRun.h"

namespace {

// Runs kx-enc8 command lines in-process with runTool against the RecordingPort double, then
// compares exit status, printed text and the port accesses the double logged. The helpers build
// expected logs: single accesses go into whole transactions (a sample, a presence test), and
// joined chains these in the order the command must send them. Log is compared with the
// transaction marks in place, PortLog with the marks filtered out. The double's state is shared by
// the whole program, so the fixture puts a fresh card in before each test, and tests that loop
// over command lines mostly renew it for each run.
PortAccess out(unsigned short port, unsigned char value)
{
    return {PortAccess::Out, port, value};
}
// The value is the byte the double is expected to have answered with, so a comparison checks what
// the tool was given as well as where it read.
PortAccess in(unsigned short port, unsigned char value)
{
    return {PortAccess::In, port, value};
}

// One sample as ReadCounters takes it: in one transaction, a latch (0x91) to each chip holding a
// chosen channel, then three bytes from each chosen channel's data port (the card's counters at 0).
std::vector<PortAccess> sampleOf(std::initializer_list<int> channels, unsigned short base = 0x300)
{
    std::vector<PortAccess> all{TransactionBegin()};
    // No chip has this number, so the first channel always brings a latch.
    int latched = -1;
    for (int ch : channels) {
        // Two channels share a chip, and the latch goes to the control port of its even channel.
        // For {0, 5} the chips are 0 and 2: latches to 301 and 309, then three reads each of 300
        // and 30A. Only the channel just before is remembered, so list a chip's two channels side
        // by side; {0, 2, 1} would expect chip 0 to be latched twice.
        if (ch / 2 != latched)
            all.push_back(out(static_cast<unsigned short>(base + 4 * (ch / 2) + 1), 0x91));
        latched = ch / 2;
    }
    // A second loop, because every latch must come before the first count is read: the sample then
    // holds counts taken as close together as the bus allows.
    for (int ch : channels) {
        for (int byte = 0; byte < 3; ++byte)
            all.push_back(in(static_cast<unsigned short>(base + 2 * ch), 0x00));
    }
    all.push_back(TransactionEnd());
    return all;
}

// The presence test: one flag-register read per chip, in one transaction; the card's read 00.
std::vector<PortAccess> presence(unsigned short base = 0x300)
{
    // Chip n is asked at base + 4n + 1, the control port of its even channel. The order of the
    // chips counts, since logs are compared entry by entry.
    return {TransactionBegin(),   in(base + 0x1, 0x00), in(base + 0x5, 0x00),
            in(base + 0x9, 0x00), in(base + 0xD, 0x00), TransactionEnd()};
}

// Keeps the order of the parts and their transaction marks, so the result can be held against Log
// as it is, or against PortLog after withoutTransactions.
std::vector<PortAccess> joined(std::initializer_list<std::vector<PortAccess>> parts)
{
    std::vector<PortAccess> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Drops the begin and end marks and keeps the order of the rest, which gives an expected list the
// form of PortLog.
std::vector<PortAccess> withoutTransactions(const std::vector<PortAccess>& log)
{
    std::vector<PortAccess> ports;
    for (const PortAccess& a : log) {
        if (a.kind == PortAccess::In || a.kind == PortAccess::Out)
            ports.push_back(a);
    }
    return ports;
}

// The array behind the braces lives as long as this namespace-scope list, so it can be handed to
// sampleOf at any time.
const std::initializer_list<int> allChannels = {0, 1, 2, 3, 4, 5, 6, 7};

// A card at 300 that answers as the chips do; every other base is empty bus.
void freshCard()
{
    // Reset alone leaves an empty bus, as the probe test uses it, so the card has to be put in
    // after it. It also starts the log again, without which a run would be compared together with
    // the accesses of the run before.
    RecordingPort::Reset();
    RecordingPort::AnswerAsCard({});
}

// The double is global to the test program. Resetting it after each test as well as before keeps a
// card or a scripted read from reaching tests outside this fixture.
class CliCommands : public ::testing::Test
{
protected:
    void SetUp() override { freshCard(); }
    void TearDown() override { RecordingPort::Reset(); }
};

TEST_F(CliCommands, EachCommandSendsItsPortSequence)
{
    struct Row
    {
        const char* name;
        // Holds only a pointer to the array behind the braces. That array lives as long as the
        // rows because Row is an aggregate initialised in place; with a constructor, or with the
        // rows copied into a vector, the list would dangle.
        std::initializer_list<const char*> args;
        std::vector<PortAccess> traffic; // with the transaction boundaries
    };
    // Wraps one sequence in a transaction of its own: a single write becomes begin, write, end.
    // The list is taken by value, so it can be changed here.
    const auto alone = [](std::vector<PortAccess> ports) {
        ports.insert(ports.begin(), TransactionBegin());
        ports.push_back(TransactionEnd());
        return ports;
    };
    // Channel n has its data port at base + 2n and its control port one above: channel 3 uses 306
    // and 307, channel 6 has its control port at 30D. The preset ABCDEF goes out as EF, CD, AB
    // after the command 81. A list such as 5,4,0 for mode yields one command per chip, sent
    // through the first channel named on it, while read takes 5,0 in ascending order. A count of N
    // for read means N + 1 samples, as the baseline comes first.
    const Row rows[] = {
        // A writing command looks afterwards whether a card answers: one flag read per chip.
        {"reset takes several channels, one axis each",
         {"reset", "1", "6"},
         joined({alone({out(0x303, 0x02)}), alone({out(0x30D, 0x02)}), presence()})},
        {"reset takes a list as read does",
         {"reset", "0-1,6"},
         joined({alone({out(0x301, 0x02)}), alone({out(0x303, 0x02)}), alone({out(0x30D, 0x02)}),
                 presence()})},
        {"preset sends three bytes low first",
         {"preset", "3", "abcdef"},
         joined({alone({out(0x307, 0x81), out(0x306, 0xEF), out(0x306, 0xCD), out(0x306, 0xAB)}),
                 presence()})},
        {"preset with 0x",
         {"preset", "0", "0x12"},
         joined({alone({out(0x301, 0x81), out(0x300, 0x12), out(0x300, 0x00), out(0x300, 0x00)}),
                 presence()})},
        {"preset on a list of channels",
         {"preset", "4,7", "1"},
         joined({alone({out(0x309, 0x81), out(0x308, 0x01), out(0x308, 0x00), out(0x308, 0x00)}),
                 alone({out(0x30F, 0x81), out(0x30E, 0x01), out(0x30E, 0x00), out(0x30E, 0x00)}),
                 presence()})},
        // Reading ones look before their first row.
        {"flags reads the control port once",
         {"flags", "2"},
         joined({presence(), alone({in(0x305, 0x00)})})},
        {"flags of two channels",
         {"flags", "2-3"},
         joined({presence(), alone({in(0x305, 0x00)}), alone({in(0x307, 0x00)})})},
        {"mode x2 on an odd channel goes to its own control port",
         {"mode", "5", "-m", "2"},
         joined({alone({out(0x30B, 0xB6)}), presence()})},
        {"mode x1",
         {"mode", "0", "--multiplier", "1"},
         joined({alone({out(0x301, 0xAE)}), presence()})},
        {"mode sends one command per chip",
         {"mode", "5,4,0", "-m", "1"},
         joined({alone({out(0x30B, 0xAE)}), alone({out(0x301, 0xAE)}), presence()})},
        // Reading does not write: the latch command (0x91 to each control port) is all it sends,
        // and a sample is one transaction: a latch per chip, then the counts.
        {"read: a baseline and a sample, latches and reads only",
         {"read", "-n", "1"},
         joined({presence(), sampleOf(allChannels), sampleOf(allChannels)})},
        {"read --no-init changes nothing",
         {"read", "--no-init", "-n", "1"},
         joined({presence(), sampleOf(allChannels), sampleOf(allChannels)})},
        {"read: only the chips of the channels chosen are latched",
         {"read", "--no-init", "-n", "2", "-c", "5,0", "-f", "csv"},
         joined({presence(), sampleOf({0, 5}), sampleOf({0, 5}), sampleOf({0, 5})})},
        {"read takes its channels as words too",
         {"read", "-n", "1", "2", "3"},
         joined({presence(), sampleOf({2, 3}), sampleOf({2, 3})})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs an empty log and a card in its first state, since the rows before it have
        // written to the double.
        freshCard();
        const ToolRun run = runTool(row.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(RecordingPort::PortLog(), withoutTransactions(row.traffic));
        // Where a sample begins and ends.
        if (*row.args.begin() == std::string("read")) {
            // Only for read are the transaction boundaries compared too, to show that the latches
            // and the counts they froze lie in one transaction. For the other commands the marks
            // in the table are filtered out above.
            EXPECT_EQ(RecordingPort::Log(), row.traffic);
        }
    }
}

// Both command lines must begin with the same 65 writes, so one set of checks serves init and read
// --init. The base 220 shows that the start-up sequence follows the option and not the default
// address.
TEST_F(CliCommands, InitAndReadWithInitStartTheCardAsCounterDemosInitDoes)
{
    // The chips' 60 writes, the board byte, then each chip's multiplier on its even channel.
    for (auto args : {std::initializer_list<const char*>{"init", "--base", "220", "-m", "1"},
                      std::initializer_list<const char*>{"read", "--init", "--base", "220", "-m",
                                                         "1", "-n", "1", "-c", "3"}}) {
        RecordingPort::Reset();
        RecordingPort::AnswerAsCard({.base = 0x220});
        const ToolRun run = runTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto log = RecordingPort::PortLog();
        // The checks below index up to entry 64: 60 chip writes, one board byte and four
        // multiplier commands. A shorter log must stop the test here, before it is read past its
        // end.
        ASSERT_GE(log.size(), 65u);
        EXPECT_EQ(log.front(), out(0x221, 0xC6));
        EXPECT_EQ(log[59], out(0x22D, 0xC1));
        // Entry 60 is the board byte at base + 14 hex, the last port of the card; entries 61 to 64
        // set x1 on each chip through the control port of its even channel.
        EXPECT_EQ(std::vector<PortAccess>(log.begin() + 60, log.begin() + 65),
                  (std::vector<PortAccess>{out(0x234, 0x01), out(0x221, 0xAE), out(0x225, 0xAE),
                                           out(0x229, 0xAE), out(0x22D, 0xAE)}));
    }
    // Read looks for the card, then goes on with its baseline and one sample of channel 3.
    const auto log = RecordingPort::PortLog();
    // The log is that of the loop's last run, so the read command line must stay last in the list
    // above. Channel 3 sits on chip 1: its latch goes to 225 and its bytes come from 226.
    EXPECT_EQ(
        std::vector<PortAccess>(log.begin() + 65, log.end()),
        withoutTransactions(joined({presence(0x220), sampleOf({3}, 0x220), sampleOf({3}, 0x220)})));
}

TEST_F(CliCommands, RefusesBadCommandLinesWithStatusTwoBeforeAnyPort)
{
    struct Row
    {
        std::initializer_list<const char*> args;
        const char* says;
    };
    // Values are judged by size, not by length: 000000001000000 is refused because it exceeds
    // FFFFFF, whatever its leading zeros. A base must be a multiple of 20 hex, which 310 and 230
    // are not. Homing needs resolution times multiplier to be 2 to 16777216, which is 2 to the
    // 24th: 1 x 1 is too small, and 4194305 x 4 = 16777220 is too large.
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
        {{"init", "--base", "310"}, "jumpers give a multiple of 20 from 0 to 3E0"},
        {{"init", "--base", "400"}, "'400' is no base address"},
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
        {{"read", "--bogus"},
         "the read command has no option '--bogus'; see 'kx-enc8 read --help'"},
        {{"read", "--chanels", "0"},
         "the read command has no option '--chanels'; did you mean --channels?"},
        {{"read", "--init", "--no-init"}, "opposite"},
        {{"--bogus"}, "kx-enc8 has no option '--bogus'"},
        {{"frobnicate"},
         "'frobnicate' is not a command of kx-enc8; its commands are init, probe, check, read, "
         "reset, preset, index, flags, mode and sim."},
        {{"index", "3"}, "FUNCTION is required"},
        {{"index", "3", "hmoe"}, "off, home or load, not 'hmoe'"},
        {{"index", "3", "home", "-r", "0"}, "resolution"},
        {{"index", "3", "home", "-r", "1", "-m", "1"}, "Homing needs 2 to 16777216"},
        {{"index", "3", "home", "-r", "4194305"}, "Homing needs 2 to 16777216"},
        {{"index", "3", "load", "--polarity", "up"}, "positive or negative"},
        {{"check", "--seconds", "0"}, "seconds"},
        {{"check", "9"}, "channels 0 to 7"},
        {{"check", "--format", "csv"}, "text or json"},
        {{"probe", "--format", "csv"}, "text or json"},
        {{}, "A command is required"},
    };
    for (const auto& row : rows) {
        std::string line;
        // The words are joined only to name the row when a check fails; the row without arguments
        // gives an empty name.
        for (const char* arg : row.args)
            line += std::string(arg) + " ";
        SCOPED_TRACE(line);
        freshCard();
        const ToolRun run = runTool(row.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
        // A search backwards from position 0 can match only at the start, so this checks the
        // prefix.
        EXPECT_EQ(run.err.rfind("kx-enc8: ", 0), 0u) << run.err;
        // The first line break must be the last character, which makes the message exactly one
        // line. With empty text both sides would wrap to the same value and agree; the two checks
        // above are what fail then.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_TRUE(RecordingPort::PortLog().empty());
    }
}

TEST_F(CliCommands, ABaseTheProcessMayNotUseStopsEveryCommandBeforeItsPorts)
{
    std::vector<std::uint16_t> asked;
    // Follows the checkBase contract: an empty answer allows the base, any other text is the
    // reason, which the tool prints after its own name. Each base asked about is recorded, so the
    // test can also count the questions.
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
        freshCard();
        const ToolRun run = runTool(args, false, {}, onlyAt300);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "kx-enc8: ports 0x220-0x234 are not granted\n");
        EXPECT_TRUE(RecordingPort::PortLog().empty());
    }
    // Six commands, six questions: each asks once, about the base on its command line. This has to
    // be compared before the next run, which adds 300 to the list.
    EXPECT_EQ(asked, std::vector<std::uint16_t>(6, 0x220));
    EXPECT_EQ(runTool({"flags", "0"}, false, {}, onlyAt300).status, 0);

    // The whole command line is read before the ports are asked for: a usage error anywhere in
    // it, help and the version never ask; neither does sim, which has no base.
    asked.clear();
    // Removes the accesses of the allowed run above, so that the empty log at the end speaks for
    // the following command lines alone.
    RecordingPort::Reset();
    for (auto args : {std::initializer_list<const char*>{"flags", "-b", "220", "9"},
                      std::initializer_list<const char*>{"read", "-b", "220", "--format", "xml"},
                      std::initializer_list<const char*>{"init", "-b", "230"},
                      std::initializer_list<const char*>{"reset", "-b", "220", "--help"},
                      std::initializer_list<const char*>{"--version"},
                      std::initializer_list<const char*>{"sim", "9"}}) {
        SCOPED_TRACE(*args.begin());
        // Status 1 is what a refused base gives. The rows end differently, with a usage error or
        // with help, so only that one status is ruled out.
        EXPECT_NE(runTool(args, false, {}, onlyAt300).status, 1);
    }
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(RecordingPort::Log().empty());
}

TEST_F(CliCommands, APortLibraryWindowRefusesOtherBasesAndTakesItsOwn)
{
    // The window runs from the base to base + 14 hex, the full range of a card. A card at 280
    // needs 280-294, which lies below the window.
    RecordingPort::SetGrantedWindow(0x300, 0x314);
    const ToolRun refused = runTool({"preset", "-b", "280", "0", "5"}, false, {}, CardPortsRefusal);
    EXPECT_EQ(refused.status, 1);
    // The message has the wording of formatOutsideWindow. It names the installed configuration
    // file only while KX_ENC8_PORTS_CONFIG holds no usable path, so the test relies on that
    // variable not being set in its environment.
    EXPECT_EQ(refused.err,
              "kx-enc8: this process was granted only the I/O ports 300-314; the card at 280 "
              "needs 280-294. Start it again with kx-enc8-ports --base 280 (the base must be "
              "listed in " KX_ENC8_INSTALLED_PORTS_CONFIG ").\n");
    EXPECT_TRUE(RecordingPort::Log().empty());
    // One port short of the card's last is refused too.
    RecordingPort::SetGrantedWindow(0x300, 0x313);
    // The flags command reads none of the highest ports, but the whole card is asked for: 300 to
    // 314 does not fit in a window that ends at 313.
    EXPECT_EQ(runTool({"flags", "0"}, false, {}, CardPortsRefusal).status, 1);
    EXPECT_TRUE(RecordingPort::PortLog().empty());
    RecordingPort::SetGrantedWindow(0x300, 0x314);
    EXPECT_EQ(runTool({"flags", "0"}, false, {}, CardPortsRefusal).status, 0);
    EXPECT_FALSE(RecordingPort::PortLog().empty());
}

TEST_F(CliCommands, ACardKeptBusyByAnotherProgramEndsReadWithStatusOne)
{
    // Stands for a library whose BeginCardTransaction fails. The empty port log below shows that
    // the tool does not fall back to single accesses outside a transaction, not even for the
    // presence test.
    RecordingPort::RefuseTransactions(true);
    const ToolRun run = runTool({"read", "-n", "3", "-f", "csv"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("kx-enc8: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
    EXPECT_TRUE(RecordingPort::PortLog().empty());
}

TEST_F(CliCommands, FlagsNamesEachBit)
{
    // 29 hex is 1 + 8 + 32, so bits 0, 3 and 5 are set; the expected lines run from bit 0 to bit
    // 6. One scripted byte is enough, because the presence test reads chip 1 at 305 and leaves 307
    // to the command itself.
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

TEST_F(CliCommands, OnAnEmptyBusEveryCardCommandSaysSoInOneLineWithStatusOne)
{
    // The card sits at 300: at 280 every port reads FF. Writing commands have written by then;
    // reading ones have shown no row.
    const std::string noCard =
        "kx-enc8: No card answers at base 280 (its chips' flags read FF, as an empty bus does): "
        "check the base with 'kx-enc8 probe' and the card's jumpers with Settings.\n";
    struct Row
    {
        const char* name;
        std::initializer_list<const char*> args;
    };
    const Row rows[] = {
        {"init", {"init", "--base", "280"}},
        {"reset", {"reset", "1", "--base", "280"}},
        {"preset", {"preset", "1", "10", "--base", "280"}},
        {"mode, which would otherwise say what changed",
         {"mode", "1", "--multiplier", "1", "--base", "280"}},
        {"index", {"index", "1", "home", "--base", "280"}},
        {"read, before its first row", {"read", "-n", "3", "-f", "csv", "--base", "280"}},
        {"read --init", {"read", "--init", "-n", "1", "--base", "280"}},
        {"flags, before its first row", {"flags", "0-1", "--base", "280"}},
        {"check, before it clears anything", {"check", "--seconds", "1", "--base", "280"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freshCard();
        const ToolRun run = runTool(row.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, noCard);
        EXPECT_EQ(run.out, "");
    }
    // A chip the command needs that does not answer fails it too; one it does not need does not.
    RecordingPort::Reset();
    // Bit n stands for chip n: 0D is 1101 in binary, so chip 1 is absent. Channel 3 lies on it and
    // its reset fails, while channel 0 on chip 0 can still be reset.
    RecordingPort::AnswerAsCard({.presentChips = 0x0D});
    const ToolRun missing = runTool({"reset", "3"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(
        missing.err,
        "kx-enc8: Chip 1 (channels 2 and 3) of the card at base 300 does not answer (flags read "
        "FF): 'kx-enc8 probe' tests each chip.\n");
    EXPECT_EQ(runTool({"reset", "0"}).status, 0);

    // A card whose flags answer while its counters all hold FFFFFF is a card.
    freshCard();
    // Six bytes are needed, three for the baseline and three for the one sample. The flags at 305
    // still read 00, so the card counts as present, and FFFFFF is shown as -1, its value as a
    // signed 24-bit number.
    RecordingPort::ScriptRead(0x304, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    const ToolRun allOnes = runTool({"read", "-c", "2", "-n", "1", "-f", "csv"});
    EXPECT_EQ(allOnes.status, 0) << allOnes.err;
    EXPECT_NE(allOnes.out.find(",-1,"), std::string::npos) << allOnes.out;
}

TEST_F(CliCommands, ProbeGivesALinePerChipAndAVerdict)
{
    struct Row
    {
        const char* name;
        // Without a value the double is left as an empty bus.
        std::optional<RecordingPort::CardDouble> card;
        int status;
        std::vector<const char*> says;
    };
    // A line stuck low spoils the same bit in each of the three bytes of the pattern: 04 gives the
    // difference 040404, named as D2. It reaches all the chips, so none answers rightly, whereas a
    // missing chip still leaves three.
    const Row rows[] = {
        {"a card",
         RecordingPort::CardDouble{},
         0,
         {"chip 0 (channels 0 and 1): answers\n", "chip 3 (channels 6 and 7): answers\n",
          "card found at base 300: all four chips answer; it is now programmed as 'kx-enc8 init' "
          "leaves it\n"}},
        {"an empty bus",
         std::nullopt,
         1,
         {"chip 2 (channels 4 and 5): does not answer",
          "no card at base 300: nothing answers there", "kx-enc8-settings"}},
        {"chip 1 missing",
         RecordingPort::CardDouble{.presentChips = 0x0D},
         1,
         {"chip 0 (channels 0 and 1): answers\n", "chip 1 (channels 2 and 3): does not answer",
          "but only 3 of its four chips answer rightly"}},
        {"data line 2 stuck low",
         RecordingPort::CardDouble{.stuckLow = 0x04},
         1,
         {"chip 0 (channels 0 and 1): answers wrongly: bits 040404 of the pattern came back "
          "changed (data lines D2)",
          "but only 0 of its four chips answer rightly"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Not freshCard, which would put a card in even for the row that wants none.
        RecordingPort::Reset();
        if (row.card)
            RecordingPort::AnswerAsCard(*row.card);
        const ToolRun run = runTool({"probe"});
        EXPECT_EQ(run.status, row.status) << run.err;
        for (const char* text : row.says)
            EXPECT_NE(run.out.find(text), std::string::npos) << text << " in\n" << run.out;
        // Four chip lines and the verdict.
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 5) << run.out;
    }
    RecordingPort::Reset();
    // 0B is 1011 in binary: chip 2 is absent. The card then counts as found although not all chips
    // answer, and the status is still 1.
    RecordingPort::AnswerAsCard({.presentChips = 0x0B});
    const ToolRun json = runTool({"probe", "--format", "json"});
    EXPECT_EQ(json.status, 1);
    EXPECT_NE(json.out.find("{\"base\":\"300\",\"found\":true,\"all_answer\":false,\"chips\":[{"
                            "\"chip\":0,\"channels\":[0,1],\"verdict\":\"answers\",\"differing_"
                            "bits\":\"000000\",\"data_lines\":[]}"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("{\"chip\":2,\"channels\":[4,5],\"verdict\":\"silent\""),
              std::string::npos)
        << json.out;
}

TEST_F(CliCommands, ProbeLeavesTheCardAsInitLeavesIt)
{
    // What follows the round trip is init's own sequence, with the multiplier asked for.
    ASSERT_EQ(runTool({"init", "-m", "2"}).status, 0);
    const std::vector<PortAccess> init = RecordingPort::PortLog();
    // Init's log goes on with the presence test; the first 65 entries are its writes alone (60 for
    // the chips, the board byte, four multipliers).
    const std::vector<PortAccess> initWrites(init.begin(), init.begin() + 65);
    freshCard();
    ASSERT_EQ(runTool({"probe", "-m", "2"}).status, 0);
    const std::vector<PortAccess> probe = RecordingPort::PortLog();
    // Strictly more than 65, as probe must have tested the chips before it programs them. Its log
    // has to end with init's writes, with nothing after them.
    ASSERT_GT(probe.size(), 65u);
    EXPECT_EQ(std::vector<PortAccess>(probe.end() - 65, probe.end()), initWrites);
}

TEST_F(CliCommands, IndexTakesTheHomingPresetFromResolutionAndMultiplier)
{
    const ToolRun run = runTool({"index", "3", "home", "-r", "500", "-m", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    // 500 lines x2 - 1 = 999 = 0x3E7, low byte first into channel 3's preset.
    const auto log = RecordingPort::PortLog();
    const std::vector<PortAccess> preset{out(0x307, 0x01), out(0x306, 0xE7), out(0x306, 0x03),
                                         out(0x306, 0x00)};
    // Looks for the four writes as one unbroken run anywhere in the log, so the other writes of
    // the index command may change without failing this test, but nothing may come between the
    // command 01 and its three bytes.
    EXPECT_NE(std::search(log.begin(), log.end(), preset.begin(), preset.end()), log.end());
    EXPECT_EQ(
        run.out,
        "channel 3: homes on its index: each pulse loads 3E7, so the count runs 0 to 999 within a "
        "revolution (0 one count after the pulse)\n");
    // The function word may stand after the options, and several channels take one line each.
    freshCard();
    EXPECT_EQ(
        runTool({"index", "2,5", "--polarity", "positive", "load"}).out,
        "channel 2: each index pulse loads the counter from its preset ('kx-enc8 preset' sets it)\n"
        "channel 5: each index pulse loads the counter from its preset ('kx-enc8 preset' sets "
        "it)\n");
}

TEST_F(CliCommands, CheckWritesNothingButTheClearingOfTheNoiseFlag)
{
    // The two seconds pass on the test's clock, so the run takes no real time.
    const ToolRun run = runTool({"check", "2,5", "--seconds", "2"});
    EXPECT_EQ(run.status, 1) << "nothing turns on the double";
    EXPECT_EQ(run.out.find("cleared the input-noise flag (E) of channels 2 and 5; nothing else on "
                           "the card changes"),
              0u)
        << run.out;
    std::vector<PortAccess> writes;
    // Latches are dropped by their value, whatever the port. What remains must be one 06 to each
    // chosen channel's own control port, 305 for channel 2 and 30B for channel 5.
    for (const PortAccess& a : RecordingPort::PortLog()) {
        if (a.kind == PortAccess::Out && a.value != 0x91) // the latch of every sample
            writes.push_back(a);
    }
    EXPECT_EQ(writes, (std::vector<PortAccess>{out(0x305, 0x06), out(0x30B, 0x06)}));
    EXPECT_NE(run.out.find("channel 2: did not move; no noise; no index pulse seen\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("not passed: channels 2 and 5 did not move\n"), std::string::npos)
        << run.out;
}

TEST_F(CliCommands, ModeSaysWhichChannelsChanged)
{
    // The multiplier belongs to the chip, so naming channel 5 changes channel 4 as well, and the
    // output must say so. In the second run the chips are listed in the order they were first
    // named: 2, then 0.
    EXPECT_EQ(runTool({"mode", "5", "-m", "4"}).out, "channels 4 and 5 now count x4\n");
    EXPECT_EQ(runTool({"mode", "5,4,0", "-m", "2"}).out,
              "channels 4 and 5 now count x2\nchannels 0 and 1 now count x2\n");
}

TEST_F(CliCommands, VersionIsOneLineOfThePackageVersion)
{
    // The base check refuses everything here, so status 0 shows that the version is printed
    // without asking for any ports.
    const ToolRun run =
        runTool({"--version"}, false, {}, [](std::uint16_t) { return std::string("no ports"); });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string("kx-enc8 ") + KXENC8_VERSION + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(RecordingPort::Log().empty());
}

TEST_F(CliCommands, EveryOptionOfTheTableSaysWhatTheShellCompletes)
{
    // Compared with an empty list instead of a size, so that a failure prints the names of the
    // options concerned.
    EXPECT_EQ(ToolOptionsWithoutCompletion(), std::vector<std::string>{});
    const ToolRun script = runTool({"--completion", "bash"});
    EXPECT_EQ(script.status, 0);
    EXPECT_NE(script.out.find("complete -F _kx_enc8 kx-enc8"), std::string::npos);
    EXPECT_TRUE(RecordingPort::Log().empty());
}

TEST_F(CliCommands, HelpForEachCommandGoesToStandardOutput)
{
    for (const char* command :
         {"init", "probe", "check", "read", "reset", "preset", "index", "flags", "mode", "sim"}) {
        SCOPED_TRACE(command);
        const ToolRun run = runTool({command, "--help"});
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find(std::string("kx-enc8 ") + command), std::string::npos) << run.out;
        // Compares two truths: the help must mention --base for every command except sim, and for
        // sim it must not.
        EXPECT_EQ(run.out.find("--base") != std::string::npos, std::string(command) != "sim");
        // The tool's words, not the parser's labels.
        for (const char* label : {"Excludes", "Needs", "REQUIRED", "TEXT", "Env:"})
            EXPECT_EQ(run.out.find(label), std::string::npos) << label << " in " << run.out;
    }
    EXPECT_NE(runTool({"--help"}).out.find("--version"), std::string::npos);
    EXPECT_TRUE(RecordingPort::Log().empty());
}

} // namespace
