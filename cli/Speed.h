#pragma once

#include <cstdint>

// The speed arithmetic of `kx-enc8 read`, apart from any port or clock.

// The counts moved from `last` to `current`, two sign-extended 24-bit counts, taken the short
// way round the 24-bit circle: from 7FFFFF on to -800000 is one count up, not 16777215 down.
// A move of more than half the circle between two samples cannot be told from the shorter one
// the other way.
std::int32_t countStep(std::int32_t last, std::int32_t current);

// Revolutions per minute for `step` counts in `elapsedMs` milliseconds with `countsPerRev`
// counts to a revolution (resolution x multiplier). Signed: positive while counting up. No
// time elapsed gives 0.
double speedRpm(std::int32_t step, std::int64_t countsPerRev, double elapsedMs);
