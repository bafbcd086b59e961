/*
 * Turns words of a command line into numbers, or throws UsageError with the offending text in
 * quotes. Each number is checked in the same order: first its characters, then its length, and
 * only then is it converted and held against its limits. That order keeps the standard conversions
 * from throwing exceptions of their own, which a caller waiting for UsageError would miss.
 * parseBase builds on parseHex and parseChannelList on parseChannel, and no state is kept between
 * calls.
 */
#include "Arguments.h"

#include <algorithm>
#include <cctype>

#include "CounterChips.h"

namespace {

std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

} // namespace

// Takes the lowest digit first and puts each next one in front: 768 gives 0, 0, then 3, so "300".
// The loop tests at its end so that zero still yields "0".
std::string hexText(std::uint32_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), digits[value % 16]);
        value /= 16;
    } while (value != 0);
    return text;
}

std::uint32_t parseHex(const std::string& text, std::uint32_t max, const std::string& what)
{
    std::string digits = text;
    // A bare "0x" keeps its prefix, and the x then fails the digit test below.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.erase(0, 2);
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isHex))
        throw UsageError(what + " must be a hexadecimal number (like " +
                         hexText(kxenc8::DefaultBase) + " or 0x" + hexText(kxenc8::DefaultBase) +
                         "), not " + quoted(text) + ".");
    // Leading zeros are harmless; only the significant digits can overflow.
    const auto first = digits.find_first_not_of('0');
    // Eight hexadecimal digits fill 32 bits. Without this test "100000300" could be cut to 300
    // where unsigned long is wider than the result, and a still longer text would make stoul
    // throw. A text of zeros alone has no significant digit and passes as 0.
    if (first != std::string::npos && digits.size() - first > 8)
        throw UsageError(what + " " + quoted(text) + " is too large: at most " + hexText(max) +
                         ".");
    const std::uint32_t value = std::stoul(digits, nullptr, 16);
    if (value > max)
        throw UsageError(what + " " + quoted(text) + " is too large: at most " + hexText(max) +
                         ".");
    return value;
}

std::uint16_t parseBase(const std::string& text)
{
    // The limit of 0xFFFF makes the cast at the end lossless.
    const std::uint32_t base = parseHex(text, 0xFFFF, "The base address");
    if (!kxenc8::isSettableBase(base))
        throw UsageError(BaseRefusal(quoted(text)) + "; kx-enc8-settings shows the jumpers.");
    return static_cast<std::uint16_t>(base);
}

std::int64_t parseDecimal(const std::string& text, std::int64_t min, std::int64_t max,
                          const std::string& what)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const std::string range = " from " + std::to_string(min) + " to " + std::to_string(max);
    if (text.empty() || !std::all_of(text.begin(), text.end(), isDigit))
        throw UsageError(what + " must be a whole number" + range + ", not " + quoted(text) + ".");
    const auto first = text.find_first_not_of('0');
    // Any 18 digits fit in 64 signed bits, so stoll cannot overflow; leading zeros do not count
    // towards the 18. A sign has already been refused as a non-digit, so no negative value gets
    // through even if min is below zero.
    if (first != std::string::npos && text.size() - first > 18)
        throw UsageError(what + " " + quoted(text) + " is out of range: it must be" + range + ".");
    const std::int64_t value = std::stoll(text);
    if (value < min || value > max)
        throw UsageError(what + " " + quoted(text) + " is out of range: it must be" + range + ".");
    return value;
}

int parseChannel(const std::string& text)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // The order matters: stoi runs only on one or two digits, so it can neither fail nor overflow.
    if (text.empty() || !std::all_of(text.begin(), text.end(), isDigit) || text.size() > 2 ||
        !IsChannel(std::stoi(text)))
        throw UsageError(ChannelRefusal(quoted(text)));
    return std::stoi(text);
}

// For "0-3,6" the first pass adds 0 to 3 and moves start to 4, and the second adds 6. An empty
// item, as in "" or "0,", goes to parseChannel and is refused there, so a returned list is never
// empty.
std::vector<int> parseChannelList(const std::string& text)
{
    std::vector<int> channels;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t dash = item.find('-');
        int from = 0;
        int to = 0;
        // A dash that starts or ends the item ("-1", "3-") makes no range: the item is refused
        // as the channel it is, shown whole.
        if (dash == std::string::npos || dash == 0 || dash + 1 == item.size()) {
            from = to = parseChannel(item);
        } else {
            from = parseChannel(item.substr(0, dash));
            // Only the first dash splits the item: "1-2-3" leaves "2-3" here, which parseChannel
            // refuses.
            to = parseChannel(item.substr(dash + 1));
            if (to < from)
                throw UsageError("The channel range " + quoted(item) +
                                 " runs backwards: write it low to high.");
        }
        for (int ch = from; ch <= to; ++ch) {
            if (std::find(channels.begin(), channels.end(), ch) != channels.end())
                throw UsageError("Channel " + std::to_string(ch) + " is named twice in " +
                                 quoted(text) + ".");
            channels.push_back(ch);
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return channels;
}

int parseMultiplier(const std::string& text)
{
    // One digit: "01" or "+2" is no multiplier on a command line.
    if (text.size() != 1 || text[0] < '0' || text[0] > '9' || !IsMultiplier(text[0] - '0'))
        throw UsageError(MultiplierRefusal(quoted(text)));
    return std::stoi(text);
}
