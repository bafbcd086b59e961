#pragma once

// The Modbus register map of kx-enc8d. Plant controllers are configured against these addresses
// once and never again: a register here never moves and never changes meaning. Addresses are PDU
// addresses from 0; input registers (function 04) and holding registers (function 03) are the
// same table.

#include <array>
#include <cstdint>
#include <optional>

#include "Sample.h"

namespace kxenc8d::modbusmap {

// 32-bit values take two registers, 64-bit four; the high word always comes first.
constexpr int countRegister(int channel)
{
    return 4 * channel;
} // two's complement
constexpr int speedRegister(int channel)
{
    return 4 * channel + 2;
} // hundredths of rpm, signed
constexpr int SeqRegister = 4 * kxenc8::Channels; // low 32 bits of seq
constexpr int TimeRegister = SeqRegister + 2;     // wall clock, ms since epoch
constexpr int StatusRegister = TimeRegister + 4;
constexpr int RegisterCount = StatusRegister + 1;

// Bits of the status word.
constexpr std::uint16_t StatusCardAnswers = 1u << 0;
constexpr std::uint16_t StatusLate = 1u << 1;
constexpr std::uint16_t StatusNoSample = 1u << 2;

using Registers = std::array<std::uint16_t, RegisterCount>;

// The whole table from one sample: every register of one answer comes from here, so a request
// never mixes two samples. Without a sample, everything but the status word is 0.
Registers registersFor(const std::optional<Sample>& sample, const ServiceState& state);

// A speed as it goes into its registers: rounded to hundredths of rpm, held at the ends of the
// 32-bit range (a not-a-number reads 0).
std::int32_t speedHundredths(double rpm);

} // namespace kxenc8d::modbusmap
