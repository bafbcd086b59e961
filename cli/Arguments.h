#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// The tool's reading of what the user typed. Every function checks its text completely and
// throws UsageError with a sentence naming the value and what is allowed, so a command is
// refused before it touches a port.

// A command line the tool refuses: exit status 2, the message on standard error.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A value in hexadecimal digits, as the tool reads and shows addresses and values ("300").
std::string hexText(std::uint32_t value);

// A hexadecimal number of at most `max`: digits 0-9, a-f, A-F, with an optional 0x in front
// (the card's addresses and values are always hexadecimal, so "300" is 0x300). `what` names
// the value in the message.
std::uint32_t parseHex(const std::string& text, std::uint32_t max, const std::string& what);

// A card base address: hexadecimal, one the card's address jumpers can give (a multiple of 0x20
// from 0 to 0x3E0).
std::uint16_t parseBase(const std::string& text);

// A decimal whole number from min to max.
std::int64_t parseDecimal(const std::string& text, std::int64_t min, std::int64_t max,
                          const std::string& what);

// One channel, 0 to 7.
int parseChannel(const std::string& text);

// A list of channels: comma-separated channels and ranges ("0,2,5", "0-3,6"), in the order
// given, each at most once.
std::vector<int> parseChannelList(const std::string& text);

// A quadrature multiplier: 1, 2 or 4.
int parseMultiplier(const std::string& text);
