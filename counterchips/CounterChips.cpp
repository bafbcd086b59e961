#include "CounterChips.h"

#include "PortWindow.h"
#include "tavix32.h"

namespace {

// The LS7266R1 command bytes the card is driven with. Bits 6 and 5 pick the register (RLD, CMR,
// IOR, IDR; an RLD command is listed by what it resets); bit 7 set sends the command to both axes
// of the chip, whichever of its two control ports receives it.
constexpr std::uint8_t InputsOff = 0xC6;             // IOR: count inputs A and B disabled
constexpr std::uint8_t ResetPointersFlags = 0x85;    // RLD: byte pointers; BT, CT, CPT, S
constexpr std::uint8_t ResetErrorPrescale = 0x9E;    // RLD: E; preset byte 0 into the prescaler
constexpr std::uint8_t ResetPointersCounters = 0x83; // RLD: byte pointers and counters
constexpr std::uint8_t IndexOn = 0xE1;               // IDR: index input enabled
constexpr std::uint8_t ModuloNx1 = 0xAE;             // CMR: modulo-N, binary, x1
constexpr std::uint8_t ModuloNx2 = 0xB6;             // CMR: modulo-N, binary, x2
constexpr std::uint8_t ModuloNx4 = 0xBE;             // CMR: modulo-N, binary, x4
constexpr std::uint8_t InputsOn = 0xC1;              // IOR: count inputs enabled
constexpr std::uint8_t ResetPointers = 0x81;         // RLD: byte pointers
constexpr std::uint8_t LatchCounters = 0x91;         // RLD: byte pointers; counters to the latches
constexpr std::uint8_t ResetOneCounter = 0x02;       // RLD, bit 7 clear: the addressed axis's counter

// The byte the board register takes once, at the end of the start-up.
constexpr std::uint8_t BoardStart = 0x01;

// A count is 24 bits in the chip.
constexpr std::uint32_t CountMask = 0xFFFFFF;
constexpr std::uint32_t CountSignBit = 0x800000;

} // namespace

void InitCounterChips(std::uint16_t base)
{
    // Every command has bit 7 set, so the chip applies it to both axes although it arrives on
    // the even channel's control port only.
    for (int chip = 0; chip < kxenc8::Chips; ++chip) {
        const std::uint16_t x = kxenc8::dataPort(base, 2 * chip);     // axis X: channel 2k
        const std::uint16_t y = kxenc8::dataPort(base, 2 * chip + 1); // axis Y: channel 2k + 1
        const std::uint16_t control = kxenc8::controlPortOf(x);
        OutPortB(control, InputsOff);   // while the chip is set up
        OutPortB(control, ResetPointersFlags);
        OutPortB(x, 0x00);              // preset byte 0 = 0, the prescaler's value
        OutPortB(y, 0x00);
        OutPortB(control, ResetErrorPrescale);
        OutPortB(control, ResetPointersCounters);
        OutPortB(control, IndexOn);
        OutPortB(control, ModuloNx1);
        for (int i = 0; i < 3; ++i)
            OutPortB(x, 0xFF);          // all-ones preset: modulo-N spans the full 24 bits
        for (int i = 0; i < 3; ++i)
            OutPortB(y, 0xFF);
        OutPortB(control, InputsOn);
    }
}

void InitCard(std::uint16_t base, const ChipMultipliers& multipliers)
{
    InitCounterChips(base);
    OutPortB(kxenc8::boardRegister(base), BoardStart);
    // The chips come out of InitCounterChips counting x1; one command per chip sets both axes.
    for (int chip = 0; chip < kxenc8::Chips; ++chip)
        SetMultiplier(kxenc8::dataPort(base, 2 * chip), multipliers[chip]);
}

void InitCard(std::uint16_t base, int multiplier)
{
    ChipMultipliers each;
    each.fill(multiplier);
    InitCard(base, each);
}

void WritePreset(std::uint16_t dataPort, std::uint32_t value)
{
    OutPortB(kxenc8::controlPortOf(dataPort), ResetPointers);
    // The port takes the low byte of what it is given, so the shifted value goes unmasked.
    OutPortB(dataPort, value);
    OutPortB(dataPort, value >> 8);
    OutPortB(dataPort, value >> 16);
}

std::int32_t ReadCounter(std::uint16_t dataPort)
{
    OutPortB(kxenc8::controlPortOf(dataPort), LatchCounters); // both axes of the chip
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
    return InPortB(kxenc8::controlPortOf(dataPort));
}

std::uint8_t MultiplierCommand(int multiplier)
{
    switch (multiplier) {
    case 1: return ModuloNx1;
    case 2: return ModuloNx2;
    default: return ModuloNx4;
    }
}

void SetMultiplier(std::uint16_t dataPort, int multiplier)
{
    OutPortB(kxenc8::controlPortOf(dataPort), MultiplierCommand(multiplier));
}

void ResetCounter(std::uint16_t dataPort)
{
    OutPortB(kxenc8::controlPortOf(dataPort), ResetOneCounter);
}

std::int32_t CountStep(std::int32_t last, std::int32_t current)
{
    // The difference modulo 2^24, then the representative nearer 0.
    const auto d = static_cast<std::uint32_t>(std::int64_t(current) - last) & CountMask;
    return (d & CountSignBit) ? static_cast<std::int32_t>(d) - static_cast<std::int32_t>(CountMask + 1)
                              : static_cast<std::int32_t>(d);
}

std::optional<GrantedWindowRefusal> CheckGrantedWindow(std::uint16_t base)
{
    const tavix32::PortWindow window = tavix32::grantedPortWindow();
    if (window.contains(base, kxenc8::PortCount))
        return std::nullopt;
    return GrantedWindowRefusal{window.first, window.last, base, kxenc8::lastPort(base)};
}
