#pragma once

#include <cstdint>

// The LS7266R1 protocol of the KX-ENC8: four dual-axis counter chips, channel 2k on axis X and
// channel 2k + 1 on axis Y of chip k. A channel's data port is base + 2 x channel, its control
// port the next one. Everything goes through InPortB and OutPortB.

// Programs all four chips: inputs off, flags and counters reset, index on, modulo-N x1 with an
// all-ones preset, inputs on. 60 writes, chip 0 first.
void InitCounterChips(std::uint16_t base);

// Loads bits 0 to 23 of value into the channel's preset register.
void WritePreset(std::uint16_t dataPort, std::uint32_t value);

// Latches both axes of the chip and returns the channel's count, sign-extended from 24 bits.
std::int32_t ReadCounter(std::uint16_t dataPort);

// The channel's flag register (read from the control port, dataPort + 1).
std::uint8_t ReadFlags(std::uint16_t dataPort);
