#pragma once

// The camera: scale down, light falls off toward the far corner and the edges, the glossy mask
// picks up a broad sheen of the lamp, and the sensor adds its noise; then the JPEG file.

#include <QImage>

#include <cstdint>
#include <vector>

namespace photo {

// The card never lies quite square to the camera: turn the drawing by a fraction of a degree
// and enlarge it just enough that no corner comes up empty. Points move by under two pixels.
QImage tilt(const QImage& drawn);
// The drawing at the picture's size, as the sensor gives it: RGB, three bytes a pixel.
std::vector<uint8_t> develop(const QImage& big);
// A baseline JFIF 1.01 file at 72 dots per inch; false when it cannot be written.
bool writeJpeg(const char* path, const std::vector<uint8_t>& rgb);

} // namespace photo
