/*
 * Turns integer coordinates and a seed into repeatable noise: hashed lattice values are either
 * summed into a bell curve or blended smoothly and layered in octaves.
 */
#include "Noise.h"

#include <cmath>

namespace photo {

uint32_t mix(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

float hash01(int x, int y, uint32_t seed)
{
    uint32_t h =
        mix(uint32_t(x) * 0x9E3779B1U ^ mix(uint32_t(y) * 0x85EBCA77U + seed * 0xC2B2AE3DU));
    // Keeping 24 bits lets the float hold the value exactly, so the result stays below 1.
    return float(h >> 8) / 16777216.0f;
}

// Roughly normal, mean 0, deviation 1.
float gauss(int x, int y, uint32_t seed)
{
    float s = hash01(x, y, seed) + hash01(x, y, seed + 101) + hash01(x, y, seed + 202) +
              hash01(x, y, seed + 303);
    // Four uniforms have mean 2 and variance 4/12; scaling by √3 gives deviation 1, bounded near
    // ±3.46.
    return (s - 2.0f) * 1.7320508f;
}

float valueNoise(double x, double y, uint32_t seed)
{
    // Truncation would fold the cells around zero together; floor keeps them even.
    int xi = int(std::floor(x));
    int yi = int(std::floor(y));
    float fx = smoothStep(float(x - xi));
    float fy = smoothStep(float(y - yi));
    float a = hash01(xi, yi, seed), b = hash01(xi + 1, yi, seed);
    float c = hash01(xi, yi + 1, seed), d = hash01(xi + 1, yi + 1, seed);
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}

// Fractal noise in 0..1.
float fbm(double x, double y, int octaves, uint32_t seed)
{
    float sum = 0, amp = 0.5f, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * valueNoise(x, y, seed + uint32_t(i) * 17);
        norm += amp;
        x *= 2.03;
        y *= 2.03;
        amp *= 0.5f;
    }
    // Needs octaves of at least 1, or this is 0/0.
    return sum / norm;
}

} // namespace photo
