/*
 * Decodes JPEG data into RGB32 images with libjpeg and keeps the pixels, the data they came from
 * and their size together. ReleasePixels can drop the pixels because Graphic decodes the data
 * again on demand, the size staying known meanwhile. A libjpeg error jumps back into DecodeJpeg,
 * which then returns a null image.
 */
#include "Picture.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace {

struct ErrorManager
{
    // Has to stay the first member: onError casts libjpeg's pointer to it back to the whole
    // ErrorManager.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void onError(j_common_ptr info)
{
    // libjpeg requires that error_exit does not return; its default handler would end the process.
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void onMessage(j_common_ptr) {} // decoding warnings are not shown to the user

} // namespace

QImage DecodeJpeg(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    jpeg_decompress_struct info{};
    ErrorManager err{};
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = onError;
    err.base.output_message = onMessage;
    // Locals changed after setjmp must not live in registers.
    QImage image;
    // An error inside jpeg_create_decompress arrives while this is still false, and the destroy
    // call is skipped.
    volatile bool created = false;
    if (setjmp(err.jump)) {
        if (created)
            jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_create_decompress(&info);
    created = true;
    // libjpeg reads from the caller's bytes without copying them, so data must stay unchanged
    // until decoding ends.
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRX; // libjpeg-turbo writes the 32-bit pixels directly
    jpeg_start_decompress(&info);
    image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                   QImage::Format_RGB32);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.scanLine(static_cast<int>(info.output_scanline));
        // Advances output_scanline, which is what ends the loop.
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

bool TPicture::LoadFromJpeg(const QByteArray& data)
{
    // Decoded into a local first, so a failure leaves the old picture whole and OnChange silent.
    QImage decoded = DecodeJpeg(data);
    if (decoded.isNull())
        return false;
    m_graphic = std::move(decoded); // libjpeg's output is RGB32 already
    m_jpeg = data;
    m_size = m_graphic.size();
    if (OnChange)
        OnChange();
    return true;
}

void TPicture::SetGraphic(const QImage& image)
{
    m_graphic = image.isNull() || image.format() == QImage::Format_RGB32
                    ? image
                    : image.convertToFormat(QImage::Format_RGB32);
    // Data left here would bring the former photograph back through Graphic() once a null image is
    // set.
    m_jpeg.clear();
    m_size = m_graphic.size();
    if (OnChange)
        OnChange();
}

// Copies the content alone; the transparency flag and the OnChange handler stay this picture's
// own.
void TPicture::Assign(const TPicture& other)
{
    m_graphic = other.m_graphic;
    m_jpeg = other.m_jpeg;
    m_size = other.m_size;
    if (OnChange)
        OnChange();
}

// The reference is to the member itself, so a later ReleasePixels or load changes what the caller
// sees through it.
const QImage& TPicture::Graphic() const
{
    if (m_graphic.isNull() && !m_jpeg.isEmpty())
        m_graphic = DecodeJpeg(m_jpeg);
    return m_graphic;
}

void TPicture::ReleasePixels()
{
    if (!m_jpeg.isEmpty())
        m_graphic = QImage();
}
