/*
 * Turns the double-size drawing into the finished photograph. The drawing is first turned slightly
 * at its full W by H size, then averaged down to OutW by OutH while light, sheen and noise are
 * applied, and last compressed to disk. The last two steps share a plain byte buffer of OutW *
 * OutH * 3 values, row by row without padding, so its layout must change in both together.
 */
#include "Develop.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <jpeglib.h>

#include "Drawing.h"
#include "Noise.h"

namespace photo {

// The card never lies quite square to the camera: turn the drawing by a fraction of a degree
// and enlarge it just enough that no corner comes up empty. Points move by under two pixels.
QImage tilt(const QImage& drawn)
{
    // Qt applies the last call to a point first: centre to origin, enlarge, turn, move back. At
    // 0.3 degrees the cover needs a scale of about 1 + 600/553 * 0.0052 = 1.0057, so a larger
    // angle needs more than 1.007.
    QTransform t;
    t.translate(W / 2.0, H / 2.0);
    t.rotate(-0.3);
    t.scale(1.007, 1.007);
    t.translate(-W / 2.0, -H / 2.0);
    QImage out(W, H, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::black);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setTransform(t);
    p.drawImage(0, 0, drawn);
    return out;
}

std::vector<uint8_t> develop(const QImage& big)
{
    std::vector<uint8_t> rgb(size_t(OutW) * OutH * 3);
    for (int y = 0; y < OutH; ++y) {
        // The factors of 2 and the division by 4 hold for SS = 2 only. Rows are read as QRgb, so
        // the image must have 32-bit pixels.
        auto l0 = reinterpret_cast<const QRgb*>(big.constScanLine(2 * y));
        auto l1 = reinterpret_cast<const QRgb*>(big.constScanLine(2 * y + 1));
        for (int x = 0; x < OutW; ++x) {
            QRgb a = l0[2 * x], b = l0[2 * x + 1], c = l1[2 * x], d = l1[2 * x + 1];
            float r = (qRed(a) + qRed(b) + qRed(c) + qRed(d)) / 4.0f;
            float g = (qGreen(a) + qGreen(b) + qGreen(c) + qGreen(d)) / 4.0f;
            float bl = (qBlue(a) + qBlue(b) + qBlue(c) + qBlue(d)) / 4.0f;

            float nx = x / float(OutW), ny = y / float(OutH);
            // Runs from 1.07 at the top left to about 0.90 at the bottom right.
            float light = 1.07f - 0.17f * (0.6f * nx + 0.4f * ny);
            float vx = (nx - 0.46f) / 0.7f, vy = (ny - 0.44f) / 0.7f;
            float vignette = std::max(0.0f, 1.0f - 0.30f * (vx * vx + vy * vy));
            float uneven = 1.0f + 0.07f * (fbm(x / 150.0, y / 150.0, 2, 40) - 0.5f);
            float k = light * vignette * uneven;
            // Added after the multiplication, so it lifts dark areas too: 13 levels at (190, 150),
            // about 4.8 at 210 pixels to the side.
            float sx = (x - 190.0f) / 210.0f, sy = (y - 150.0f) / 150.0f;
            float sheen = 13.0f * std::exp(-(sx * sx + sy * sy));

            // Shared by all three channels, this varies brightness; the extra terms on red and
            // blue give slight colour noise.
            float n = gauss(x, y, 50) * 2.0f;
            r = r * k * 1.02f + sheen + n + gauss(x, y, 51) * 0.8f;
            g = g * k + sheen + n;
            bl = bl * k * 0.97f + sheen * 1.02f + n + gauss(x, y, 52) * 0.8f;
            uint8_t* out = &rgb[(size_t(y) * OutW + x) * 3];
            // Clamped before narrowing, as 260 would otherwise wrap to 4.
            out[0] = uint8_t(std::clamp(int(std::lround(r)), 0, 255));
            out[1] = uint8_t(std::clamp(int(std::lround(g)), 0, 255));
            out[2] = uint8_t(std::clamp(int(std::lround(bl)), 0, 255));
        }
    }
    return rgb;
}

bool writeJpeg(const char* path, const std::vector<uint8_t>& rgb)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // Set before the compressor is created, since creation can already report errors.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = OutW;
    cinfo.image_height = OutH;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space, and resets the other parameters, so the settings below must follow it.
    jpeg_set_defaults(&cinfo); // YCbCr, sequential baseline Huffman coding
    jpeg_set_quality(&cinfo, 90, TRUE);
    cinfo.write_JFIF_header = TRUE;
    cinfo.JFIF_major_version = 1;
    cinfo.JFIF_minor_version = 1;
    cinfo.density_unit = 1; // dots per inch
    cinfo.X_density = 72;
    cinfo.Y_density = 72;
    cinfo.optimize_coding = FALSE;
    cinfo.dct_method = JDCT_ISLOW; // exact integer transform: the same bytes on every machine
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(cinfo.next_scanline) * OutW * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
    return std::fclose(file) == 0;
}
} // namespace photo
