/*
 * Sets the multiplier on the card, then names the channel pairs it now applies to.
 */
#include "ModeCommand.h"

#include <algorithm>
#include <array>
#include <utility>

#include "KxEnc8Card.h"

int runMode(ToolEnvironment& env, CardAccess& card, const std::vector<int>& channels,
            int multiplier)
{
    card.mode(channels, multiplier);
    std::array<bool, kxenc8::Chips> said{};
    for (int ch : channels) {
        // The exchange marks the chip and returns the old mark, so two channels of one chip give
        // one line.
        if (!std::exchange(said[kxenc8::chipOf(ch)], true))
            env.out << "channels " << std::min(ch, kxenc8::partnerOf(ch)) << " and "
                    << std::max(ch, kxenc8::partnerOf(ch)) << " now count x" << multiplier << '\n';
    }
    return 0;
}
