/*
 * Turns counts into rpm: 400 at 4000 per revolution in 100 ms give 60.
 */
#include "Speed.h"

double speedRpm(std::int32_t step, std::int64_t countsPerRev, double elapsedMs)
{
    if (elapsedMs <= 0 || countsPerRev <= 0)
        return 0;
    return double(step) / double(countsPerRev) * 60000.0 / elapsedMs;
}
