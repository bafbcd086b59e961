#include "Speed.h"

std::int32_t countStep(std::int32_t last, std::int32_t current)
{
    const std::int64_t d = (std::int64_t(current) - last) & 0xFFFFFF;
    return static_cast<std::int32_t>(d >= 0x800000 ? d - 0x1000000 : d);
}

double speedRpm(std::int32_t step, std::int64_t countsPerRev, double elapsedMs)
{
    if (elapsedMs <= 0 || countsPerRev <= 0)
        return 0;
    return double(step) / double(countsPerRev) * 60000.0 / elapsedMs;
}
