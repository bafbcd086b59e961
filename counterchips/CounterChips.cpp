#include "CounterChips.h"

#include "tavix32.h"

namespace {

// A channel's control port follows its data port.
unsigned short controlPort(std::uint16_t dataPort)
{
    return static_cast<unsigned short>(dataPort + 1);
}

} // namespace

void InitCounterChips(std::uint16_t base)
{
    // Every command has bit 7 set, so the chip applies it to both axes although it arrives on
    // the even channel's control port only.
    for (unsigned chip = 0; chip < 4; ++chip) {
        const auto x = static_cast<unsigned short>(base + 4 * chip);     // channel 2k data port
        const auto y = static_cast<unsigned short>(x + 2);                // channel 2k + 1 data port
        const auto control = static_cast<unsigned short>(x + 1);
        OutPortB(control, 0xC6); // inputs off while the chip is set up
        OutPortB(control, 0x85); // byte pointers and BT, CT, CPT, S reset
        OutPortB(x, 0x00);       // preset byte 0 = 0, the prescaler's value
        OutPortB(y, 0x00);
        OutPortB(control, 0x9E); // E reset; prescaler = preset byte 0
        OutPortB(control, 0x83); // byte pointers and counters reset
        OutPortB(control, 0xE1); // index enabled
        OutPortB(control, 0xAE); // modulo-N, x1
        for (int i = 0; i < 3; ++i)
            OutPortB(x, 0xFF);   // all-ones preset: modulo-N spans the full 24 bits
        for (int i = 0; i < 3; ++i)
            OutPortB(y, 0xFF);
        OutPortB(control, 0xC1); // inputs on
    }
}

void InitCard(std::uint16_t base, int multiplier)
{
    InitCounterChips(base);
    OutPortB(static_cast<unsigned short>(base + CardLastPortOffset), 0x01);
    // The chips come out of InitCounterChips counting x1; one command per chip sets both axes.
    for (int chip = 0; chip < CardChannels / 2; ++chip)
        SetMultiplier(ChannelDataPort(base, 2 * chip), multiplier);
}

void WritePreset(std::uint16_t dataPort, std::uint32_t value)
{
    OutPortB(controlPort(dataPort), 0x81);
    // The port takes the low byte of what it is given, so the shifted value goes unmasked.
    OutPortB(dataPort, value);
    OutPortB(dataPort, value >> 8);
    OutPortB(dataPort, value >> 16);
}

std::int32_t ReadCounter(std::uint16_t dataPort)
{
    // 0x91 latches both axes of the chip and points the byte pointers at the low byte.
    OutPortB(controlPort(dataPort), 0x91);
    const unsigned b0 = InPortB(dataPort) & 0xFFu;
    const unsigned b1 = InPortB(dataPort) & 0xFFu;
    const unsigned b2 = InPortB(dataPort) & 0xFFu;
    if ((b2 & 0x80u) == 0)
        return static_cast<std::int32_t>(b2 * 65536 + b1 * 256 + b0);
    // Negative 24-bit count: -(complement) - 1, i.e. the value minus 2^24.
    const auto c = static_cast<std::int32_t>((~b2 & 0xFFu) * 65536 + (~b1 & 0xFFu) * 256 + (~b0 & 0xFFu));
    return -c - 1;
}

std::uint8_t ReadFlags(std::uint16_t dataPort)
{
    return InPortB(controlPort(dataPort));
}

std::uint8_t MultiplierCommand(int multiplier)
{
    switch (multiplier) {
    case 1: return 0xAE;
    case 2: return 0xB6;
    default: return 0xBE;
    }
}

void SetMultiplier(std::uint16_t dataPort, int multiplier)
{
    OutPortB(controlPort(dataPort), MultiplierCommand(multiplier));
}

void ResetCounter(std::uint16_t dataPort)
{
    // Bit 7 clear: the command stays on the addressed axis.
    OutPortB(controlPort(dataPort), 0x02);
}
