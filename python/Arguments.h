#pragma once

// What the module's calls take, checked before anything is sent, by the chip library's rules and
// in its words: ValueError for a value out of range, TypeError for one of another type. Card and
// Service check their arguments with the same functions.

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CounterChips.h"

namespace kxenc8py {

// The limits of the interval between samples, in seconds.
constexpr double MinInterval = MinReadIntervalMs / 1000.0;
constexpr double MaxInterval = MaxReadIntervalMs / 1000.0;

// "0x300": how the module shows an address or a register's value.
std::string hexText(unsigned long long value);

std::string reprOf(pybind11::handle value);

// A Python int (not a bool), as a long long; out of that range gives nullopt. Anything else is
// a TypeError naming `what`.
std::optional<long long> wholeNumber(pybind11::handle value, const char* what);

int channelOf(pybind11::handle value);
// The channels of an iterable, in its order, each at most once; at least one.
std::vector<int> channelListOf(pybind11::handle channels);
// The same, or every channel for None.
std::vector<int> channelListOrAll(const pybind11::object& channels);

int multiplierOf(pybind11::handle value);
// One multiplier for every chip, or a sequence of one per chip.
ChipMultipliers multipliersOf(pybind11::handle multiplier);

// A 24-bit register's value; `what` names it.
std::uint32_t valueOf(pybind11::handle value, const char* what);
// A base the card's jumpers can give.
std::uint16_t baseOf(pybind11::handle value);
// A float (or int) from min to max, for the stream's interval and the simulated shafts.
double numberOf(pybind11::handle value, double min, double max, const char* what);

// A stream's number of samples: at least 1, or None for no end (nullopt).
std::optional<long long> sampleCountOf(const pybind11::object& count);

// One of a few words, as a str.
template <typename Value, std::size_t N>
Value wordOf(pybind11::handle value, const char* what,
             const std::array<std::pair<const char*, Value>, N>& words)
{
    if (pybind11::isinstance<pybind11::str>(value)) {
        const std::string text = value.cast<std::string>();
        for (const auto& [word, meaning] : words) {
            if (text == word)
                return meaning;
        }
    }
    std::string choices;
    for (std::size_t i = 0; i < N; ++i)
        choices += std::string(i == 0       ? ""
                               : i + 1 == N ? " or "
                                            : ", ") +
                   "'" + words[i].first + "'";
    throw pybind11::value_error(std::string(what) + " must be " + choices + ", not " +
                                reprOf(value) + ".");
}

// The words of set_index, in the order its refusals name them.
inline constexpr std::array<std::pair<const char*, IndexFunction>, 3> IndexFunctionWords{
    {{"off", IndexFunction::Off}, {"load", IndexFunction::Load}, {"home", IndexFunction::Home}}};
inline constexpr std::array<std::pair<const char*, IndexPolarity>, 2> IndexPolarityWords{
    {{"negative", IndexPolarity::Negative}, {"positive", IndexPolarity::Positive}}};

} // namespace kxenc8py
