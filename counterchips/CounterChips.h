#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "KxEnc8Card.h"

// The LS7266R1 protocol of the KX-ENC8: four dual-axis counter chips, channel 2k on axis X and
// channel 2k + 1 on axis Y of chip k (the card's port map is KxEnc8Card.h). Everything goes
// through InPortB and OutPortB of the port library (libtavix32.so.1), which the program linking
// these functions provides.
//
// Each function sends its sequence in one card transaction (CardTransaction.h) where the port
// library offers them: no other thread or program on the card comes between a latch and its
// reads, a preset's four writes, or the writes of an initialisation. Each throws CardBusyError,
// having sent nothing, when the library could not begin one.

// The card's eight channels, and its last port offset: base + 0x14 takes one byte at the end of
// the initialisation, so a base address must leave room for it below 0x10000. Older names of
// the card's facts, kept for the programs written against them.
[[deprecated("use kxenc8::Channels (KxEnc8Card.h)")]] constexpr int CardChannels = kxenc8::Channels;
[[deprecated(
    "use kxenc8::LastPortOffset (KxEnc8Card.h)")]] constexpr std::uint16_t CardLastPortOffset =
    kxenc8::LastPortOffset;

// The data port of a channel (0 to 7) of the card at base, by its older name: new code calls
// kxenc8::dataPort (KxEnc8Card.h).
[[deprecated("use kxenc8::dataPort (KxEnc8Card.h)")]] constexpr std::uint16_t
ChannelDataPort(std::uint16_t base, int channel)
{
    return kxenc8::dataPort(base, channel);
}

// Programs all four chips: inputs off, flags and counters reset, index on, modulo-N x1 with an
// all-ones preset, inputs on. 60 writes, chip 0 first.
void InitCounterChips(std::uint16_t base);

// A quadrature multiplier (1, 2 or 4) for each chip, chip 0 first: chip k counts channels 2k and
// 2k + 1, and a counter mode command always reaches both.
using ChipMultipliers = std::array<int, kxenc8::Chips>;

// The whole start-up of the card, as CounterDemo's Init does it: InitCounterChips, the start
// byte to the board register, then each chip's counter mode for its multiplier. Counters start
// at 0.
void InitCard(std::uint16_t base, const ChipMultipliers& multipliers);

// The same with one multiplier for every chip.
void InitCard(std::uint16_t base, int multiplier);

// A preset register holds 24 bits: the largest value it takes, and whether a value fits.
constexpr std::uint32_t MaxPreset = 0xFFFFFF;
constexpr bool IsPreset(long long value)
{
    return value >= 0 && value <= MaxPreset;
}

// Loads bits 0 to 23 of value into the channel's preset register.
void WritePreset(std::uint16_t dataPort, std::uint32_t value);

// Latches both axes of the chip and returns the channel's count, sign-extended from 24 bits.
std::int32_t ReadCounter(std::uint16_t dataPort);

// A set of channels: bit k stands for channel k.
using ChannelSet = std::uint8_t;
constexpr ChannelSet AllChannels = 0xFF;

// The set of a list of channels, each already checked with IsChannel.
inline ChannelSet ChannelSetOf(const std::vector<int>& channels)
{
    ChannelSet set = 0;
    for (const int ch : channels)
        set = static_cast<ChannelSet>(set | (1u << ch));
    return set;
}

// The counts of a set of channels from one instant.
struct CounterSample
{
    std::array<std::int32_t, kxenc8::Channels> counts{}; // channels outside the set read 0
    std::chrono::steady_clock::time_point time;          // taken right after the latches
};

// Reads the channels of `channels` of the card at base in one transaction: one latch per chip
// that holds any of them, then three reads for each channel, so every count belongs to the
// same instant.
CounterSample ReadCounters(std::uint16_t base, ChannelSet channels = AllChannels);

// Thrown by the functions above when the port library has card transactions and could not
// begin one (another program has kept the card past the library's bound). Nothing was sent.
class CardBusyError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The channel's flag register (read from the control port, dataPort + 1).
std::uint8_t ReadFlags(std::uint16_t dataPort);

// The counter mode command (modulo-N, both axes of the chip) for quadrature multiplier 1, 2 or 4;
// any other value gives the x4 command.
std::uint8_t MultiplierCommand(int multiplier);

// Sends MultiplierCommand(multiplier) to the channel's control port. The command reaches both
// axes of the chip: the channel's partner (channel ^ 1) counts with the same multiplier.
void SetMultiplier(std::uint16_t dataPort, int multiplier);

// Resets the channel's counter to 0; its chip partner keeps counting.
void ResetCounter(std::uint16_t dataPort);

// Clears the channel's input-noise flag (E), which only this command clears; nothing else of
// the channel or of its chip partner changes.
void ClearErrorFlag(std::uint16_t dataPort);

// The counts moved from `last` to `current`, two counts as ReadCounter returns them, taken the
// short way round the 24-bit circle: from 7FFFFF on to -800000 is one count up, not 16777215
// down. A move of more than half the circle between two readings cannot be told from the
// shorter one the other way.
std::int32_t CountStep(std::int32_t last, std::int32_t current);

// The same on a counter that runs from 0 to a preset N (modulo-N mode with N written): the
// step is taken modulo `modulus` = N + 1, the short way round. A modulus of 2^24 (or 0) is the
// full circle, as above.
std::int32_t CountStep(std::int32_t last, std::int32_t current, std::uint32_t modulus);

// Revolutions per minute for `step` counts (a CountStep) in `elapsedMs` milliseconds, with
// `countsPerRev` counts to a revolution (resolution x multiplier). Signed: positive while
// counting up. No time elapsed, or no counts to a revolution, gives 0.
double SpeedRpm(std::int32_t step, double countsPerRev, double elapsedMs);

// The size of that speed as a display polling the counters shows it: `step` counts in one
// timer interval of `intervalMs` milliseconds, the direction dropped (never negative). Worked
// out in CounterDemo's own order (revolutions first, then per minute, then per interval), which
// can differ from SpeedRpm in the last of 15 significant digits: its figures keep their digits.
double PolledSpeedRpm(std::int64_t step, std::int64_t countsPerRev, int intervalMs);

// The modulus of a counter with the all-ones preset InitCounterChips writes: the full circle.
constexpr std::uint32_t FullCountModulus = MaxPreset + 1;

// What a reading of the counters may be asked for: the interval between samples, and the
// resolution (lines per revolution) its speeds are computed with.
constexpr std::int64_t MinReadIntervalMs = 1;
constexpr std::int64_t MaxReadIntervalMs = 86'400'000; // a day
constexpr std::int64_t MaxResolution = 1'000'000'000;

// Why the card at a base cannot be used: started by kx-enc8-ports, the process holds only the
// ports it was granted and can ask for no others. The front end words it.
struct GrantedWindowRefusal
{
    unsigned grantedFirst, grantedLast; // the ports the process was given
    unsigned cardFirst, cardLast;       // the ports the card at that base needs
};

// Asks the port library which ports the process was granted. Empty when every port of the card
// at `base` lies inside them, or when the library names no window (nothing limits the ports).
std::optional<GrantedWindowRefusal> CheckGrantedWindow(std::uint16_t base);

// Asks for the ports of the card at base, once, after the command line is read and before the
// first access: empty when the process may use them all, else one line naming the ports, the
// cause and the remedy. Asks the port library's claim (ClaimCardPorts, PortWindow.h) where it has
// one, else the granted window.
std::string CardPortsRefusal(std::uint16_t base);

// The rules a user's input is checked against, with their words, so that every front end gives
// the same bad input the same answer. A ...Refusal takes the value as the front end shows it back
// to the user (quoted on a command line, as repr() in Python).
bool IsChannel(long long channel); // 0 to kxenc8::Channels - 1
std::string ChannelRefusal(const std::string& shown);
bool IsMultiplier(long long multiplier); // 1, 2 or 4
std::string MultiplierRefusal(const std::string& shown);
// A base the card's address jumpers can't give (kxenc8::isSettableBase): kxenc8::baseRefusal in
// hexadecimal without 0x, as a command line takes it, with no full stop, so that a front end may
// add its remedy.
std::string BaseRefusal(const std::string& shown);

// Whether a card answers at base, by a test that changes nothing on the card: one flag-register
// read per chip (a chip reads bit 7 of its flags as 0; an empty bus reads FF). A latch is no
// such test: shafts turn, and an index may have loaded FFFFFF. Bit k set: chip k answered.
std::uint8_t AnsweringChips(std::uint16_t base);

// Whether any chip answers at base (AnsweringChips(base) != 0).
bool CardAnswers(std::uint16_t base);

// The chips that hold a set of channels: bit k for chip k.
std::uint8_t ChipsOf(ChannelSet channels);

// What to tell the user when a chip in `needed` did not answer (`answering`, from
// AnsweringChips) at the base shown as `base`: one sentence naming the base and what to try, or
// empty when every needed chip answered.
std::string NoCardRefusal(const std::string& base, std::uint8_t answering,
                          std::uint8_t needed = 0x0F);

// The chip's own round trip, one result per chip: count inputs and the index off, a preset
// pattern written, transferred to the counter, latched and read back, on both axes, with two
// patterns (each the other's complement, and each axis given both) so stuck and floating data
// lines show. Afterwards the card is left exactly as InitCard(base, multipliers) leaves it:
// probing reprograms the card. One transaction.
enum class ChipVerdict : std::uint8_t
{
    Answers,       // every pattern came back
    Silent,        // nothing answers: its flags and every byte read FF, as an empty bus does
    AnswersWrongly // something answers, but some bits differ
};

// The patterns the round trip writes: axis X takes the first, then the second; axis Y the
// other way round.
constexpr std::array<std::uint32_t, 2> ProbePatterns{0x5A3CA5, 0xA5C35A};

struct ChipProbe
{
    ChipVerdict verdict = ChipVerdict::Silent;
    std::uint32_t differingBits = 0; // the 24-bit pattern bits that came back wrong on any axis
    std::uint8_t flags = 0xFF;       // what its flag register read before the round trip
};

struct CardProbe
{
    std::array<ChipProbe, kxenc8::Chips> chips{};
    bool allAnswer() const; // every chip's verdict is Answers
};

// The verdict's one-word name, as kx-enc8 probe, kx-enc8d and the Python module show it:
// "answers", "silent" or "wrong".
const char* ChipVerdictName(ChipVerdict verdict);

CardProbe ProbeCard(std::uint16_t base, const ChipMultipliers& multipliers);
// The same with one multiplier for every chip; 4 is kx-enc8 init's default.
CardProbe ProbeCard(std::uint16_t base, int multiplier = 4);

// What an index pulse does on a channel, on the pin the card brings the index to (the
// LCNTR/LOL pin, as the initialisation has it).
enum class IndexFunction : std::uint8_t
{
    Off,  // the index input disabled
    Load, // the pulse loads the counter from the preset (the initialisation's choice)
    Home  // homing: the preset is the counts per revolution minus 1, loaded at each pulse, so
          // in modulo-N mode the next count up is 0 (one count early)
};

enum class IndexPolarity : std::uint8_t
{
    Negative, // active low (the initialisation's)
    Positive  // active high
};

// The counts a revolution may have for homing: a preset of 0 would make the counter modulo 1,
// which stands still, and the preset has 24 bits.
constexpr std::int64_t MinHomingCounts = 2;
constexpr std::int64_t MaxHomingCounts = std::int64_t(1) << 24;

// The preset homing loads: resolution x multiplier - 1, or empty when the multiplier is not 1,
// 2 or 4 or the product lies outside MinHomingCounts to MaxHomingCounts.
std::optional<std::uint32_t> HomingPreset(std::int64_t resolution, int multiplier);
// Why HomingPreset(resolution, multiplier) is empty, in the user's words; the second form with
// the resolution as the front end shows it (one too large for 64 bits, say).
std::string HomingRefusal(std::int64_t resolution, int multiplier);
std::string HomingRefusal(const std::string& resolution, int multiplier);

struct IndexSetting
{
    IndexFunction function = IndexFunction::Load;
    IndexPolarity polarity = IndexPolarity::Negative;
    std::int64_t resolution = 1000; // lines per revolution, for Home
    int multiplier = 4;             // the channel's quadrature multiplier, for Home
};

// Sets what an index pulse does on the channel through its IDR and IOR, addressed to that axis
// alone (the chip's other channel is left as it was); Home first writes the homing preset. The
// counter mode is left alone: homing counts modulo-N as every mode command of this library
// does. Throws std::invalid_argument (with HomingRefusal's words) for a Home whose
// HomingPreset is empty, having sent nothing.
void SetIndex(std::uint16_t dataPort, const IndexSetting& setting);

// The flag register's bits, as ReadFlags returns them.
enum CounterFlag : std::uint8_t
{
    FlagBorrowToggle = 0x01,  // BT: toggles at every borrow
    FlagCarryToggle = 0x02,   // CT: toggles at every carry
    FlagCompareToggle = 0x04, // CPT: toggles each time the counter equals the preset
    FlagSign = 0x08,          // S: set by a borrow, cleared by a carry
    FlagError = 0x10,         // E: noise got through the input filter
    FlagUpDown = 0x20,        // U/D: 1 while counting up
    FlagIndex = 0x40,         // IDX: the index input is active
};
