/*
 * Pins down what the counter chip functions send to and read from the card's ports, byte by byte
 * and in order. The port functions run against RecordingPort, a static double that logs port
 * accesses together with transaction begins and ends, and that can replay scripted bytes, answer
 * as a whole card, refuse transactions or limit the granted ports. PortLog() gives the accesses
 * alone, Log() the begins and ends as well. Most tests are tables: each row resets the recorder,
 * makes one call and compares the log with the expected sequence. The count step, speed, homing
 * preset and message functions are checked by their return values alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "CounterChips.h"
#include "KxEnc8Card.h"
#include "RecordingPort.h"

namespace {

// Together with in(), lets an expected sequence read like the log itself. The recorder's entries
// are compared whole, so direction, port and value must all agree.
PortAccess out(unsigned short port, unsigned char value)
{
    return {PortAccess::Out, port, value};
}
PortAccess in(unsigned short port, unsigned char value)
{
    return {PortAccess::In, port, value};
}

// The recorder's state is static and outlives a test. Tests that refuse transactions or grant a
// window do not undo it themselves; they rely on the Reset here. Tests declared with plain TEST
// get none of this and must reset the recorder on their own if they touch it.
class CounterChips : public ::testing::Test
{
protected:
    void SetUp() override { RecordingPort::Reset(); }
    void TearDown() override { RecordingPort::Reset(); }
};

TEST_F(CounterChips, InitWritesFifteenBytesPerChipInOrder)
{
    InitCounterChips(0x300);

    // Each chip takes four ports: the even channel's data and control, then the odd channel's data
    // and control. For the chip at 0x300, a is 0x300, c is 0x301 and y is 0x302, while 0x303 stays
    // unused. The first command, C6, has bit 0 clear and so turns the count inputs off; the last,
    // C1, turns them on once the data bytes are in.
    std::vector<PortAccess> expected;
    for (unsigned short a = 0x300; a < 0x310; a += 4) {
        const auto c = static_cast<unsigned short>(a + 1), y = static_cast<unsigned short>(a + 2);
        for (auto access : {out(c, 0xC6), out(c, 0x85), out(a, 0x00), out(y, 0x00), out(c, 0x9E),
                            out(c, 0x83), out(c, 0xE1), out(c, 0xAE), out(a, 0xFF), out(a, 0xFF),
                            out(a, 0xFF), out(y, 0xFF), out(y, 0xFF), out(y, 0xFF), out(c, 0xC1)})
            expected.push_back(access);
    }
    // The size is asserted before front() and back() are used, since both need a log that is not
    // empty.
    ASSERT_EQ(RecordingPort::PortLog().size(), 60u);
    EXPECT_EQ(RecordingPort::PortLog(), expected);
    EXPECT_EQ(RecordingPort::PortLog().front(), out(0x301, 0xC6));
    EXPECT_EQ(RecordingPort::PortLog().back(), out(0x30D, 0xC1));
    // The odd channels take every command through bit 7 on their partner's control port.
    const std::set<unsigned short> oddControlPorts{0x303, 0x307, 0x30B, 0x30F};
    const std::vector<PortAccess> log = RecordingPort::PortLog();
    for (const auto& access : log)
        EXPECT_EQ(oddControlPorts.count(access.port), 0u) << "wrote to " << std::hex << access.port;
}

TEST_F(CounterChips, InitFollowsTheBaseAddress)
{
    InitCounterChips(0x220);
    // Fifteen writes a chip put chip 1's first write at index 15, on port 0x220 + 4 + 1 = 0x225.
    // The last write belongs to chip 3, on 0x220 + 12 + 1 = 0x22D.
    const auto& log = RecordingPort::PortLog();
    ASSERT_EQ(log.size(), 60u);
    EXPECT_EQ(log.front(), out(0x221, 0xC6));
    EXPECT_EQ(log[15], out(0x225, 0xC6));
    EXPECT_EQ(log.back(), out(0x22D, 0xC1));
}

// The chip writes leave every chip at x1 (command AE), so the multiplier asked for has to follow
// them. Bits 3 and 4 of the mode command carry it: AE is x1, B6 is x2 and BE is x4. The four
// multipliers {4, 1, 2, 4} therefore end the log with BE, AE, B6, BE on ports 301, 305, 309 and
// 30D.
TEST_F(CounterChips, InitCardEndsWithTheBoardByteAndEachChipsMultiplier)
{
    struct Row
    {
        const char* name;
        void (*init)();
        std::vector<unsigned char> commands; // chip 0 first
    };
    const Row rows[] = {
        {"one multiplier for all", [] { InitCard(0x300, 2); }, {0xB6, 0xB6, 0xB6, 0xB6}},
        {"a multiplier per chip",
         [] {
             InitCard(0x300, ChipMultipliers{4, 1, 2, 4});
         },
         {0xBE, 0xAE, 0xB6, 0xBE}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingPort::Reset();
        row.init();
        const auto& log = RecordingPort::PortLog();
        ASSERT_EQ(log.size(), 65u);
        // After the 60 chip writes: the board register, then one mode command per chip on its
        // even channel's control port.
        EXPECT_EQ(std::vector<PortAccess>(log.begin() + 60, log.end()),
                  (std::vector<PortAccess>{out(0x314, 0x01), out(0x301, row.commands[0]),
                                           out(0x305, row.commands[1]), out(0x309, row.commands[2]),
                                           out(0x30D, row.commands[3])}));
    }
}

// A channel's data port is the base plus twice the channel, and its control port is one above:
// channel 5 gives 30A and 30B. The mode commands have bit 7 set, so setting the multiplier of one
// channel sets it for the other channel of its chip too. The reset command 02 has bit 7 clear and
// leaves the partner's count alone.
TEST_F(CounterChips, SingleCommandsGoToTheChannelsControlPort)
{
    struct Row
    {
        const char* name;
        void (*send)();
        PortAccess access;
    };
    const Row rows[] = {
        {"x1 on channel 0", [] { SetMultiplier(kxenc8::dataPort(0x300, 0), 1); }, out(0x301, 0xAE)},
        {"x2 on channel 3", [] { SetMultiplier(kxenc8::dataPort(0x300, 3), 2); }, out(0x307, 0xB6)},
        {"x4 on channel 7", [] { SetMultiplier(kxenc8::dataPort(0x300, 7), 4); }, out(0x30F, 0xBE)},
        {"reset channel 5, one axis only", [] { ResetCounter(kxenc8::dataPort(0x300, 5)); },
         out(0x30B, 0x02)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingPort::Reset();
        row.send();
        EXPECT_EQ(RecordingPort::PortLog(), std::vector<PortAccess>{row.access});
    }
}

TEST_F(CounterChips, WritePresetSendsTheLowThreeBytesLowFirst)
{
    // Channel 3 at base 300; bits 24 to 31 must never reach the card.
    WritePreset(0x306, 0xAB123456);
    // All three bytes go to the same data port, so only their order after the command tells the
    // chip which is which. A lost or swapped write would give a different preset, not an error.
    EXPECT_EQ(RecordingPort::PortLog(),
              (std::vector<PortAccess>{out(0x307, 0x81), out(0x306, 0x56), out(0x306, 0x34),
                                       out(0x306, 0x12)}));
}

// The counter is 24 bits wide and bit 23 is its sign. The bytes 00, 01, FF make 0xFF0100, or
// 16711936; less 2^24 that is -65280. Without the sign extension a shaft turned slightly backwards
// from 0 would show about 16.7 million counts.
TEST(CounterChipsRead, ReadCounterSignExtendsTheLatchBytes)
{
    struct Row
    {
        const char* name;
        std::vector<unsigned char> bytes; // least significant first
        std::int32_t count;
    };
    const Row rows[] = {
        {"all ones is -1", {0xFF, 0xFF, 0xFF}, -1},
        {"most negative", {0x00, 0x00, 0x80}, -8388608},
        {"most positive", {0xFF, 0xFF, 0x7F}, 8388607},
        {"one", {0x01, 0x00, 0x00}, 1},
        {"bytes taken low first", {0x56, 0x34, 0x12}, 0x123456},
        {"negative with mixed bytes", {0x00, 0x01, 0xFF}, -65280},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingPort::Reset();
        // The scripted bytes are handed out one per read of the data port, in this order. The
        // script is set after the Reset, so nothing is left over from the row before.
        RecordingPort::ScriptRead(0x30A, row.bytes); // channel 5
        EXPECT_EQ(ReadCounter(0x30A), row.count);
        EXPECT_EQ(RecordingPort::PortLog(),
                  (std::vector<PortAccess>{out(0x30B, 0x91), in(0x30A, row.bytes[0]),
                                           in(0x30A, row.bytes[1]), in(0x30A, row.bytes[2])}));
    }
    // This test does not use the fixture, so it clears the last row's script itself.
    RecordingPort::Reset();
}

TEST_F(CounterChips, ReadFlagsReadsTheControlPortOnce)
{
    // The function is given the data port but reads the flags one port higher, and no command goes
    // out first. The exact log also shows that the flags are not polled.
    RecordingPort::ScriptRead(0x301, {0x3C});
    EXPECT_EQ(ReadFlags(0x300), 0x3C);
    EXPECT_EQ(RecordingPort::PortLog(), (std::vector<PortAccess>{in(0x301, 0x3C)}));
}

// The difference is taken modulo 2^24 and brought into -8388608 to 8388607, so a counter that
// wraps between two samples still gives a small step. From -8388000 to 8388000 the plain
// difference is 16776000; less 16777216 it is -1216. This holds only while the shaft moves less
// than half the circle between samples. At exactly half the direction cannot be known, and the
// step counts as down.
TEST(CounterChipsStep, StepsTakeTheShortWayRoundThe24BitCircle)
{
    struct Row
    {
        const char* name;
        std::int32_t last, current, step;
    };
    const Row rows[] = {
        {"up", 0, 5, 5},
        {"down", 5, 0, -5},
        {"up across the top", 8388607, -8388608, 1},
        {"down across the top", -8388608, 8388607, -1},
        {"up through zero", -1, 0, 1},
        {"largest step up", 0, 8388607, 8388607},
        {"half the circle is taken as down", 0, -8388608, -8388608},
        {"far up is the short way down", -8388000, 8388000, -1216},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CountStep(row.last, row.current), row.step);
    }
}

TEST(CounterChipsSpeed, WithoutCountsToARevolutionOrTimeElapsedTheSpeedIs0)
{
    // Not infinite, not NaN: a front end shows the 0 as it is.
    struct Row
    {
        const char* name;
        std::int32_t step;
        double countsPerRev;
        double elapsedMs;
    };
    // An undivided guard matters in each row: 50 counts over 0 would give infinity, 0 over 0 would
    // give NaN, and negative counts or time would turn the sign round. NaN compares unequal to
    // everything, so the equality check below would catch it.
    const Row rows[] = {
        {"no counts to a revolution", 50, 0, 100},
        {"fewer than no counts to a revolution", 50, -4000, 100},
        {"no counts to a revolution and no step", 0, 0, 100},
        {"no time elapsed", 50, 4000, 0},
        {"a clock gone back", -50, 4000, -10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SpeedRpm(row.step, row.countsPerRev, row.elapsedMs), 0.0);
    }
}

TEST_F(CounterChips, EachSequenceIsOneTransaction)
{
    // Begin, the function's accesses (as the tests above pin them), End: nothing of another
    // program can come between them.
    struct Row
    {
        const char* name;
        void (*send)();
        std::size_t accesses;
    };
    // For ReadCounters the 4 are the latch commands, one per chip, and the 24 are three bytes for
    // each of eight channels.
    const Row rows[] = {
        {"InitCounterChips", [] { InitCounterChips(0x300); }, 60},
        {"InitCard, its chip writes and mode commands inside", [] { InitCard(0x300, 4); }, 65},
        {"WritePreset", [] { WritePreset(0x306, 0x123456); }, 4},
        {"ReadCounter", [] { ReadCounter(0x30A); }, 4},
        {"ReadCounters of all eight", [] { ReadCounters(0x300); }, 4 + 24},
        {"ReadFlags", [] { ReadFlags(0x300); }, 1},
        {"SetMultiplier", [] { SetMultiplier(0x302, 2); }, 1},
        {"ResetCounter", [] { ResetCounter(0x302); }, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingPort::Reset();
        row.send();
        const auto& log = RecordingPort::Log();
        ASSERT_EQ(RecordingPort::PortLog().size(), row.accesses);
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log.front(), TransactionBegin());
        EXPECT_EQ(log.back(), TransactionEnd());
        // Pairs inside (a function calling another) nest: the outermost one never closes early.
        int depth = 0;
        // A begin raises the depth by one, an end lowers it by one and a port access leaves it as
        // it is. The depth must stay above 0 at every entry but the last, where the outermost end
        // brings it to 0. Two transactions one after the other would touch 0 in between and fail,
        // although their first and last entries look right.
        for (std::size_t i = 0; i < log.size(); ++i) {
            depth += log[i] == TransactionBegin() ? 1 : log[i] == TransactionEnd() ? -1 : 0;
            if (i + 1 < log.size()) {
                ASSERT_GT(depth, 0) << "the card given back at entry " << i;
            }
        }
        EXPECT_EQ(depth, 0);
    }
}

// A transaction that cannot begin must throw before any port is touched, so that another program's
// sequence is not disturbed. The recorder logs the refused begin, but nothing was opened, so an
// end here would give back a card that was not held.
TEST_F(CounterChips, ARefusedTransactionSendsNothing)
{
    RecordingPort::RefuseTransactions(true);
    const std::function<void()> calls[] = {
        [] { InitCard(0x300, 1); },  [] { WritePreset(0x300, 1); }, [] { ReadCounter(0x300); },
        [] { ReadCounters(0x300); }, [] { ReadFlags(0x300); },      [] { SetMultiplier(0x300, 4); },
        [] { ResetCounter(0x300); },
    };
    for (const auto& call : calls)
        EXPECT_THROW(call(), CardBusyError);
    EXPECT_TRUE(RecordingPort::PortLog().empty());
    for (const PortAccess& access : RecordingPort::Log())
        EXPECT_EQ(access, TransactionBegin()) << "only the refused begins, no End";
}

// One latch command serves both channels of a chip, as its bit 7 is set, and it goes to the even
// channel's control port even when only the odd channel is wanted. The set 0b1000'1100 holds
// channels 2, 3 and 7, hence chips 1 and 3 and the ports 305 and 30D. Latching all chips before
// the slower byte reads keeps the counts of one sample close together in time.
TEST_F(CounterChips, ASampleLatchesEachChipOnceThenReadsItsChannels)
{
    struct Row
    {
        const char* name;
        ChannelSet channels;
        std::vector<unsigned short> latchedControlPorts; // one per chip holding a channel
    };
    const Row rows[] = {
        {"all eight", AllChannels, {0x301, 0x305, 0x309, 0x30D}},
        {"both of chip 1, one of chip 3", 0b1000'1100, {0x305, 0x30D}},
        {"channel 5 alone", 0b0010'0000, {0x309}},
        {"none", 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Channels that are not wanted get a script too, so reading one by mistake would show both
        // as a count other than 0 and as extra accesses in the log.
        RecordingPort::Reset();
        // Each channel's latch holds 0x0C0B0A + channel: the sample must put each where it belongs.
        for (int channel = 0; channel < 8; ++channel)
            RecordingPort::ScriptRead(kxenc8::dataPort(0x300, channel),
                                      {static_cast<unsigned char>(0x0A + channel), 0x0B, 0x0C});
        const CounterSample sample = ReadCounters(0x300, row.channels);
        std::vector<PortAccess> expected;
        for (unsigned short control : row.latchedControlPorts)
            expected.push_back(out(control, 0x91));
        for (int channel = 0; channel < 8; ++channel) {
            // A channel left out of the set reports 0, which cannot be told from a real count of
            // 0. A caller has to remember which channels it asked for.
            const bool wanted = row.channels & (1u << channel);
            EXPECT_EQ(sample.counts[channel], wanted ? 0x0C0B0A + channel : 0)
                << "channel " << channel;
            if (wanted) {
                for (unsigned char b : {static_cast<unsigned char>(0x0A + channel),
                                        (unsigned char)0x0B, (unsigned char)0x0C})
                    expected.push_back(in(kxenc8::dataPort(0x300, channel), b));
            }
        }
        EXPECT_EQ(RecordingPort::PortLog(), expected) << "every latch before the first read";
    }
}

// With a preset of N the counter has N + 1 values, and that number is the modulus. From 3994 to 10
// the plain difference is -3984; adding 4000 gives 16 counts up. From 3 to 3997 it is 3994; less
// 4000 gives 6 counts down. A modulus of 0 or one above 2^24 is treated as the full 24-bit circle.
TEST(CounterChipsStep, AModuloNCounterStepsTheShortWayRoundNPlusOne)
{
    struct Row
    {
        const char* name;
        std::int32_t last, current;
        std::uint32_t modulus;
        std::int32_t step;
    };
    // In the FFFFFE row the last count, -3, really stands for FFFFFD. It must be put back into 0
    // to FFFFFF before the modulus is applied: the counter then passes FFFFFE, 0 and 1, which is 3
    // steps. Subtracting the signed counts directly would give 4.
    const Row rows[] = {
        // A preset of F9F: the counter runs 0 to F9F, 4000 counts round.
        {"up within the range", 100, 300, 0xFA0, 200},
        {"up across N to 0", 0xF9F - 5, 10, 0xFA0, 16},
        {"down across 0 to N", 3, 0xF9F - 2, 0xFA0, -6},
        {"at rest", 0xF9F, 0xF9F, 0xFA0, 0},
        {"just under half round is up", 0, 1999, 0xFA0, 1999},
        {"just over half round is down", 0, 2001, 0xFA0, -1999},
        {"an odd modulus: the nearer way", 0, 2, 3, -1},
        {"modulus 1 (preset 0) never moves", 0, 0, 1, 0},
        // A preset above 7FFFFF: ReadCounter gives the upper half as negative counts.
        {"preset FFFFFE, across the top", -3, 1, 0xFFFFFF, 3},
        {"the full circle, 2^24", 8388607, -8388608, 0x1000000, 1},
        {"0 stands for the full circle", -1, 0, 0, 1},
        {"past 24 bits is the full circle", 5, 0, 0x2000000, -5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CountStep(row.last, row.current, row.modulus), row.step);
    }
}

// The card takes the 21 ports from its base to base + 0x14, the last being the board register.
// Both ends must lie within the window: a window ending at 313 refuses a card at 300 for that one
// port. Without a window nothing is refused.
TEST_F(CounterChips, AGrantedWindowRefusesACardItDoesNotHoldWhole)
{
    struct Row
    {
        const char* name;
        bool windowGiven;
        unsigned short first, last;
        std::uint16_t base;
        bool refused;
    };
    const Row rows[] = {
        {"no window limits nothing", false, 0, 0, 0x280, false},
        {"the card's own window", true, 0x300, 0x314, 0x300, false},
        {"another base", true, 0x300, 0x314, 0x280, true},
        {"the last port outside", true, 0x300, 0x313, 0x300, true},
        {"the first port outside", true, 0x301, 0x315, 0x300, true},
        {"overlapping from below", true, 0x300, 0x314, 0x2FF, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingPort::Reset();
        if (row.windowGiven)
            RecordingPort::SetGrantedWindow(row.first, row.last);
        const std::optional<GrantedWindowRefusal> refusal = CheckGrantedWindow(row.base);
        ASSERT_EQ(refusal.has_value(), row.refused);
        // The refusal carries both ranges, the window's and the card's, so that a message can name
        // them without working them out again.
        if (refusal) {
            EXPECT_EQ(refusal->grantedFirst, row.first);
            EXPECT_EQ(refusal->grantedLast, row.last);
            EXPECT_EQ(refusal->cardFirst, row.base);
            EXPECT_EQ(refusal->cardLast, row.base + 0x14u);
        }
        EXPECT_TRUE(RecordingPort::Log().empty()); // asking touches no port
    }
}

} // namespace

namespace {

// The log of InitCard(base, multiplier) alone: what the probe must leave behind it.
std::vector<PortAccess> initLog(unsigned short base, int multiplier)
{
    // Clears the recorder before and after, so the caller's next log starts empty. Call it before
    // AnswerAsCard, as the Reset at the end would otherwise fall between setting up the card and
    // using it.
    RecordingPort::Reset();
    InitCard(base, multiplier);
    std::vector<PortAccess> log = RecordingPort::PortLog();
    RecordingPort::Reset();
    return log;
}

} // namespace

// Bit n of the result stands for chip n, so 0x0D means that chips 0, 2 and 3 answer. A chip counts
// as answering when bit 7 of its flags reads 0; an empty bus reads FF. All four chips are asked
// even when the first is silent, which is why the log has four reads in every row.
TEST_F(CounterChips, ThePresenceTestReadsEachChipsFlagsOnceAndWritesNothing)
{
    struct Row
    {
        const char* name;
        std::optional<RecordingPort::CardDouble> card;
        std::uint8_t answering;
    };
    const Row rows[] = {
        {"a card", RecordingPort::CardDouble{}, 0x0F},
        {"an empty bus", std::nullopt, 0x00},
        {"chip 1 missing", RecordingPort::CardDouble{0x300, 0x0D}, 0x0D},
        // D7 is the bit the test looks at: held high, the card cannot be told from an empty bus.
        {"data line 7 stuck high", RecordingPort::CardDouble{0x300, 0x0F, 0x80}, 0x00},
        {"a card at another base", RecordingPort::CardDouble{0x280}, 0x00},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingPort::Reset();
        if (row.card)
            RecordingPort::AnswerAsCard(*row.card);
        EXPECT_EQ(AnsweringChips(0x300), row.answering);
        const std::vector<PortAccess> ports = RecordingPort::PortLog();
        ASSERT_EQ(ports.size(), 4u);
        for (int chip = 0; chip < 4; ++chip) {
            EXPECT_EQ(ports[chip].kind, PortAccess::In);
            EXPECT_EQ(ports[chip].port, 0x301 + 4 * chip);
        }
        EXPECT_EQ(RecordingPort::Log().front(), TransactionBegin());
        EXPECT_EQ(RecordingPort::Log().back(), TransactionEnd());
        // Checked last, so that any accesses of its own cannot disturb the log checks above.
        EXPECT_EQ(CardAnswers(0x300), row.answering != 0);
    }
}

TEST_F(CounterChips, TheProbeRoundTripsWithInputsAndIndexOffThenLeavesTheCardAsInitDoes)
{
    // The multiplier must be the one given to ProbeCard below, because the tail of the probe's log
    // is compared with this sequence byte for byte.
    const std::vector<PortAccess> init = initLog(0x300, 2);
    RecordingPort::AnswerAsCard({});
    ASSERT_TRUE(ProbeCard(0x300, 2).allAnswer());

    // One transaction: the outermost Begin first, its End last, none closed in between.
    const std::vector<PortAccess>& log = RecordingPort::Log();
    int depth = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        depth += log[i] == TransactionBegin() ? 1 : log[i] == TransactionEnd() ? -1 : 0;
        if (i + 1 < log.size()) {
            ASSERT_GT(depth, 0) << "the transaction ended at entry " << i;
        }
    }
    EXPECT_EQ(depth, 0);

    const std::vector<PortAccess> ports = RecordingPort::PortLog();
    // Guards the iterator arithmetic below: taking init.size() off the end is valid only when the
    // log is at least that long.
    ASSERT_GT(ports.size(), init.size());
    // Nothing is written before each chip's flags are read.
    for (int chip = 0; chip < 4; ++chip)
        EXPECT_EQ(ports[chip], in(static_cast<unsigned short>(0x301 + 4 * chip), 0x00));
    // The card ends exactly as InitCard leaves it, and the board register is written only there.
    const std::vector<PortAccess> tail(ports.end() - static_cast<long>(init.size()), ports.end());
    EXPECT_EQ(tail, init);
    const std::vector<PortAccess> roundTrip(ports.begin(),
                                            ports.end() - static_cast<long>(init.size()));
    for (const PortAccess& a : roundTrip)
        EXPECT_NE(a.port, 0x314) << "the board register was written during the round trip";

    // Every data access of a chip comes after its count inputs and index went off, and before
    // either comes on again (IOR bit 0, IDR bit 0; both axes by bit 7).
    for (int chip = 0; chip < 4; ++chip) {
        SCOPED_TRACE("chip " + std::to_string(chip));
        const unsigned short first = static_cast<unsigned short>(0x300 + 4 * chip);
        // Both start as false, so a data access before any command turns the inputs and the index
        // off fails as well.
        bool inputsOff = false, indexOff = false;
        int dataAccesses = 0;
        // Only the round trip is walked. InitCard itself sends data bytes after E1 has turned the
        // index on, so its writes would break the rule checked here.
        for (const PortAccess& a : roundTrip) {
            if (a.port < first || a.port >= first + 4)
                continue;
            const bool control = a.port & 1;
            // The mask keeps bit 7 along with the register select bits, so only commands for both
            // axes count. A command for a single axis would not mark the chip as switched off,
            // since the other axis could still be counting.
            if (control && a.kind == PortAccess::Out && (a.value & 0xE0) == 0xC0)
                inputsOff = (a.value & 0x01) == 0;
            else if (control && a.kind == PortAccess::Out && (a.value & 0xE0) == 0xE0)
                indexOff = (a.value & 0x01) == 0;
            else if (!control) {
                EXPECT_TRUE(inputsOff && indexOff) << "data access with the inputs or the index on";
                ++dataAccesses;
            }
        }
        EXPECT_EQ(dataAccesses, 2 * 2 * 6); // two patterns, two axes, three bytes out and three in
    }
}

TEST_F(CounterChips, TheProbesVerdictNamesEachChipAndTheBitsThatDiffer)
{
    using V = ChipVerdict;
    struct Row
    {
        const char* name;
        std::optional<RecordingPort::CardDouble> card;
        std::array<V, 4> verdicts;
        std::uint32_t differingBits; // of the chips that answer wrongly
    };
    const Row rows[] = {
        {"a card",
         RecordingPort::CardDouble{},
         {V::Answers, V::Answers, V::Answers, V::Answers},
         0},
        {"an empty bus", std::nullopt, {V::Silent, V::Silent, V::Silent, V::Silent}, 0},
        {"chip 2 missing",
         RecordingPort::CardDouble{0x300, 0x0B},
         {V::Answers, V::Answers, V::Silent, V::Answers},
         0},
        {"data line 1 stuck low",
         RecordingPort::CardDouble{0x300, 0x0F, 0, 0x02},
         {V::AnswersWrongly, V::AnswersWrongly, V::AnswersWrongly, V::AnswersWrongly},
         0x020202},
        // The line garbles the commands too: the preset never reaches the counter.
        {"data line 3 stuck low",
         RecordingPort::CardDouble{0x300, 0x0F, 0, 0x08},
         {V::AnswersWrongly, V::AnswersWrongly, V::AnswersWrongly, V::AnswersWrongly},
         0xFFFFFF},
        // The presence test takes this card for an empty bus; the round trip sees that it answers.
        {"data line 7 stuck high",
         RecordingPort::CardDouble{0x300, 0x0F, 0x80, 0},
         {V::AnswersWrongly, V::AnswersWrongly, V::AnswersWrongly, V::AnswersWrongly},
         0x808080},
        {"a floating line read as 1",
         RecordingPort::CardDouble{0x300, 0x0F, 0x01, 0},
         {V::AnswersWrongly, V::AnswersWrongly, V::AnswersWrongly, V::AnswersWrongly},
         0x010101},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingPort::Reset();
        if (row.card)
            RecordingPort::AnswerAsCard(*row.card);
        const CardProbe probe = ProbeCard(0x300);
        // One silent or wrongly answering chip is enough to make allAnswer() false.
        bool all = true;
        for (int chip = 0; chip < 4; ++chip) {
            SCOPED_TRACE("chip " + std::to_string(chip));
            EXPECT_EQ(probe.chips[chip].verdict, row.verdicts[chip]);
            if (row.verdicts[chip] == V::AnswersWrongly) {
                EXPECT_EQ(probe.chips[chip].differingBits, row.differingBits);
            }
            if (row.verdicts[chip] == V::Answers) {
                EXPECT_EQ(probe.chips[chip].differingBits, 0u);
            }
            all = all && row.verdicts[chip] == V::Answers;
        }
        EXPECT_EQ(probe.allAnswer(), all);
    }
}

// The preset is the resolution times the multiplier, less one, because the counter runs from 0 up
// to and including the preset: 1000 x 4 gives 3999. The top is 2^22 x 4 = 2^24 counts, preset
// FFFFFF. The product 2^62 x 4 does not fit in 64 bits, so the range has to be checked without
// relying on a wrapped product.
TEST(CounterChipsIndex, HomingTakesTwoTo2Pow24CountsARevolution)
{
    struct Row
    {
        const char* name;
        std::int64_t resolution;
        int multiplier;
        std::optional<std::uint32_t> preset;
    };
    const Row rows[] = {
        {"the default, 1000 lines x4", 1000, 4, 3999},
        {"the fewest counts", 1, 2, 1},
        {"one count a revolution stands still", 1, 1, std::nullopt},
        {"no lines", 0, 4, std::nullopt},
        {"negative lines", -1000, 4, std::nullopt},
        {"the most counts", 1 << 22, 4, 0xFFFFFF},
        {"one count past 24 bits", (1 << 24) + 1, 1, std::nullopt},
        {"a product past 64 bits", std::int64_t(1) << 62, 4, std::nullopt},
        {"a multiplier the chip lacks", 1000, 3, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HomingPreset(row.resolution, row.multiplier), row.preset);
        if (!row.preset) {
            EXPECT_FALSE(HomingRefusal(row.resolution, row.multiplier).empty());
        }
    }
    EXPECT_EQ(HomingRefusal(0, 4),
              "Homing needs 2 to 16777216 (2^24) counts a revolution (the resolution times "
              "the multiplier), not 0 x 4.");
}

// Bit 0 of the last command turns the index on and bit 1 selects the positive pulse, hence 60, 61,
// 62 and 63. Homing sends the preset first, low byte first: 3999 is 0xF9F, sent as 9F, 0F, 00. The
// index is turned on last, so the first pulse finds the preset in place. The preset here starts
// with 01 where WritePreset sends 81, which keeps the partner channel out of it.
TEST_F(CounterChips, TheIndexCommandsAddressOneAxisInOneTransaction)
{
    using F = IndexFunction;
    using P = IndexPolarity;
    struct Row
    {
        const char* name;
        int channel;
        IndexSetting setting;
        std::vector<PortAccess> sent;
    };
    const Row rows[] = {
        {"off", 0, {F::Off, P::Negative}, {out(0x301, 0x60)}},
        {"off keeps the polarity", 1, {F::Off, P::Positive}, {out(0x303, 0x62)}},
        {"load, the initialisation's",
         2,
         {F::Load, P::Negative},
         {out(0x305, 0x41), out(0x305, 0x61)}},
        {"load on a positive pulse",
         3,
         {F::Load, P::Positive},
         {out(0x307, 0x41), out(0x307, 0x63)}},
        {"home, 1000 lines x4: preset 3999",
         5,
         {F::Home, P::Negative, 1000, 4},
         {out(0x30B, 0x01), out(0x30A, 0x9F), out(0x30A, 0x0F), out(0x30A, 0x00), out(0x30B, 0x41),
          out(0x30B, 0x61)}},
        {"home, 500 lines x1, positive: preset 499",
         6,
         {F::Home, P::Positive, 500, 1},
         {out(0x30D, 0x01), out(0x30C, 0xF3), out(0x30C, 0x01), out(0x30C, 0x00), out(0x30D, 0x41),
          out(0x30D, 0x63)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingPort::Reset();
        SetIndex(kxenc8::dataPort(0x300, row.channel), row.setting);
        EXPECT_EQ(RecordingPort::PortLog(), row.sent);
        EXPECT_EQ(RecordingPort::Log().front(), TransactionBegin());
        EXPECT_EQ(RecordingPort::Log().back(), TransactionEnd());
        // Bit 7 clear on every command: the chip's other axis keeps its own.
        for (const PortAccess& a : RecordingPort::PortLog()) {
            // Only control ports are checked: preset bytes such as 9F and F3 have bit 7 set as
            // plain data.
            if (a.port & 1) {
                EXPECT_EQ(a.value & 0x80, 0);
            }
        }
    }
}

TEST_F(CounterChips, HomingThatCannotCountSendsNothing)
{
    // One line x1 is a single count a revolution, below the least of 2. The settings are judged
    // before the transaction begins, so even Log(), which would show a begin, stays empty.
    EXPECT_THROW(SetIndex(0x300, {IndexFunction::Home, IndexPolarity::Negative, 1, 1}),
                 std::invalid_argument);
    EXPECT_TRUE(RecordingPort::Log().empty());
}

// Both masks have one bit per chip, and only chips that are needed but do not answer are named.
// 0x0B lacks chip 2, which holds channels 4 and 5; when only chip 0 is needed the same mask gives
// no message. If no chip answers at all, the line speaks of the whole card, even when a single
// chip was needed.
TEST(CounterChipsWords, ANoCardLineNamesTheBaseOrTheChipsThatDoNotAnswer)
{
    struct Row
    {
        const char* name;
        std::uint8_t answering, needed;
        std::string words; // empty: nothing to say
    };
    const Row rows[] = {
        {"every chip answers", 0x0F, 0x0F, ""},
        {"the chip needed answers", 0x02, 0x02, ""},
        {"an empty bus", 0x00, 0x0F,
         "No card answers at base 280 (its chips' flags read FF, as an empty bus does): check the "
         "base with 'kx-enc8 probe' and the card's jumpers with Settings."},
        {"an empty bus, one chip needed", 0x00, 0x04, "No card answers at base 280"},
        {"one chip missing", 0x0B, 0x0F,
         "Chip 2 (channels 4 and 5) of the card at base 280 does not answer (flags read FF): "
         "'kx-enc8 probe' tests each chip."},
        {"two chips missing", 0x09, 0x0F,
         "Chips 1 and 2 (channels 2, 3, 4 and 5) of the card at base 280 do not"},
        {"a missing chip not needed", 0x0B, 0x01, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string line = NoCardRefusal("280", row.answering, row.needed);
        // Handled apart because every line starts with the empty string, so the prefix test below
        // would pass whatever was said.
        if (row.words.empty()) {
            EXPECT_EQ(line, "");
        } else {
            EXPECT_EQ(line.rfind(row.words, 0), 0u) << line;
        }
    }
    // Channels 2n and 2n + 1 belong to chip n. 0x31 holds channels 0, 4 and 5, so chips 0 and 2
    // are needed, which is 0x05.
    EXPECT_EQ(ChipsOf(0x31), 0x05);
}

// One sentence for every front end, its numbers in the notation that front end reads back.
TEST(CounterChipsWords, TheBaseRefusalWritesTheCardsBasesAsTheFrontEndTakesThem)
{
    // The first argument appears in the sentence as given, quotes included. 310 fails because it
    // lies halfway between two multiples of hex 20, 300 and 320.
    EXPECT_EQ(BaseRefusal("'310'"),
              "'310' is no base address the card can be set to: its jumpers give a multiple of 20 "
              "from 0 to 3E0 (such as 300 or 280)");
    EXPECT_EQ(kxenc8::baseRefusal("0x310", kxenc8::BaseNotation::PrefixedHex),
              "0x310 is no base address the card can be set to: its jumpers give a multiple of "
              "0x20 from 0 to 0x3E0 (such as 0x300 or 0x280)");
    // Zero must still give a digit, and a value above FFFF must keep all of its digits: cut to 16
    // bits, 10013 would read as 13.
    EXPECT_EQ(kxenc8::addressText(0, kxenc8::BaseNotation::PlainHex), "0");
    EXPECT_EQ(kxenc8::addressText(0x10013, kxenc8::BaseNotation::PlainHex), "10013");
}
