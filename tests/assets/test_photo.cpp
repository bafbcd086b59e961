// The card photograph is decoded at start-up from a file drawn once and committed; these tests
// catch a regenerated file that the Settings program or libjpeg would not take as intended.
#include <QByteArray>
#include <QFile>
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

struct Segment
{
    int marker;
    QByteArray payload; // without the length bytes
};

QByteArray readPhoto()
{
    QFile file(QStringLiteral(KX_PHOTO));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

int u8(const QByteArray& b, int i)
{
    return static_cast<unsigned char>(b[i]);
}
int u16(const QByteArray& b, int i)
{
    return u8(b, i) << 8 | u8(b, i + 1);
}

// The marker segments between SOI and the start of scan, in file order. Stops with an empty
// list entry of marker -1 when a length runs past the end of the data.
std::vector<Segment> headerSegments(const QByteArray& data)
{
    std::vector<Segment> segments;
    int pos = 2;
    while (pos + 4 <= data.size()) {
        if (u8(data, pos) != 0xFF)
            return segments;
        const int marker = u8(data, pos + 1);
        const int length = u16(data, pos + 2);
        if (length < 2 || pos + 2 + length > data.size()) {
            segments.push_back({-1, {}});
            return segments;
        }
        segments.push_back({marker, data.mid(pos + 4, length - 2)});
        if (marker == 0xDA)
            return segments;
        pos += 2 + length;
    }
    return segments;
}

struct Decoded
{
    int width = 0, height = 0, components = 0;
    J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
    long warnings = 0;
    std::string error;
    std::vector<unsigned char> rgb;
};

struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void onError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

Decoded decode(const QByteArray& data)
{
    Decoded out;
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    jpeg_create_decompress(&cinfo);
    if (setjmp(err.jump)) {
        char text[JMSG_LENGTH_MAX];
        err.pub.format_message(reinterpret_cast<j_common_ptr>(&cinfo), text);
        out.error = text;
        jpeg_destroy_decompress(&cinfo);
        return out;
    }
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    out.colorSpace = cinfo.jpeg_color_space;
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.components = cinfo.output_components;
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &out.rgb[static_cast<size_t>(cinfo.output_scanline) * out.width * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    out.warnings = err.pub.num_warnings;
    jpeg_destroy_decompress(&cinfo);
    return out;
}

} // namespace

TEST(Photo, IsJfif101At72DotsPerInch)
{
    const QByteArray data = readPhoto();
    ASSERT_GE(data.size(), 4) << KX_PHOTO;
    EXPECT_EQ(u16(data, 0), 0xFFD8) << "starts with SOI";
    EXPECT_EQ(u16(data, data.size() - 2), 0xFFD9) << "ends with EOI";

    const std::vector<Segment> segments = headerSegments(data);
    ASSERT_FALSE(segments.empty());
    // JFIF wants its APP0 right after SOI.
    const Segment& app0 = segments.front();
    ASSERT_EQ(app0.marker, 0xE0);
    ASSERT_GE(app0.payload.size(), 14);
    EXPECT_EQ(app0.payload.left(5), QByteArray("JFIF\0", 5));
    EXPECT_EQ(u8(app0.payload, 5), 1) << "major version";
    EXPECT_EQ(u8(app0.payload, 6), 1) << "minor version";
    EXPECT_EQ(u8(app0.payload, 7), 1) << "density unit: dots per inch";
    EXPECT_EQ(u16(app0.payload, 8), 72);
    EXPECT_EQ(u16(app0.payload, 10), 72);
}

TEST(Photo, IsOneBaselineFrameOf600x553WithThree8BitComponents)
{
    const std::vector<Segment> segments = headerSegments(readPhoto());
    ASSERT_FALSE(segments.empty());
    ASSERT_NE(segments.back().marker, -1) << "a segment length runs past the end of the file";
    ASSERT_EQ(segments.back().marker, 0xDA) << "no start of scan";

    std::vector<const Segment*> frames;
    for (const Segment& s : segments)
        if (s.marker >= 0xC0 && s.marker <= 0xCF && s.marker != 0xC4 && s.marker != 0xC8 &&
            s.marker != 0xCC)
            frames.push_back(&s);
    ASSERT_EQ(frames.size(), 1u);
    const Segment& sof = *frames.front();
    EXPECT_EQ(sof.marker, 0xC0) << "baseline sequential DCT";
    ASSERT_GE(sof.payload.size(), 6 + 3 * 3);
    EXPECT_EQ(u8(sof.payload, 0), 8) << "sample precision";
    EXPECT_EQ(u16(sof.payload, 1), 553) << "height";
    EXPECT_EQ(u16(sof.payload, 3), 600) << "width";
    EXPECT_EQ(u8(sof.payload, 5), 3) << "components";
}

TEST(Photo, LibjpegDecodesItAsYCbCrWithoutWarnings)
{
    const Decoded d = decode(readPhoto());
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.colorSpace, JCS_YCbCr);
    EXPECT_EQ(d.width, 600);
    EXPECT_EQ(d.height, 553);
    EXPECT_EQ(d.components, 3);
    EXPECT_EQ(d.warnings, 0);
}

// The highlights of the main window are drawn over fixed rectangles of the picture; the parts
// they explain must lie under them. Black plastic (headers, jumpers, connectors) is dark and
// grey, unlike the green solder mask around it.
TEST(Photo, PartsLieUnderTheHighlightRectangles)
{
    const Decoded d = decode(readPhoto());
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.width, 600);
    ASSERT_EQ(d.height, 553);
    auto blackShare = [&](int left, int top, int width, int height) {
        // The rectangles are given on the picture shown at 433 x 399.
        const int x0 = left * 600 / 433, x1 = (left + width) * 600 / 433;
        const int y0 = top * 553 / 399, y1 = (top + height) * 553 / 399;
        int black = 0, all = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const unsigned char* p = &d.rgb[(static_cast<size_t>(y) * 600 + x) * 3];
                const int r = p[0], g = p[1], b = p[2];
                black += std::max({r, g, b}) < 80 && g - r < 18 && g - b < 18;
                ++all;
            }
        return double(black) / all;
    };
    struct Area
    {
        const char* name;
        int left, top, width, height;
        double atLeast;
    };
    const Area areas[] = {
        {"interrupt jumper row", 32, 288, 121, 33, 0.25},
        {"base address jumpers", 288, 288, 97, 33, 0.2},
        {"inputs of counters 0-3", 16, 72, 57, 185, 0.35},
        {"inputs of counters 4-7", 360, 72, 57, 177, 0.35},
    };
    for (const Area& a : areas) {
        SCOPED_TRACE(a.name);
        EXPECT_GE(blackShare(a.left, a.top, a.width, a.height), a.atLeast);
    }
    // And the bare mask between the connectors and the chips is not black.
    EXPECT_LT(blackShare(4, 250, 8, 30), 0.05);
}
