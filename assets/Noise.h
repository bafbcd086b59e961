#pragma once

// Deterministic noise. The standard library's engines are fixed, but its distributions are not,
// so nothing here uses them.

#include <cstdint>

namespace photo {

uint32_t mix(uint32_t x);
float hash01(int x, int y, uint32_t seed);
// Roughly normal, mean 0, deviation 1.
float gauss(int x, int y, uint32_t seed);
inline float smoothStep(float t)
{
    return t * t * (3.0f - 2.0f * t);
}
float valueNoise(double x, double y, uint32_t seed);
// Fractal noise in 0..1.
float fbm(double x, double y, int octaves, uint32_t seed);

class Rng
{
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    uint64_t next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    double uniform(double lo, double hi)
    {
        return lo + (hi - lo) * double(next() >> 11) / 9007199254740992.0;
    }

private:
    uint64_t m_state;
};
} // namespace photo
