#pragma once

#include <array>
#include <cstdint>

#include "CounterAxis.h"

namespace tavix32 {

// One LS7266R1: axes X (0) and Y (1) behind their own data and control ports.
class CounterChip
{
public:
    // A control byte arriving on `axis`'s control port. Bit 7 set sends it to both axes,
    // whichever port it came through; bit 7 clear to the addressed axis alone.
    void writeControl(int axis, std::uint8_t byte);

    CounterAxis& axis(int which) { return m_axes[which]; }
    const CounterAxis& axis(int which) const { return m_axes[which]; }

private:
    std::array<CounterAxis, 2> m_axes;
};

} // namespace tavix32
