#pragma once

// What the KX-ENC8 is: its port map, its base addresses and its channels. The one place these
// facts are written; the port libraries, the counter chip functions, the programs and the
// launcher take them from here.
//
// The card decodes address lines A5 to A9 (five jumpers), so it can sit at any multiple of 0x20
// from 0x000 to 0x3E0. It answers on 21 ports from its base: four LS7266R1 chips on base + 0 to
// base + 15 (chip k at base + 4k; channel 2k is axis X and channel 2k + 1 axis Y of chip k; a
// channel's data port is base + 2 x channel, its control port the next one) and a write-only
// board register at base + 0x14.

#include <cstdint>
#include <string>
#include <string_view>

namespace kxenc8 {

// The factory setting of the address jumpers.
inline constexpr std::uint16_t DefaultBase = 0x300;
// A base other than the factory's (A7 and A9 removed), the refusal's second example.
inline constexpr std::uint16_t SecondBase = 0x280;

inline constexpr int Channels = 8;
inline constexpr int Chips = 4;

// The chips' data and control ports, base + 0 to base + 15: two for each channel.
inline constexpr unsigned CounterPortCount = 2u * Channels;

// The write-only board register, and the card's last port: base to base + 0x14 is the window a
// program needs.
inline constexpr std::uint16_t BoardRegisterOffset = 0x14;
inline constexpr std::uint16_t LastPortOffset = BoardRegisterOffset;
inline constexpr unsigned PortCount = LastPortOffset + 1u;

// The bases the jumpers can give: A5 to A9. The card decodes these address bits only; the
// rest of an address cannot be set with the jumpers.
inline constexpr unsigned SettableAddressBits = 0x3E0;
inline constexpr unsigned BaseStep = 0x20; // A5
inline constexpr unsigned HighestSettableBase = SettableAddressBits;

constexpr bool isSettableBase(unsigned base)
{
    return base % BaseStep == 0 && base <= HighestSettableBase;
}

static_assert(isSettableBase(DefaultBase) && isSettableBase(SecondBase));

// How a front end's users write a number: kx-enc8, kx-enc8d and the launcher take plain
// hexadecimal digits, Python writes 0x in front.
enum class BaseNotation
{
    PlainHex,
    PrefixedHex
};

// A base or a port as `notation` writes it, upper case without leading zeros ("3E0", "0x3E0").
inline std::string addressText(unsigned value, BaseNotation notation)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789ABCDEF"[value % 16]);
        value /= 16;
    } while (value != 0);
    return notation == BaseNotation::PrefixedHex ? "0x" + digits : digits;
}

// What to tell a user whose base the jumpers cannot give: `shown` is their value as the front
// end shows it back (quoted on a command line, as Python writes it). No full stop, so that a
// front end may add its remedy; the launcher links no project library, hence here.
inline std::string baseRefusal(std::string_view shown, BaseNotation notation)
{
    const auto text = [notation](unsigned value) { return addressText(value, notation); };
    return std::string(shown) +
           " is no base address the card can be set to: its jumpers give a multiple of " +
           text(BaseStep) + " from 0 to " + text(HighestSettableBase) + " (such as " +
           text(DefaultBase) + " or " + text(SecondBase) + ")";
}

// Whether all of the card's ports at `base` lie in the 16-bit port space (any base a program may
// be told, jumper-settable or not).
constexpr bool fitsPortSpace(unsigned base)
{
    return base + LastPortOffset <= 0xFFFFu;
}

constexpr std::uint16_t dataPort(std::uint16_t base, int channel)
{
    return static_cast<std::uint16_t>(base + 2 * channel);
}

// A channel's control port follows its data port.
constexpr std::uint16_t controlPortOf(std::uint16_t dataPort)
{
    return static_cast<std::uint16_t>(dataPort + 1);
}

constexpr std::uint16_t controlPort(std::uint16_t base, int channel)
{
    return controlPortOf(dataPort(base, channel));
}

constexpr std::uint16_t boardRegister(std::uint16_t base)
{
    return static_cast<std::uint16_t>(base + BoardRegisterOffset);
}

// The card's last port at `base` (past 0xFFFF for a base that does not fit the port space).
constexpr unsigned lastPort(unsigned base)
{
    return base + LastPortOffset;
}

// The chip a channel belongs to, and its partner on the same chip (the other axis).
constexpr int chipOf(int channel)
{
    return channel / 2;
}
constexpr int partnerOf(int channel)
{
    return channel ^ 1;
}

// A chip's two channels: its X axis and its Y axis.
constexpr int xChannelOf(int chip)
{
    return 2 * chip;
}
constexpr int yChannelOf(int chip)
{
    return 2 * chip + 1;
}

} // namespace kxenc8
