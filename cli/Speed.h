#pragma once

#include <cstdint>

// The speed arithmetic of `kx-enc8 read`, apart from any port or clock.

// Revolutions per minute for `step` counts (CountStep of the counter chip functions) in
// `elapsedMs` milliseconds with `countsPerRev` counts to a revolution (resolution x multiplier).
// Signed: positive while counting up. No time elapsed gives 0.
double speedRpm(std::int32_t step, std::int64_t countsPerRev, double elapsedMs);
