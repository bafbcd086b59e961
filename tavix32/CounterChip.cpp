/*
 * Routes control bytes to one or both axes; a single-axis byte needs axis 0 or 1.
 */
#include "CounterChip.h"

namespace tavix32 {

void CounterChip::writeControl(int axis, std::uint8_t byte)
{
    if (byte & 0x80) {
        m_axes[0].command(byte);
        m_axes[1].command(byte);
    } else {
        m_axes[axis].command(byte);
    }
}

} // namespace tavix32
