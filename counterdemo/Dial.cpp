#include "Dial.h"

#include <cmath>

#include "Numbers.h"

QPoint NeedleTip(std::int32_t count, std::int32_t resolution, std::int32_t multiplier)
{
    // Formed in 64 bits: a large typed resolution times 4 must not wrap into a wrong (or zero)
    // divisor.
    const std::int64_t countsPerRev = std::int64_t(resolution) * multiplier;
    if (countsPerRev <= 0)
        return QPoint(55, 100);
    const double theta = double(count) * 2 * 3.141593 / double(countsPerRev) - 1.5707965;
    return QPoint(int(RoundHalfEven(55 - std::cos(theta) * 45)),
                  int(RoundHalfEven(55 - std::sin(theta) * 45)));
}

int BarPosition(double s, int max)
{
    return s <= max ? int(RoundHalfEven(s)) : max;
}
