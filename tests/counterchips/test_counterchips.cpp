/*
 * Checks which port accesses the counter chip functions make, in which order and with which bytes.
 * A test calls a function and compares RecordingPort::Log() with the expected list; for reads,
 * ScriptRead queues the bytes before the call. The log, the queued bytes and the granted window
 * are shared by the whole program, so they are reset around each fixture test and again for each
 * table row that uses them. The step tests check arithmetic only and need no port.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "CounterChips.h"
#include "RecordingPort.h"

namespace {

PortAccess out(unsigned short port, unsigned char value) { return {PortAccess::Out, port, value}; }
PortAccess in(unsigned short port, unsigned char value) { return {PortAccess::In, port, value}; }

// Resetting on both sides keeps a scripted read or a granted window of one test from reaching the
// next, even when the test stops early at an ASSERT.
class CounterChips : public ::testing::Test {
protected:
    void SetUp() override { RecordingPort::Reset(); }
    void TearDown() override { RecordingPort::Reset(); }
};

TEST_F(CounterChips, InitWritesFifteenBytesPerChipInOrder)
{
    InitCounterChips(0x300);

    std::vector<PortAccess> expected;
    // A chip takes four ports, so a is 0x300, 0x304, 0x308 and 0x30C. Within a chip, a is the even
    // channel's data port, c its control port and y the odd channel's data port. The order inside
    // the list matters as much as the bytes.
    for (unsigned short a = 0x300; a < 0x310; a += 4) {
        const auto c = static_cast<unsigned short>(a + 1), y = static_cast<unsigned short>(a + 2);
        for (auto access : {out(c, 0xC6), out(c, 0x85), out(a, 0x00), out(y, 0x00), out(c, 0x9E),
                            out(c, 0x83), out(c, 0xE1), out(c, 0xAE), out(a, 0xFF), out(a, 0xFF),
                            out(a, 0xFF), out(y, 0xFF), out(y, 0xFF), out(y, 0xFF), out(c, 0xC1)})
            expected.push_back(access);
    }
    // Four chips of 15 writes make 60.
    ASSERT_EQ(RecordingPort::Log().size(), 60u);
    EXPECT_EQ(RecordingPort::Log(), expected);
    EXPECT_EQ(RecordingPort::Log().front(), out(0x301, 0xC6));
    EXPECT_EQ(RecordingPort::Log().back(), out(0x30D, 0xC1));
    // The odd channels take every command through bit 7 on their partner's control port.
    const std::set<unsigned short> oddControlPorts{0x303, 0x307, 0x30B, 0x30F};
    for (const auto& access : RecordingPort::Log())
        EXPECT_EQ(oddControlPorts.count(access.port), 0u) << "wrote to " << std::hex << access.port;
}

TEST_F(CounterChips, InitFollowsTheBaseAddress)
{
    InitCounterChips(0x220);
    const auto& log = RecordingPort::Log();
    ASSERT_EQ(log.size(), 60u);
    EXPECT_EQ(log.front(), out(0x221, 0xC6));
    // With 15 writes per chip, index 15 is the first write to the second chip: 0x220 + 4 + 1 =
    // 0x225. The last chip starts at 0x22C, so the log ends on 0x22D.
    EXPECT_EQ(log[15], out(0x225, 0xC6));
    EXPECT_EQ(log.back(), out(0x22D, 0xC1));
}

TEST_F(CounterChips, InitCardEndsWithTheBoardByteAndEachChipsMultiplier)
{
    struct Row {
        const char* name;
        // Lambdas that capture nothing convert to plain function pointers, which lets one table
        // hold both forms of InitCard's second argument.
        void (*init)();
        std::vector<unsigned char> commands; // chip 0 first
    };
    // The mode byte is 0xAE for x1, 0xB6 for x2 and 0xBE for x4, so multipliers 4, 1, 2, 4 give
    // BE, AE, B6, BE.
    const Row rows[] = {
        {"one multiplier for all", [] { InitCard(0x300, 2); }, {0xB6, 0xB6, 0xB6, 0xB6}},
        {"a multiplier per chip", [] { InitCard(0x300, ChipMultipliers{4, 1, 2, 4}); }, {0xBE, 0xAE, 0xB6, 0xBE}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // SetUp runs once per test, not per row, so each row has to start its own log.
        RecordingPort::Reset();
        row.init();
        const auto& log = RecordingPort::Log();
        // 60 chip writes, one board write and four mode commands. This must stop the row on a
        // shorter log, because begin() + 60 below would then point past its end.
        ASSERT_EQ(log.size(), 65u);
        // After the 60 chip writes: the board register, then one mode command per chip on its
        // even channel's control port.
        EXPECT_EQ(std::vector<PortAccess>(log.begin() + 60, log.end()),
                  (std::vector<PortAccess>{out(0x314, 0x01), out(0x301, row.commands[0]), out(0x305, row.commands[1]),
                                           out(0x309, row.commands[2]), out(0x30D, row.commands[3])}));
    }
}

TEST_F(CounterChips, SingleCommandsGoToTheChannelsControlPort)
{
    struct Row {
        const char* name;
        void (*send)();
        PortAccess access;
    };
    // A channel's data port is base + 2 * channel and its control port the one after: channel 3
    // has 0x306 and 0x307. Unlike the start-up, these commands go to an odd channel's own control
    // port.
    const Row rows[] = {
        {"x1 on channel 0", [] { SetMultiplier(ChannelDataPort(0x300, 0), 1); }, out(0x301, 0xAE)},
        {"x2 on channel 3", [] { SetMultiplier(ChannelDataPort(0x300, 3), 2); }, out(0x307, 0xB6)},
        {"x4 on channel 7", [] { SetMultiplier(ChannelDataPort(0x300, 7), 4); }, out(0x30F, 0xBE)},
        {"reset channel 5, one axis only", [] { ResetCounter(ChannelDataPort(0x300, 5)); }, out(0x30B, 0x02)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingPort::Reset();
        row.send();
        EXPECT_EQ(RecordingPort::Log(), std::vector<PortAccess>{row.access});
    }
}

TEST_F(CounterChips, WritePresetSendsTheLowThreeBytesLowFirst)
{
    // Channel 3 at base 300; bits 24 to 31 must never reach the card.
    WritePreset(0x306, 0xAB123456);
    // One command goes to the control port, then three bytes to the data port: 0x56, 0x34, 0x12.
    // The top byte 0xAB is dropped.
    EXPECT_EQ(RecordingPort::Log(), (std::vector<PortAccess>{out(0x307, 0x81), out(0x306, 0x56),
                                                              out(0x306, 0x34), out(0x306, 0x12)}));
}

// GoogleTest does not allow TEST and TEST_F in one suite, so the tests without the fixture carry a
// suite name of their own. This one therefore resets the port itself, also after the last row.
TEST(CounterChipsRead, ReadCounterSignExtendsTheLatchBytes)
{
    struct Row {
        const char* name;
        std::vector<unsigned char> bytes; // least significant first
        std::int32_t count;
    };
    // Bit 23 is the sign. Bytes 00 01 FF make 0xFF0100 = 16711936, and less 2^24 = 16777216 that
    // is -65280.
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
        RecordingPort::ScriptRead(0x30A, row.bytes); // channel 5
        EXPECT_EQ(ReadCounter(0x30A), row.count);
        // The 0x91 command must come before the three data reads, and all three reads use the same
        // port.
        EXPECT_EQ(RecordingPort::Log(),
                  (std::vector<PortAccess>{out(0x30B, 0x91), in(0x30A, row.bytes[0]),
                                           in(0x30A, row.bytes[1]), in(0x30A, row.bytes[2])}));
    }
    RecordingPort::Reset();
}

TEST_F(CounterChips, ReadFlagsReadsTheControlPortOnce)
{
    RecordingPort::ScriptRead(0x301, {0x3C});
    EXPECT_EQ(ReadFlags(0x300), 0x3C);
    // A single read and no command before it: any extra access would fail the comparison.
    EXPECT_EQ(RecordingPort::Log(), (std::vector<PortAccess>{in(0x301, 0x3C)}));
}

TEST(CounterChipsStep, StepsTakeTheShortWayRoundThe24BitCircle)
{
    struct Row {
        const char* name;
        std::int32_t last, current, step;
    };
    // Steps are taken modulo 2^24 into the range -8388608 to 8388607. From -8388000 to 8388000 the
    // plain difference is 16776000; less 16777216 that is -1216. Exactly half the circle could be
    // either direction and counts as down.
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

TEST_F(CounterChips, AGrantedWindowRefusesACardItDoesNotHoldWhole)
{
    struct Row {
        const char* name;
        // False leaves SetGrantedWindow uncalled, which differs from a window of 0 to 0; first and
        // last are then unused.
        bool windowGiven;
        unsigned short first, last;
        std::uint16_t base;
        bool refused;
    };
    // The card takes base to base + 0x14, the board register being the last port, and the window
    // must hold all of it. Base 0x2FF needs 0x2FF to 0x313, so it is refused for its first port
    // alone although the rest lies inside.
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
        // An empty result means the card may be used; a refusal carries both ranges.
        const std::optional<GrantedWindowRefusal> refusal = CheckGrantedWindow(row.base);
        ASSERT_EQ(refusal.has_value(), row.refused);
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
