/*
 * Packs one optional sample and the service state into a freshly zeroed register table, splitting
 * wider values into 16-bit words. Speeds are scaled and clamped first, and wall time is floored to
 * milliseconds. No state survives a call.
 */
#include "ModbusMap.h"

#include <cmath>
#include <limits>

namespace kxenc8d::modbusmap {

namespace {

void put32(Registers& r, int at, std::uint32_t v)
{
    r[at] = static_cast<std::uint16_t>(v >> 16);
    r[at + 1] = static_cast<std::uint16_t>(v);
}

void put64(Registers& r, int at, std::uint64_t v)
{
    put32(r, at, static_cast<std::uint32_t>(v >> 32));
    put32(r, at + 2, static_cast<std::uint32_t>(v));
}

// Division truncates toward zero, so a negative inexact quotient is lowered by one: -1 / 1000000
// gives 0, then -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

std::int32_t speedHundredths(double rpm)
{
    // NaN would fail both range checks below and reach the cast, which is undefined for it.
    if (std::isnan(rpm))
        return 0;
    const double h = std::round(rpm * 100.0);
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    // Compared while still a double, so infinities clamp too.
    if (h <= lo)
        return lo;
    if (h >= hi)
        return hi;
    return static_cast<std::int32_t>(h);
}

Registers registersFor(const std::optional<Sample>& sample, const ServiceState& state)
{
    Registers r{};
    std::uint16_t status = 0;
    if (state.cardAnswers)
        status |= StatusCardAnswers;
    if (state.late)
        status |= StatusLate;
    if (!sample) {
        r[StatusRegister] = status | StatusNoSample;
        return r;
    }
    for (int ch = 0; ch < kxenc8::Channels; ++ch) {
        put32(r, countRegister(ch), static_cast<std::uint32_t>(sample->counts[ch]));
        // The cast keeps the sign bits: -1.5 rpm becomes -150, sent as 0xFFFF, 0xFF6A.
        put32(r, speedRegister(ch),
              static_cast<std::uint32_t>(speedHundredths(sample->speeds[ch])));
    }
    put32(r, SeqRegister, static_cast<std::uint32_t>(sample->seq));
    put64(r, TimeRegister, static_cast<std::uint64_t>(floorDiv(sample->wallNs, 1000000)));
    r[StatusRegister] = status;
    return r;
}

} // namespace kxenc8d::modbusmap
