// The rules a user's input is checked against. Apart from the port accesses on purpose: a link
// that pulls these in (for their strings' sake, even) needs no port library.

#include "CounterChips.h"

bool IsChannel(long long channel)
{
    return channel >= 0 && channel < CardChannels;
}

std::string ChannelRefusal(const std::string& shown)
{
    return "The card has channels 0 to " + std::to_string(CardChannels - 1) + " only, not " + shown + ".";
}

bool IsMultiplier(long long multiplier)
{
    return multiplier == 1 || multiplier == 2 || multiplier == 4;
}

std::string MultiplierRefusal(const std::string& shown)
{
    return "The multiplier must be 1, 2 or 4, not " + shown + ".";
}

std::optional<std::uint32_t> HomingPreset(std::int64_t resolution, int multiplier)
{
    if (!IsMultiplier(multiplier) || resolution < 1 || resolution > MaxHomingCounts)
        return std::nullopt;
    const std::int64_t counts = resolution * multiplier;
    if (counts < MinHomingCounts || counts > MaxHomingCounts)
        return std::nullopt;
    return static_cast<std::uint32_t>(counts - 1);
}

std::string HomingRefusal(std::int64_t resolution, int multiplier)
{
    if (!IsMultiplier(multiplier))
        return MultiplierRefusal(std::to_string(multiplier));
    return "Homing needs " + std::to_string(MinHomingCounts) + " to " + std::to_string(MaxHomingCounts) +
           " (2^24) counts a revolution (the resolution times the multiplier), not " + std::to_string(resolution) +
           " x " + std::to_string(multiplier) + ".";
}
