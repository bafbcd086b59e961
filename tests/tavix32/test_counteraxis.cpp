// Counting rules of one LS7266R1 axis, driven edge by edge without a clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "CounterAxis.h"
#include "CounterChip.h"

using tavix32::CounterAxis;
using tavix32::CounterChip;

namespace {

constexpr std::uint8_t X4 = 0x18, X2 = 0x10, X1 = 0x08, NonQuadrature = 0x00;

void writePreset(CounterAxis& axis, std::uint32_t value)
{
    axis.command(0x01); // byte pointer to 0
    for (int i = 0; i < 3; ++i)
        axis.writeData(static_cast<std::uint8_t>(value >> (8 * i)));
}

// An axis counting every edge in `mode`, its counter loaded with `start`, then `preset` written.
CounterAxis makeAxis(CounterAxis::Mode mode, std::uint32_t preset, std::uint32_t start,
                     std::uint8_t multiplier = X4)
{
    CounterAxis axis;
    axis.command(0x20 | multiplier | (mode << 1));
    writePreset(axis, start);
    axis.command(0x08); // preset to counter
    writePreset(axis, preset);
    axis.command(0x41); // inputs on
    return axis;
}

constexpr std::uint8_t Toggles =
    CounterAxis::BT | CounterAxis::CT | CounterAxis::CPT | CounterAxis::S;

TEST(CounterAxis, CountModes)
{
    struct Row
    {
        const char* name;
        CounterAxis::Mode mode;
        std::uint32_t preset, start;
        std::vector<std::int64_t> moves; // edge counts, one after another
        std::uint32_t counter;
        std::uint8_t flags; // BT, CT, CPT, S
    };
    using enum CounterAxis::Mode;
    using F = CounterAxis::Flag;
    const Row rows[] = {
        {"modulo-N up past the preset gives 0 with a carry",
         ModuloN,
         9,
         0,
         {12},
         2,
         F::CT | F::CPT},
        {"modulo-N down from 0 gives the preset with a borrow",
         ModuloN,
         9,
         0,
         {-1},
         9,
         F::BT | F::S | F::CPT},
        {"modulo-N all ones spans 24 bits",
         ModuloN,
         0xFFFFFF,
         0,
         {-1},
         0xFFFFFF,
         F::BT | F::S | F::CPT},
        {"modulo-N 1001 whole cycles toggle an odd number of times",
         ModuloN,
         9,
         0,
         {10013},
         3,
         F::CT | F::CPT},
        {"modulo-N down and back up again", ModuloN, 9, 0, {-3, 5}, 2, F::BT | F::CT},
        {"modulo-N above a lowered preset counts down onto it", ModuloN, 9, 20, {-15}, 5, F::CPT},
        {"modulo-N above a lowered preset runs up through 24 bits",
         ModuloN,
         9,
         0xFFFFFE,
         {4},
         2,
         0},
        {"normal wraps through 24 bits going up", Normal, 0x10, 0xFFFFFE, {3}, 1, F::CT},
        {"normal wraps through 24 bits going down", Normal, 0x10, 0, {-2}, 0xFFFFFE, F::BT | F::S},
        {"normal passes the preset", Normal, 5, 0, {7}, 7, F::CPT},
        {"a carry clears the sign a borrow set", Normal, 0x10, 0, {-1, 1}, 0, F::BT | F::CT},
        {"range-limit freezes at the preset going up",
         RangeLimit,
         10,
         0,
         {15, 5},
         10,
         F::CT | F::CPT},
        {"range-limit resumes when the direction reverses",
         RangeLimit,
         10,
         0,
         {15, -3},
         7,
         F::CT | F::CPT},
        {"range-limit freezes at 0 going down", RangeLimit, 10, 3, {-8, -2}, 0, F::BT | F::S},
        {"range-limit freezes again after reversing", RangeLimit, 10, 3, {-8, 2, -5}, 0, F::S},
        {"non-recycle stops after a carry", NonRecycle, 0x10, 0xFFFFFE, {5, 5}, 0, F::CT},
        {"non-recycle stops after a borrow", NonRecycle, 0x10, 1, {-5, -5}, 0xFFFFFF, F::BT | F::S},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CounterAxis axis = makeAxis(row.mode, row.preset, row.start);
        std::int64_t edge = 0;
        for (auto move : row.moves)
            axis.advanceTo(edge += move);
        EXPECT_EQ(axis.counter(), row.counter);
        EXPECT_EQ(axis.flags() & Toggles, row.flags);
        EXPECT_EQ((axis.flags() & CounterAxis::UD) != 0, row.moves.back() > 0);
    }
}

TEST(CounterAxis, NonRecycleCountsAgainAfterResetOrLoad)
{
    CounterAxis axis = makeAxis(CounterAxis::NonRecycle, 0x10, 0xFFFFFF);
    axis.advanceTo(3);
    ASSERT_EQ(axis.counter(), 0u);
    axis.command(0x02); // reset counter
    axis.advanceTo(6);
    EXPECT_EQ(axis.counter(), 3u);
    axis.advanceTo(-100);
    ASSERT_EQ(axis.counter(), 0xFFFFFFu);
    axis.command(0x08); // load the preset
    axis.advanceTo(-98);
    EXPECT_EQ(axis.counter(), 0x12u);
}

TEST(CounterAxis, MultiplierSetsCountsPerLineAndNeverDrifts)
{
    struct Row
    {
        const char* name;
        std::uint8_t multiplier;
        std::int32_t twoLinesOn;     // at edge 8
        std::int32_t sevenEdgesBack; // at edge -7: every counting edge crossed counts, both ways
    };
    const Row rows[] = {{"x4", X4, 8, -7},
                        {"x2", X2, 4, -4},
                        {"x1", X1, 2, -2},
                        {"non-quadrature like x1", NonQuadrature, 2, -2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CounterAxis axis = makeAxis(CounterAxis::Normal, 0, 0, row.multiplier);
        axis.advanceTo(8);
        EXPECT_EQ(axis.counter(), std::uint32_t(row.twoLinesOn));
        // Jitter back and forth across counting edges: the count returns exactly.
        for (std::int64_t e : {7, 9, 6, 8, 5, 8})
            axis.advanceTo(e);
        EXPECT_EQ(axis.counter(), std::uint32_t(row.twoLinesOn));
        axis.advanceTo(-7);
        EXPECT_EQ(axis.counter(), std::uint32_t(row.sevenEdgesBack) & CounterAxis::Mask);
        for (std::int64_t e : {1, -1, 2, -3, 0, -7})
            axis.advanceTo(e);
        EXPECT_EQ(axis.counter(), std::uint32_t(row.sevenEdgesBack) & CounterAxis::Mask);
    }
}

TEST(CounterAxis, ChangingTheMultiplierKeepsTheCountSoFar)
{
    CounterAxis axis = makeAxis(CounterAxis::Normal, 0, 0, X1);
    axis.advanceTo(10);      // 2 counts at x1, half a line past the second
    axis.command(0x20 | X4); // x4, normal
    axis.advanceTo(14);
    EXPECT_EQ(axis.counter(), 6u);
}

TEST(CounterAxis, DisabledInputsLoseTheMotion)
{
    CounterAxis axis = makeAxis(CounterAxis::Normal, 0, 0);
    axis.advanceTo(5);
    axis.command(0x40); // inputs off
    axis.advanceTo(500);
    EXPECT_EQ(axis.counter(), 5u);
    axis.command(0x41);
    axis.advanceTo(502);
    EXPECT_EQ(axis.counter(), 7u);
}

TEST(CounterAxis, ResetAndLoadCommands)
{
    CounterAxis axis = makeAxis(CounterAxis::Normal, 0x123456, 0);
    axis.advanceTo(-1); // borrow: BT and S
    axis.command(0x10); // counter to latch
    EXPECT_EQ(axis.latch(), 0xFFFFFFu);
    axis.advanceTo(0);
    EXPECT_EQ(axis.latch(), 0xFFFFFFu) << "the latch holds until the next transfer";
    axis.command(0x18); // preset byte 0 to the prescaler
    EXPECT_EQ(axis.prescaler(), 0x56);
    axis.command(0x04); // reset BT, CT, CPT, S
    EXPECT_EQ(axis.flags() & Toggles, 0);
    axis.advanceTo(10);
    axis.command(0x02); // reset counter
    EXPECT_EQ(axis.counter(), 0u);
    EXPECT_EQ(axis.flags() & 0x80, 0);
}

TEST(CounterChip, BitSevenSendsACommandToBothAxes)
{
    CounterChip chip;
    for (int a = 0; a < 2; ++a) {
        chip.axis(a).command(0x41);
        chip.axis(a).advanceTo(40);
    }
    chip.writeControl(1, 0x02); // reset counter, addressed axis only
    EXPECT_EQ(chip.axis(0).counter(), 10u);
    EXPECT_EQ(chip.axis(1).counter(), 0u);
    chip.writeControl(1, 0x82); // same, both axes, through the odd axis's port
    EXPECT_EQ(chip.axis(0).counter(), 0u);
    chip.writeControl(0, 0xBE);
    EXPECT_EQ(chip.axis(1).counterMode(), 0x1E);
}

} // namespace

// Positions at the ends of the 64-bit range: the model's interface accepts any position, and a
// step from one end to the other is 2^64 - 1 edges, more than a signed difference can hold.
TEST(CounterAxis, StepsAcrossTheWholePositionRange)
{
    constexpr std::int64_t Min = INT64_MIN, Max = INT64_MAX;
    using F = CounterAxis::Flag;
    struct Row
    {
        const char* name;
        std::uint8_t multiplier;
        std::int64_t from, to;
        std::uint32_t counter;
        std::uint8_t flags; // BT, CT, CPT, S, UD
    };
    // x4: 2^64 - 1 counts = 2^40 - 1 wraps (odd) and 0xFFFFFF left over; x1: 2^62 - 1 counts,
    // 2^38 - 1 wraps.
    const Row rows[] = {
        {"x4 lowest to highest", X4, Min, Max, 0xFFFFFF, F::CT | F::CPT | F::UD},
        {"x4 highest to lowest: 2^40 borrows, an even number", X4, Max, Min, 0x000001,
         F::CPT | F::S},
        {"x1 lowest to highest", X1, Min, Max, 0xFFFFFF, F::CT | F::CPT | F::UD},
        {"x4 lowest to zero: 2^63 counts, whole cycles only", X4, Min, 0, 0x000000, F::UD},
        {"x4 zero to lowest", X4, 0, Min, 0x000000, F::S},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CounterAxis axis = makeAxis(CounterAxis::Normal, 0, 0, row.multiplier);
        axis.anchorAt(row.from);
        axis.advanceTo(row.to);
        EXPECT_EQ(axis.counter(), row.counter);
        EXPECT_EQ(axis.flags() & (Toggles | F::UD), int(row.flags));

        // The same motion in two steps through the middle ends in the same state.
        CounterAxis halves = makeAxis(CounterAxis::Normal, 0, 0, row.multiplier);
        halves.anchorAt(row.from);
        halves.advanceTo(row.from / 2 + row.to / 2);
        halves.advanceTo(row.to);
        EXPECT_EQ(halves.counter(), axis.counter());
        EXPECT_EQ(int(halves.flags()), int(axis.flags()));
    }
}

namespace {

// One revolution of the simulated encoders: 1000 lines, four edges each.
constexpr std::int64_t Revolution = 4000;
constexpr CounterAxis::Inputs WithIndex{Revolution, false};

} // namespace

TEST(CounterAxisIndex, ManyRevolutionsInOneStepEndAsEdgeByEdge)
{
    // The index's shortcut over whole revolutions must give the counter, the latch and every
    // toggle flag that small steps give, for odd and even numbers of pulses.
    struct Row
    {
        const char* name;
        std::uint8_t ior, idr;
        std::uint32_t preset;
        std::int64_t to;
    };
    const Row rows[] = {
        {"homing up, an odd number of pulses", 0x41, 0x61, 3999, 7 * Revolution + 1234},
        {"homing up, an even number of pulses", 0x41, 0x61, 3999, 8 * Revolution + 1234},
        {"homing down", 0x41, 0x61, 3999, -9 * Revolution - 77},
        {"loading all ones on a positive pulse", 0x41, 0x63, 0xFFFFFF, 11 * Revolution + 2},
        {"loading a preset below the revolution", 0x41, 0x61, 999, 5 * Revolution + 3001},
        {"latching", 0x43, 0x61, 3999, 6 * Revolution + 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CounterAxis jump = makeAxis(CounterAxis::ModuloN, row.preset, 17);
        jump.command(row.ior);
        jump.command(row.idr);
        CounterAxis steps = jump;
        jump.advanceTo(row.to, WithIndex);
        const std::int64_t step = row.to > 0 ? 1 : -1;
        for (std::int64_t e = step; e != row.to + step; e += step)
            steps.advanceTo(e, WithIndex);
        EXPECT_EQ(jump.counter(), steps.counter());
        EXPECT_EQ(jump.latch(), steps.latch());
        EXPECT_EQ(int(jump.flags()), int(steps.flags()));
        EXPECT_EQ(int(jump.flagsRead(WithIndex)), int(steps.flagsRead(WithIndex)));
    }
}

TEST(CounterAxisIndex, PositionsAtTheFarEndsOfTheRangeStayExact)
{
    // The shared card's state may hold any 64-bit position: the pulse arithmetic must not wrap.
    CounterAxis axis = makeAxis(CounterAxis::ModuloN, 3999, 0);
    axis.command(0x61);
    axis.anchorAt(INT64_MIN);
    axis.advanceTo(INT64_MAX, WithIndex);
    // INT64_MAX is 3807 edges past a whole revolution, so the last load was that far back.
    ASSERT_EQ(INT64_MAX % Revolution, 3807);
    EXPECT_EQ(axis.counter(), 3807u - 1);
}
