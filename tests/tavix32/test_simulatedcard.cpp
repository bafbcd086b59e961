// The simulated KX-ENC8 driven through its ports, with the program's own chip protocol
// (CounterChips) on top and a clock the test moves by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <set>

#include "CounterChips.h"
#include "SimulatedCard.h"
#include "tavix32.h"

using tavix32::CounterAxis;
using tavix32::SimulatedCard;

namespace {

double now = 0;
SimulatedCard* current = nullptr;

} // namespace

// CounterChips reaches the card through these, as the program does through libtavix32.
extern "C" unsigned char InPortB(unsigned short Port)
{
    return current->read(Port);
}
extern "C" void OutPortB(unsigned short Port, unsigned int Value)
{
    current->write(Port, static_cast<std::uint8_t>(Value));
}

namespace {

constexpr std::uint16_t Base = 0x300;
std::uint16_t dataPort(int channel)
{
    return static_cast<std::uint16_t>(Base + 2 * channel);
}
std::uint16_t controlPort(int channel)
{
    return static_cast<std::uint16_t>(Base + 2 * channel + 1);
}

// The demo's own encoders, the card the program meets when it runs on the simulated library.
class DemoCard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        now = 0;
        current = &m_card;
    }
    void TearDown() override { current = nullptr; }

    SimulatedCard m_card{[] { return now; }};
};

TEST_F(DemoCard, CountsStartAtZeroAfterInitAndFollowEachEncoderTimesTheMultiplier)
{
    now = 3;
    for (int ch = 0; ch < 8; ++ch)
        OutPortB(controlPort(ch), 0xC1); // inputs on before Init: counts to be thrown away
    now = 5;
    InitCounterChips(Base);
    OutPortB(Base + 0x14, 0x01);
    for (int ch = 0; ch < 8; ++ch)
        EXPECT_EQ(ReadCounter(dataPort(ch)), 0) << "channel " << ch;

    // One second later at x1, then one more at x4. Steady encoders, in lines per second:
    // 500, 1250, -, 0 (rest), 50, 2000, -200 (backwards), 750.
    // Channel 2 swings back and forth; the next test follows it.
    now = 6;
    const int x1[] = {500, 1250, 0, 0, 50, 2000, -200, 750};
    for (int ch = 0; ch < 8; ++ch) {
        if (ch == 2)
            continue;
        EXPECT_EQ(ReadCounter(dataPort(ch)), x1[ch]) << "channel " << ch;
    }

    for (int chip = 0; chip < 4; ++chip)
        OutPortB(controlPort(2 * chip), 0xBE); // modulo-N x4, both axes
    now = 7;
    for (int ch = 0; ch < 8; ++ch) {
        if (ch == 2)
            continue;
        EXPECT_EQ(ReadCounter(dataPort(ch)), x1[ch] + 4 * x1[ch]) << "channel " << ch;
    }
}

TEST_F(DemoCard, TheDemoEncodersShowEveryKindOfMotion)
{
    // The program's default full scale is 50 rpm at x4: some channels must exceed it, one must
    // stand, one must swing below zero and come back.
    now = 0;
    InitCounterChips(Base);
    for (int chip = 0; chip < 4; ++chip)
        OutPortB(controlPort(2 * chip), 0xBE);
    std::int32_t first[8];
    now = 0.1;
    for (int ch = 0; ch < 8; ++ch)
        first[ch] = ReadCounter(dataPort(ch));
    now = 0.2;
    std::set<long> speeds; // rpm, as the program works it out from one 100 ms poll
    int aboveFullScale = 0, slow = 0;
    for (int ch = 0; ch < 8; ++ch) {
        const double rpm = (ReadCounter(dataPort(ch)) - first[ch]) / 0.1 * 60 / 4000;
        speeds.insert(std::lround(rpm));
        aboveFullScale += rpm > 60;
        slow += rpm != 0 && std::abs(rpm) < 10;
    }
    EXPECT_EQ(speeds.size(), 8u) << "speeds must differ";
    EXPECT_GE(aboveFullScale, 2);
    EXPECT_GE(slow, 1);
    now = 10;
    EXPECT_EQ(ReadCounter(dataPort(3)), 0) << "the channel at rest moved";

    std::int32_t lowest = 0, highest = 0;
    for (now = 0; now < 16; now += 0.25) {
        const std::int32_t count = ReadCounter(dataPort(2));
        lowest = std::min(lowest, count);
        highest = std::max(highest, count);
    }
    EXPECT_LT(lowest, -1000);
    EXPECT_GT(highest, 1000);
}

TEST_F(DemoCard, ResetOfOneAxisLeavesItsPartner)
{
    InitCounterChips(Base);
    now = 1;
    OutPortB(controlPort(1), 0x02);
    EXPECT_EQ(ReadCounter(dataPort(1)), 0);
    EXPECT_EQ(ReadCounter(dataPort(0)), 500);
    OutPortB(controlPort(0), 0x02);
    EXPECT_EQ(ReadCounter(dataPort(0)), 0);
    now = 2;
    EXPECT_EQ(ReadCounter(dataPort(1)), 1250);
}

TEST_F(DemoCard, ReadingTheEvenChannelLatchesBothAxes)
{
    InitCounterChips(Base);
    now = 1;
    EXPECT_EQ(ReadCounter(dataPort(4)), 50);
    now = 2;
    // Channel 5's latch still holds its count from the latch of channel 4 (0x91 reset its
    // byte pointer too); a read of its own latches again.
    std::uint32_t latched = 0;
    for (int i = 0; i < 3; ++i)
        latched |= std::uint32_t(InPortB(dataPort(5))) << (8 * i);
    EXPECT_EQ(latched, 2000u);
    EXPECT_EQ(ReadCounter(dataPort(5)), 4000);
}

TEST_F(DemoCard, BytePointerWrapsAfterThreeBytes)
{
    InitCounterChips(Base);
    now = 1;
    ReadCounter(dataPort(1)); // 1250 = 0x0004E2
    EXPECT_EQ(InPortB(dataPort(1)), 0xE2) << "the fourth read starts again at byte 0";

    // Four preset writes: the fourth lands on byte 0 again.
    OutPortB(controlPort(1), 0x81);
    for (unsigned char b : {0x11, 0x22, 0x33, 0x44})
        OutPortB(dataPort(1), b);
    OutPortB(controlPort(1), 0x08); // transfer preset to counter
    EXPECT_EQ(ReadCounter(dataPort(1)), 0x332244);
}

TEST_F(DemoCard, CountingDownFromZeroReadsMinusOne)
{
    // Channel 6 turns backwards at 200 lines per second; 1 ms later it is a fifth of a line
    // back, past the edge x1 counts on.
    InitCounterChips(Base);
    now = 0.001;
    EXPECT_EQ(ReadCounter(dataPort(6)), -1);
    EXPECT_EQ(current->chip(3).axis(0).counter(), 0xFFFFFFu);
    EXPECT_EQ(ReadFlags(dataPort(6)) & (CounterAxis::BT | CounterAxis::S | CounterAxis::UD),
              CounterAxis::BT | CounterAxis::S);
}

TEST_F(DemoCard, ModuloNWrapsAtAWrittenPreset)
{
    InitCounterChips(Base);
    WritePreset(dataPort(0), 999); // channel 0: 500 counts a second, a cycle of 1000
    now = 1.5;
    EXPECT_EQ(ReadCounter(dataPort(0)), 750);
    now = 2.5;
    EXPECT_EQ(ReadCounter(dataPort(0)), 250);
    EXPECT_EQ(ReadFlags(dataPort(0)) & (CounterAxis::CT | CounterAxis::S | CounterAxis::UD),
              CounterAxis::CT | CounterAxis::UD);
    // The preset is not the counter: writing it leaves the count where it was.
    WritePreset(dataPort(0), 0x00FFFFFF);
    EXPECT_EQ(ReadCounter(dataPort(0)), 250);
}

TEST_F(DemoCard, DisabledInputsStopCountingAndTheMotionIsLost)
{
    InitCounterChips(Base);
    now = 1;
    OutPortB(controlPort(0), 0xC0); // both axes of chip 0 off
    now = 3;
    EXPECT_EQ(ReadCounter(dataPort(0)), 500);
    EXPECT_EQ(ReadCounter(dataPort(1)), 1250);
    EXPECT_EQ(ReadCounter(dataPort(4)), 150) << "chip 2 must keep counting";
    OutPortB(controlPort(0), 0xC1);
    now = 4;
    EXPECT_EQ(ReadCounter(dataPort(0)), 1000);
}

TEST_F(DemoCard, PortsOutsideTheCardReadEmptyBus)
{
    InitCounterChips(Base);
    for (unsigned short port : {0x2FF, 0x310, 0x313, 0x314, 0x315, 0x000, 0xFFFF})
        EXPECT_EQ(InPortB(port), 0xFF) << std::hex << port;
    OutPortB(0x314, 0x01);
    EXPECT_EQ(current->boardRegister(), 0x01);
    OutPortB(0x310, 0x02); // not decoded: must not reach a chip
    now = 1;
    EXPECT_EQ(ReadCounter(dataPort(0)), 500);
}

// Channel 3 (chip 1, axis Y) given a shaft at 60 rpm: 4000 edges a second, on an index pulse
// (one line wide) at each whole turn from time 0, and the card initialised x4.
class IndexCard : public DemoCard
{
protected:
    void SetUp() override
    {
        DemoCard::SetUp();
        InitCard(Base, 4);
    }
    void turn(double rpm, bool index = true, bool noise = false)
    {
        tavix32::SimulatedEncoder shaft{rpm * 1000 / 60, 0, 1};
        shaft.index = index ? 1 : 0;
        shaft.noise = noise ? 1 : 0;
        m_card.setEncoder(Channel, shaft);
    }
    static constexpr int Channel = 3;
};

TEST_F(IndexCard, ThePulseDoesWhatTheChannelsIndexFunctionSays)
{
    using F = IndexFunction;
    using P = IndexPolarity;
    struct Row
    {
        const char* name;
        double rpm;
        std::function<void()> setUp;
        std::int32_t count; // at 2.25 s: 9000 edges on, the last pulse 1000 (or 1003) edges back
    };
    const std::uint16_t port = dataPort(Channel);
    const Row rows[] = {
        {"the initialisation's load: all ones, -1 at each pulse", 60, [] {}, 999},
        {"going backwards, the load turns the count to -1 as the shaft enters the pulse", -60,
         [] {}, -1 - 1003},
        {"off: the count runs on", 60, [&] { SetIndex(port, {F::Off}); }, 9000},
        {"home, 1000 lines x4", 60,
         [&] {
             SetIndex(port, {F::Home, P::Negative, 1000, 4});
         },
         999},
        {"home going backwards stays within the revolution", -60,
         [&] {
             SetIndex(port, {F::Home, P::Negative, 1000, 4});
         },
         3999 - 1003},
        {"home on a positive pulse acts as the shaft leaves it", 60,
         [&] {
             SetIndex(port, {F::Home, P::Positive, 1000, 4});
         },
         995},
        // Modulo-N: the preset is also the top, so the next count up after the load is 0.
        {"load from a preset the user wrote", 60,
         [&] {
             WritePreset(port, 0x100000);
             SetIndex(port, {F::Load});
         },
         999},
        // The card brings the index to LCNTR/LOL; the RCNTR/ABG pin is not wired and idles high.
        {"the index named on RCNTR/ABG as a reset does nothing", 60,
         [] { OutPortB(controlPort(Channel), 0x65); }, 9000},
        {"the index named on RCNTR/ABG as a gate, active low, shuts counting", 60,
         [] {
             OutPortB(controlPort(Channel), 0x45);
             OutPortB(controlPort(Channel), 0x65);
         },
         0},
        {"no index on the encoder", 0, [] {}, 9000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        now = 0;
        InitCard(Base, 4);
        if (row.rpm != 0)
            turn(row.rpm);
        else
            turn(60, false);
        row.setUp();
        now = 2.25;
        EXPECT_EQ(ReadCounter(port), row.count);
    }
    // The partner axis keeps the initialisation's index after its neighbour's changed.
    EXPECT_EQ(m_card.chip(1).axis(0).indexControl(), 0x01);
    EXPECT_EQ(m_card.chip(1).axis(0).inputControl(), 0x01);
}

TEST_F(IndexCard, LatchingAtThePulseKeepsTheCountAndIsLostAtTheNextRead)
{
    turn(60);
    OutPortB(controlPort(Channel), 0x43); // LCNTR/LOL as LOL: the pulse latches
    now = 2.25;
    ReadFlags(dataPort(Channel)); // brings the axis up to now without latching
    EXPECT_EQ(m_card.chip(1).axis(1).latch(), 8000u);
    EXPECT_EQ(ReadCounter(dataPort(Channel)), 9000);
}

TEST_F(IndexCard, IdxReadsThePinsActiveLevel)
{
    struct Row
    {
        const char* name;
        std::uint8_t idr;
        double seconds;
        bool idx;
    };
    const Row rows[] = {
        {"negative, on the pulse", 0x61, 1.0005, true},
        {"negative, between pulses", 0x61, 1.5, false},
        {"positive, on the pulse", 0x63, 1.0005, false},
        {"positive, between pulses", 0x63, 1.5, true},
        {"the index off", 0x60, 1.0005, false},
    };
    turn(60);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OutPortB(controlPort(Channel), row.idr);
        now = row.seconds;
        EXPECT_EQ((ReadFlags(dataPort(Channel)) & CounterAxis::IDX) != 0, row.idx);
    }
}

TEST_F(IndexCard, NoiseSetsEAgainAndAgainWhileTheShaftTurns)
{
    const std::uint16_t port = dataPort(Channel);
    const auto clearE = [&] { OutPortB(controlPort(Channel), 0x06); };
    const auto error = [&] { return (ReadFlags(port) & CounterAxis::E) != 0; };
    turn(60, false, true);
    now = 0.5;
    EXPECT_TRUE(error());
    clearE();
    EXPECT_FALSE(error()) << "cleared, with the shaft where it was";
    now = 0.6;
    EXPECT_TRUE(error()) << "set again by the next turn";
    EXPECT_EQ(ReadCounter(port), 2400) << "the counts stay true";

    turn(0, false, true);
    clearE();
    now = 5;
    EXPECT_FALSE(error()) << "a still shaft makes no noise";

    turn(60, false, false);
    now = 6;
    EXPECT_FALSE(error()) << "noise turned off";
    EXPECT_FALSE(ReadFlags(dataPort(2)) & CounterAxis::E) << "the partner has its own inputs";
}

} // namespace
