#pragma once

#include <cstdint>

namespace tavix32 {

// An incremental encoder of the simulated card. Its shaft angle is a pure function of time: a
// steady turn plus a sinusoidal swing, so the counters can be brought up to date exactly at any
// moment, however seldom the ports are polled.
struct SimulatedEncoder
{
    static constexpr int LinesPerRevolution = 1000;

    double linesPerSecond = 0; // steady turn; negative turns backwards
    double swingLines = 0;     // amplitude of the back-and-forth motion
    double swingPeriod = 1;    // seconds per back-and-forth cycle

    // Angle in encoder lines (1000 to the revolution) at `seconds` on the card's clock.
    double position(double seconds) const;

    // Quadrature edges passed since position 0: four per line, A leading B counts up.
    std::int64_t edge(double seconds) const;
};

} // namespace tavix32
