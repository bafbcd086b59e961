/*
 * Routes each control byte to the axes, which decode it.
 */
#include "CounterChip.h"

namespace tavix32 {

void CounterChip::writeControl(int axis, std::uint8_t byte)
{
    // 0xA1 sets CMR to 1 on both axes, 0x21 on one.
    if (byte & 0x80) {
        axes_[0].command(byte);
        axes_[1].command(byte);
    } else {
        axes_[axis].command(byte);
    }
}

} // namespace tavix32
