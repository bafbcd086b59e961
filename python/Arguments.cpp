/*
 * Turns Python arguments into checked C++ values, raising TypeError for the wrong kind of object
 * and ValueError for a value out of range. Integers pass through wholeNumber, and the function
 * that asked then applies its own limits; the list forms apply the single-value checks to each
 * item. Refusals quote the argument, mostly by its Python repr, so the caller recognises it. The
 * functions work on Python objects, so the GIL must be held.
 */
#include "Arguments.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace py = pybind11;

namespace kxenc8py {

std::string hexText(unsigned long long value)
{
    // Room for "0x", the 16 digits of a 64-bit value and the closing null.
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", value);
    return text;
}

std::string reprOf(py::handle value)
{
    return py::repr(value).cast<std::string>();
}

std::optional<long long> wholeNumber(py::handle value, const char* what)
{
    // Python's bool is a subclass of int, so without the second test True would pass as 1.
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()))
        throw py::type_error(std::string(what) + " must be an int, not " + reprOf(value) + ".");
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    // No Python error is set on overflow. The empty result lets each caller refuse the number as
    // out of range, in its own words, instead of raising OverflowError.
    if (overflow != 0)
        return std::nullopt;
    return n;
}

int channelOf(py::handle value)
{
    const std::optional<long long> n = wholeNumber(value, "A channel");
    if (!n || !IsChannel(*n))
        throw py::value_error(ChannelRefusal(reprOf(value)));
    return static_cast<int>(*n);
}

std::vector<int> channelListOf(py::handle channels)
{
    std::vector<int> list;
    // Takes any iterable; for an object that is not one, Python's own TypeError goes to the
    // caller.
    for (py::handle item : py::iter(channels)) {
        const int channel = channelOf(item);
        // The list keeps the caller's order, and [3, 5, 3] is refused at its third item.
        for (int named : list) {
            if (named == channel)
                throw py::value_error("Channel " + std::to_string(channel) + " is named twice in " +
                                      reprOf(channels) + ".");
        }
        list.push_back(channel);
    }
    // An empty list is an error and does not stand for all channels; channelListOrAll takes None
    // for that.
    if (list.empty())
        throw py::value_error("Name at least one channel (0 to " +
                              std::to_string(kxenc8::Channels - 1) + ").");
    return list;
}

std::vector<int> channelListOrAll(const py::object& channels)
{
    if (channels.is_none()) {
        std::vector<int> all;
        for (int ch = 0; ch < kxenc8::Channels; ++ch)
            all.push_back(ch);
        return all;
    }
    return channelListOf(channels);
}

int multiplierOf(py::handle value)
{
    const std::optional<long long> n = wholeNumber(value, "The multiplier");
    if (!n || !IsMultiplier(*n))
        throw py::value_error(MultiplierRefusal(reprOf(value)));
    return static_cast<int>(*n);
}

ChipMultipliers multipliersOf(py::handle multiplier)
{
    ChipMultipliers each{};
    // A bool takes this branch too, so that multiplierOf refuses it with a clear message rather
    // than py::iter failing on it.
    if (PyLong_Check(multiplier.ptr()) || PyBool_Check(multiplier.ptr())) {
        each.fill(multiplierOf(multiplier));
        return each;
    }
    std::vector<int> list;
    for (py::handle item : py::iter(multiplier))
        list.push_back(multiplierOf(item));
    // The array has a fixed size, so the count must match before the copy. Items are checked
    // first: a bad one is reported ahead of a wrong count.
    if (list.size() != each.size())
        throw py::value_error("Give one multiplier, or one for each of the " +
                              std::to_string(kxenc8::Chips) + " chips (chip 0 first), not " +
                              reprOf(multiplier) + ".");
    std::copy(list.begin(), list.end(), each.begin());
    return each;
}

std::uint32_t valueOf(py::handle value, const char* what)
{
    const std::optional<long long> n = wholeNumber(value, what);
    // A refused value is shown in hexadecimal, so 16777216 appears as 0x1000000. Negative numbers
    // and those too large for long long have no such form here and appear as Python prints them.
    if (!n || !IsPreset(*n))
        throw py::value_error(
            std::string(what) + " " +
            (n && *n >= 0 ? hexText(static_cast<unsigned long long>(*n)) : reprOf(value)) +
            " is out of range: it must be from 0 to " + hexText(MaxPreset) + " (24 bits).");
    return static_cast<std::uint32_t>(*n);
}

std::uint16_t baseOf(py::handle value)
{
    const std::optional<long long> n = wholeNumber(value, "The base address");
    // The limits are tested on the long long before it is narrowed: cast first, 0x100000300 would
    // become 0x300 and be judged as that address.
    if (!n || *n < 0 || *n > kxenc8::HighestSettableBase ||
        !kxenc8::isSettableBase(static_cast<unsigned>(*n)))
        throw py::value_error(kxenc8::baseRefusal(n && *n >= 0
                                                      ? hexText(static_cast<unsigned long long>(*n))
                                                      : reprOf(value),
                                                  kxenc8::BaseNotation::PrefixedHex) +
                              ".");
    return static_cast<std::uint16_t>(*n);
}

std::optional<long long> sampleCountOf(const py::object& count)
{
    if (count.is_none())
        return std::nullopt;
    const std::optional<long long> n = wholeNumber(count, "The count");
    // wholeNumber also returns nullopt for a number too large. Refusing it here keeps an empty
    // result for None alone, so a huge count cannot pass as no count.
    if (!n || *n < 1)
        throw py::value_error("The count " + reprOf(count) +
                              " is out of range: it must be at least 1 (or None).");
    return n;
}

double numberOf(py::handle value, double min, double max, const char* what)
{
    // Ints and floats are accepted; a bool is refused although it is an int to Python.
    if (!PyFloat_Check(value.ptr()) && !(PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr())))
        throw py::type_error(std::string(what) + " must be a number, not " + reprOf(value) + ".");
    const double x = value.cast<double>();
    char range[96];
    std::snprintf(range, sizeof range, "from %g to %g", min, max);
    // NaN compares false with both limits and would pass without the isfinite test. The limits
    // themselves are allowed.
    if (!std::isfinite(x) || x < min || x > max)
        throw py::value_error(std::string(what) + " " + reprOf(value) +
                              " is out of range: it must be " + range + ".");
    return x;
}

} // namespace kxenc8py
