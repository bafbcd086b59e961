/*
 * Turns a time in seconds into a shaft angle and then into a whole number of quadrature edges,
 * with no state kept between calls.
 */
#include "SimulatedEncoder.h"

#include <cmath>
#include <numbers>

namespace tavix32 {

bool SimulatedEncoder::valid() const
{
    // Written so that NaN fails every comparison and so every test.
    return std::fabs(linesPerSecond) <= MaxLinesPerSecond &&
           std::fabs(swingLines) <= MaxSwingLines && swingPeriod >= MinSwingPeriod &&
           swingPeriod <= MaxSwingPeriod && index <= 1 && noise <= 1;
}

double SimulatedEncoder::position(double seconds) const
{
    double lines = linesPerSecond * seconds;
    if (swingLines != 0)
        lines += swingLines * std::sin(2 * std::numbers::pi * seconds / swingPeriod);
    return lines;
}

std::int64_t SimulatedEncoder::edge(double seconds) const
{
    // floor, not a bare cast, which would round towards 0: -0.1 lines is edge -1.
    return static_cast<std::int64_t>(std::floor(position(seconds) * 4));
}

} // namespace tavix32
