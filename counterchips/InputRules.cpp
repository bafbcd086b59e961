// The rules a user's input is checked against. Apart from the port accesses on purpose: a link
// that pulls these in (for their strings' sake, even) needs no port library.

#include "CounterChips.h"

// The wide parameter lets an outsized number be judged before narrowing could wrap it into range.
bool IsChannel(long long channel)
{
    return channel >= 0 && channel < kxenc8::Channels;
}

std::string ChannelRefusal(const std::string& shown)
{
    return "The card has channels 0 to " + std::to_string(kxenc8::Channels - 1) + " only, not " +
           shown + ".";
}

bool IsMultiplier(long long multiplier)
{
    return multiplier == 1 || multiplier == 2 || multiplier == 4;
}

std::string MultiplierRefusal(const std::string& shown)
{
    return "The multiplier must be 1, 2 or 4, not " + shown + ".";
}

std::string BaseRefusal(const std::string& shown)
{
    return kxenc8::baseRefusal(shown, kxenc8::BaseNotation::PlainHex);
}

// Returns the counts per revolution less one, because a counter starting at 0 has N states when
// its top is N - 1: 1000 x 4 gives 3999. An empty result means the pair is refused; HomingRefusal
// words the reason.
std::optional<std::uint32_t> HomingPreset(std::int64_t resolution, int multiplier)
{
    // Bounding the resolution before the multiplication keeps the product far inside 64 bits,
    // whatever was passed in.
    if (!IsMultiplier(multiplier) || resolution < 1 || resolution > MaxHomingCounts)
        return std::nullopt;
    const std::int64_t counts = resolution * multiplier;
    if (counts < MinHomingCounts || counts > MaxHomingCounts)
        return std::nullopt;
    return static_cast<std::uint32_t>(counts - 1);
}

std::string HomingRefusal(const std::string& resolution, int multiplier)
{
    // Tested first, as in HomingPreset, so that a bad multiplier is not reported as a bad count.
    if (!IsMultiplier(multiplier))
        return MultiplierRefusal(std::to_string(multiplier));
    return "Homing needs " + std::to_string(MinHomingCounts) + " to " +
           std::to_string(MaxHomingCounts) +
           " (2^24) counts a revolution (the resolution times the multiplier), not " + resolution +
           " x " + std::to_string(multiplier) + ".";
}

std::string HomingRefusal(std::int64_t resolution, int multiplier)
{
    return HomingRefusal(std::to_string(resolution), multiplier);
}

// Either channel of a pair is enough to bring in its chip: channel 3 alone (bit 3) meets chip 1's
// mask 0x0C and gives 0x02.
std::uint8_t ChipsOf(ChannelSet channels)
{
    std::uint8_t chips = 0;
    for (int chip = 0; chip < kxenc8::Chips; ++chip) {
        if (channels & (3u << kxenc8::xChannelOf(chip)))
            chips = static_cast<std::uint8_t>(chips | (1u << chip));
    }
    return chips;
}

namespace {

// "1", "1 and 2", "0, 1 and 3": the numbers of the set bits, each as `name` gives it.
template <typename Name> std::string listOf(unsigned bits, int count, Name name)
{
    std::string text;
    int left = __builtin_popcount(bits);
    for (int i = 0; i < count; ++i) {
        if (!(bits & (1u << i)))
            continue;
        text += name(i);
        --left;
        // `left` no longer includes this item: with three set bits the separators are a comma,
        // then "and", then nothing.
        text += left > 1 ? ", " : left == 1 ? " and " : "";
    }
    return text;
}

} // namespace

// An empty string means that no needed chip is silent, so callers test for empty before showing
// it.
std::string NoCardRefusal(const std::string& base, std::uint8_t answering, std::uint8_t needed)
{
    // The mask drops the high bits that ~ sets after promotion to int. Needed 0x0F with answering
    // 0x0D leaves 0x02, reported as chip 1, channels 2 and 3.
    const unsigned missing = needed & ~answering & 0x0Fu;
    if (missing == 0)
        return {};
    // Looks at all four chips, not just the needed ones: total silence points to the base address,
    // partial silence to single chips.
    if ((answering & 0x0Fu) == 0)
        return "No card answers at base " + base +
               " (its chips' flags read FF, as an empty bus does): check the base "
               "with 'kx-enc8 probe' and the card's jumpers with Settings.";
    const bool one = __builtin_popcount(missing) == 1;
    const std::string chips =
        listOf(missing, kxenc8::Chips, [](int chip) { return std::to_string(chip); });
    unsigned channelBits = 0;
    for (int chip = 0; chip < kxenc8::Chips; ++chip) {
        if (missing & (1u << chip))
            channelBits |= 3u << kxenc8::xChannelOf(chip);
    }
    const std::string channels =
        listOf(channelBits, kxenc8::Channels, [](int ch) { return std::to_string(ch); });
    return std::string(one ? "Chip " : "Chips ") + chips + " (channels " + channels +
           ") of the card at base " + base + (one ? " does" : " do") +
           " not answer (flags read FF): 'kx-enc8 probe' tests each chip.";
}
