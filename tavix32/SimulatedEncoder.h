#pragma once

#include <cstdint>

#include "CounterAxis.h"

namespace tavix32 {

// An incremental encoder of the simulated card. Its shaft angle is a pure function of time: a
// steady turn plus a sinusoidal swing, so the counters can be brought up to date exactly at any
// moment, however seldom the ports are polled.
struct SimulatedEncoder
{
    static constexpr int LinesPerRevolution = 1000;

    // The motions a shaft of the simulated card may be given: up to 10 000 rpm steady, a swing
    // of up to 1000 turns either side, taking 0.01 s to a year. Within them (and a clock of
    // less than a few thousand years) every position fits the 64-bit edge count.
    static constexpr double MaxLinesPerSecond = 10000.0 * LinesPerRevolution / 60.0;
    static constexpr double MaxSwingLines = 1000.0 * LinesPerRevolution;
    static constexpr double MinSwingPeriod = 0.01;
    static constexpr double MaxSwingPeriod = 365.0 * 86400.0;

    double linesPerSecond = 0; // steady turn; negative turns backwards
    double swingLines = 0;     // amplitude of the back-and-forth motion
    double swingPeriod = 1;    // seconds per back-and-forth cycle
    // 1: an index pulse once a revolution, one line wide from each whole turn (position 0,
    // 1000, ...), active low, as the chips' default polarity expects.
    std::uint8_t index = 0;
    // 1: noise gets through the chip's input filter while the shaft turns (it sets E).
    std::uint8_t noise = 0;

    // Whether every field is a finite number within the limits above, the flags 0 or 1.
    bool valid() const;

    // Angle in encoder lines (1000 to the revolution) at `seconds` on the card's clock.
    double position(double seconds) const;

    // Quadrature edges passed since position 0: four per line, A leading B counts up.
    std::int64_t edge(double seconds) const;

    // What the encoder brings to its axis besides A and B.
    CounterAxis::Inputs inputs() const { return {index ? 4 * LinesPerRevolution : 0, noise != 0}; }
};

} // namespace tavix32
