/*
 * Prints the flag register of the given channels as a hexadecimal byte, then one line per named
 * bit. The presence check runs before the flags are read, so nothing is printed if it throws.
 */
#include "FlagsCommand.h"

#include <cstdint>
#include <cstdio>

#include "CounterChips.h"

int runFlags(ToolEnvironment& env, CardAccess& card, const std::vector<int>& channels)
{
    struct Bit
    {
        std::uint8_t mask;
        const char* name;
        const char* meaning;
    };
    static const Bit bits[] = {
        {FlagBorrowToggle, "BT", "borrow toggle"},    {FlagCarryToggle, "CT", "carry toggle"},
        {FlagCompareToggle, "CPT", "compare toggle"}, {FlagSign, "S", "sign"},
        {FlagError, "E", "error (input noise)"},      {FlagUpDown, "U/D", "counting up"},
        {FlagIndex, "IDX", "index active"},
    };
    card.requireAnswer(ChannelSetOf(channels));
    // Results are matched to channels by position: all[i] belongs to channels[i], so one byte per
    // channel is needed, in the same order.
    const std::vector<std::uint8_t> all = card.flags(channels);
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const int ch = channels[i];
        const std::uint8_t flags = all[i];
        char head[32];
        std::snprintf(head, sizeof head, "0x%02X", flags);
        env.out << "channel " << ch << " flags " << head << '\n';
        // Masking leaves the bit in its own place, so the result is turned into 1 or 0 for
        // printing.
        for (const Bit& bit : bits) {
            char line[64];
            std::snprintf(line, sizeof line, "  %-4s %d  %s", bit.name, (flags & bit.mask) ? 1 : 0,
                          bit.meaning);
            env.out << line << '\n';
        }
    }
    return 0;
}
