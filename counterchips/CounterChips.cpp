#include "CounterChips.h"

#include <cmath>
#include <cstdio>

#include "PortWindow.h"
#include "PortsRefusal.h"
#include "WholeTransaction.h"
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
constexpr std::uint8_t ResetOneCounter = 0x02;  // RLD, bit 7 clear: the addressed axis's counter
constexpr std::uint8_t ResetOneError = 0x06;    // RLD, bit 7 clear: the addressed axis's E flag
constexpr std::uint8_t IndexOff = 0xE0;         // IDR: index input disabled
constexpr std::uint8_t PresetToCounters = 0x88; // RLD: presets into the counters
// FLAG's bit 7 reads 0 from a chip; a bus with nothing on it reads all ones.
constexpr std::uint8_t FlagUnusedBit = 0x80;

// One axis's index: bit 7 clear addresses the axis alone. IOR with the count inputs on and the
// LCNTR/LOL pin loading the counter from the preset, as the initialisation has it (the pin the
// card brings the index to); IDR's register bits, then its enable and polarity bits.
constexpr std::uint8_t AxisInputsLoadOnIndex = 0x41;
constexpr std::uint8_t AxisResetPointer = 0x01;
constexpr std::uint8_t AxisIndexControl = 0x60;
constexpr std::uint8_t IndexEnabled = 0x01;
constexpr std::uint8_t IndexPositive = 0x02;

// The byte the board register takes once, at the end of the start-up.
constexpr std::uint8_t BoardStart = 0x01;

// A count is 24 bits in the chip.
constexpr std::uint32_t CountMask = MaxPreset;
constexpr std::uint32_t CountSignBit = 0x800000;

using Transaction = WholeTransaction;

// The three bytes of a latched count, low byte first, sign-extended from 24 bits.
std::int32_t readLatched(std::uint16_t dataPort)
{
    const unsigned b0 = InPortB(dataPort) & 0xFFu;
    const unsigned b1 = InPortB(dataPort) & 0xFFu;
    const unsigned b2 = InPortB(dataPort) & 0xFFu;
    const std::uint32_t raw = b2 * 65536 + b1 * 256 + b0;
    return static_cast<std::int32_t>(raw ^ CountSignBit) - static_cast<std::int32_t>(CountSignBit);
}

} // namespace

void InitCounterChips(std::uint16_t base)
{
    // Every command has bit 7 set, so the chip applies it to both axes although it arrives on
    // the even channel's control port only.
    Transaction transaction;
    for (int chip = 0; chip < kxenc8::Chips; ++chip) {
        const std::uint16_t x = kxenc8::dataPort(base, kxenc8::xChannelOf(chip));
        const std::uint16_t y = kxenc8::dataPort(base, kxenc8::yChannelOf(chip));
        const std::uint16_t control = kxenc8::controlPortOf(x);
        OutPortB(control, InputsOff); // while the chip is set up
        OutPortB(control, ResetPointersFlags);
        OutPortB(x, 0x00); // preset byte 0 = 0, the prescaler's value
        OutPortB(y, 0x00);
        OutPortB(control, ResetErrorPrescale);
        OutPortB(control, ResetPointersCounters);
        OutPortB(control, IndexOn);
        OutPortB(control, ModuloNx1);
        for (int i = 0; i < 3; ++i)
            OutPortB(x, 0xFF); // all-ones preset: modulo-N spans the full 24 bits
        for (int i = 0; i < 3; ++i)
            OutPortB(y, 0xFF);
        OutPortB(control, InputsOn);
    }
}

void InitCard(std::uint16_t base, const ChipMultipliers& multipliers)
{
    // One transaction for the whole start-up; the ones inside nest in it.
    Transaction transaction;
    InitCounterChips(base);
    OutPortB(kxenc8::boardRegister(base), BoardStart);
    // The chips come out of InitCounterChips counting x1; one command per chip sets both axes.
    for (int chip = 0; chip < kxenc8::Chips; ++chip)
        SetMultiplier(kxenc8::dataPort(base, kxenc8::xChannelOf(chip)), multipliers[chip]);
}

void InitCard(std::uint16_t base, int multiplier)
{
    ChipMultipliers each;
    each.fill(multiplier);
    InitCard(base, each);
}

void WritePreset(std::uint16_t dataPort, std::uint32_t value)
{
    Transaction transaction;
    OutPortB(kxenc8::controlPortOf(dataPort), ResetPointers);
    // The port takes the low byte of what it is given, so the shifted value goes unmasked.
    OutPortB(dataPort, value);
    OutPortB(dataPort, value >> 8);
    OutPortB(dataPort, value >> 16);
}

std::int32_t ReadCounter(std::uint16_t dataPort)
{
    Transaction transaction;
    OutPortB(kxenc8::controlPortOf(dataPort), LatchCounters); // both axes of the chip
    return readLatched(dataPort);
}

CounterSample ReadCounters(std::uint16_t base, ChannelSet channels)
{
    CounterSample sample;
    const std::uint8_t chips = ChipsOf(channels);
    Transaction transaction;
    for (int chip = 0; chip < kxenc8::Chips; ++chip) {
        if (chips & (1u << chip))
            OutPortB(kxenc8::controlPort(base, kxenc8::xChannelOf(chip)), LatchCounters);
    }
    sample.time = std::chrono::steady_clock::now();
    for (int channel = 0; channel < kxenc8::Channels; ++channel) {
        if (channels & (1u << channel))
            sample.counts[channel] = readLatched(kxenc8::dataPort(base, channel));
    }
    return sample;
}

std::uint8_t ReadFlags(std::uint16_t dataPort)
{
    Transaction transaction;
    return InPortB(kxenc8::controlPortOf(dataPort));
}

std::uint8_t MultiplierCommand(int multiplier)
{
    switch (multiplier) {
    case 1:
        return ModuloNx1;
    case 2:
        return ModuloNx2;
    default:
        return ModuloNx4;
    }
}

void SetMultiplier(std::uint16_t dataPort, int multiplier)
{
    Transaction transaction;
    OutPortB(kxenc8::controlPortOf(dataPort), MultiplierCommand(multiplier));
}

void ResetCounter(std::uint16_t dataPort)
{
    Transaction transaction;
    OutPortB(kxenc8::controlPortOf(dataPort), ResetOneCounter);
}

void ClearErrorFlag(std::uint16_t dataPort)
{
    Transaction transaction;
    OutPortB(kxenc8::controlPortOf(dataPort), ResetOneError);
}

std::int32_t CountStep(std::int32_t last, std::int32_t current)
{
    // The difference modulo 2^24, then the representative nearer 0.
    const auto d = static_cast<std::uint32_t>(std::int64_t(current) - last) & CountMask;
    return (d & CountSignBit)
               ? static_cast<std::int32_t>(d) - static_cast<std::int32_t>(CountMask + 1)
               : static_cast<std::int32_t>(d);
}

std::int32_t CountStep(std::int32_t last, std::int32_t current, std::uint32_t modulus)
{
    if (modulus == 0 || modulus > CountMask)
        return CountStep(last, current);
    // Both counts as the chip holds them (0 to N), then the difference modulo N + 1, nearer 0.
    const std::uint32_t from = (static_cast<std::uint32_t>(last) & CountMask) % modulus;
    const std::uint32_t to = (static_cast<std::uint32_t>(current) & CountMask) % modulus;
    const std::uint32_t d = (to + modulus - from) % modulus;
    return d > modulus / 2 ? static_cast<std::int32_t>(d) - static_cast<std::int32_t>(modulus)
                           : static_cast<std::int32_t>(d);
}

double SpeedRpm(std::int32_t step, double countsPerRev, double elapsedMs)
{
    if (elapsedMs <= 0 || countsPerRev <= 0)
        return 0;
    return double(step) / countsPerRev * 60000.0 / elapsedMs;
}

double PolledSpeedRpm(std::int64_t step, std::int64_t countsPerRev, int intervalMs)
{
    const double q = double(step) / double(countsPerRev);
    return std::fabs(q * 60 / (intervalMs * 0.001));
}

std::optional<GrantedWindowRefusal> CheckGrantedWindow(std::uint16_t base)
{
    const tavix32::PortWindow window = tavix32::grantedPortWindow();
    if (window.contains(base, kxenc8::PortCount))
        return std::nullopt;
    return GrantedWindowRefusal{window.first, window.last, base, kxenc8::lastPort(base)};
}

std::string CardPortsRefusal(std::uint16_t base)
{
    using Claim = int (*)(unsigned short, unsigned short, char*, unsigned);
    if (auto claim =
            reinterpret_cast<Claim>(tavix32::portLibrarySymbol(tavix32::ClaimPortsSymbol))) {
        char why[400] = "";
        if (claim(base, kxenc8::lastPort(base), why, sizeof why) != 1)
            return why[0] ? why : "the port library refused the card's ports";
        return {};
    }
    const std::optional<GrantedWindowRefusal> refusal = CheckGrantedWindow(base);
    if (!refusal)
        return {};
    char text[400];
    tavix32::formatOutsideWindow(text, sizeof text,
                                 {true, static_cast<unsigned short>(refusal->grantedFirst),
                                  static_cast<unsigned short>(refusal->grantedLast)},
                                 refusal->cardFirst, refusal->cardLast);
    return text;
}

std::uint8_t AnsweringChips(std::uint16_t base)
{
    Transaction transaction;
    std::uint8_t answering = 0;
    for (int chip = 0; chip < kxenc8::Chips; ++chip) {
        if ((InPortB(kxenc8::controlPort(base, kxenc8::xChannelOf(chip))) & FlagUnusedBit) == 0)
            answering = static_cast<std::uint8_t>(answering | (1u << chip));
    }
    return answering;
}

bool CardAnswers(std::uint16_t base)
{
    return AnsweringChips(base) != 0;
}

const char* ChipVerdictName(ChipVerdict verdict)
{
    switch (verdict) {
    case ChipVerdict::Answers:
        return "answers";
    case ChipVerdict::Silent:
        return "silent";
    case ChipVerdict::AnswersWrongly:
        return "wrong";
    }
    return "silent";
}

bool CardProbe::allAnswer() const
{
    for (const ChipProbe& chip : chips) {
        if (chip.verdict != ChipVerdict::Answers)
            return false;
    }
    return true;
}

CardProbe ProbeCard(std::uint16_t base, const ChipMultipliers& multipliers)
{
    CardProbe probe;
    Transaction transaction;
    // The flags first, before anything is written: with every byte of the round trip they tell
    // an empty bus from a chip whose data lines are all stuck.
    for (int chip = 0; chip < kxenc8::Chips; ++chip)
        probe.chips[chip].flags = InPortB(kxenc8::controlPort(base, kxenc8::xChannelOf(chip)));

    for (int chip = 0; chip < kxenc8::Chips; ++chip) {
        const std::uint16_t x = kxenc8::dataPort(base, kxenc8::xChannelOf(chip));
        const std::uint16_t y = kxenc8::dataPort(base, kxenc8::yChannelOf(chip));
        const std::uint16_t control = kxenc8::controlPortOf(x);
        // A turning shaft must not move the counter between the transfer and the latch, nor an
        // index pulse load or latch it: both are off until the initialisation below.
        OutPortB(control, InputsOff);
        OutPortB(control, IndexOff);
        ChipProbe& result = probe.chips[chip];
        bool allOnes = result.flags == 0xFF;
        for (std::size_t round = 0; round < ProbePatterns.size(); ++round) {
            const std::uint32_t expectX = ProbePatterns[round];
            const std::uint32_t expectY = ProbePatterns[1 - round];
            OutPortB(control, ResetPointers);
            for (int i = 0; i < 3; ++i)
                OutPortB(x, expectX >> (8 * i));
            for (int i = 0; i < 3; ++i)
                OutPortB(y, expectY >> (8 * i));
            OutPortB(control, PresetToCounters);
            OutPortB(control, LatchCounters);
            const auto gotX = static_cast<std::uint32_t>(readLatched(x)) & CountMask;
            const auto gotY = static_cast<std::uint32_t>(readLatched(y)) & CountMask;
            allOnes = allOnes && gotX == CountMask && gotY == CountMask;
            result.differingBits |= (gotX ^ expectX) | (gotY ^ expectY);
        }
        if (result.differingBits == 0)
            result.verdict = ChipVerdict::Answers;
        else
            result.verdict = allOnes ? ChipVerdict::Silent : ChipVerdict::AnswersWrongly;
    }
    InitCard(base, multipliers);
    return probe;
}

CardProbe ProbeCard(std::uint16_t base, int multiplier)
{
    ChipMultipliers each;
    each.fill(multiplier);
    return ProbeCard(base, each);
}

void SetIndex(std::uint16_t dataPort, const IndexSetting& setting)
{
    std::optional<std::uint32_t> preset;
    if (setting.function == IndexFunction::Home) {
        preset = HomingPreset(setting.resolution, setting.multiplier);
        if (!preset)
            throw std::invalid_argument(HomingRefusal(setting.resolution, setting.multiplier));
    }
    const std::uint8_t polarity = setting.polarity == IndexPolarity::Positive ? IndexPositive : 0;
    const std::uint16_t control = kxenc8::controlPortOf(dataPort);
    Transaction transaction;
    if (preset) {
        // WritePreset's pointer reset reaches both axes; this one leaves the partner's alone.
        OutPortB(control, AxisResetPointer);
        for (int i = 0; i < 3; ++i)
            OutPortB(dataPort, *preset >> (8 * i));
    }
    if (setting.function == IndexFunction::Off) {
        OutPortB(control, AxisIndexControl | polarity);
        return;
    }
    OutPortB(control, AxisInputsLoadOnIndex);
    OutPortB(control, AxisIndexControl | IndexEnabled | polarity);
}
