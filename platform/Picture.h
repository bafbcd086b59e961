#pragma once

#include "PlatformExport.h"

#include <QByteArray>
#include <QImage>
#include <functional>

// A picture holding one graphic: a decoded photograph. Setting or loading it runs OnChange.
class KX_PLATFORM_EXPORT TPicture
{
public:
    int Width() const { return m_size.width(); }
    int Height() const { return m_size.height(); }
    bool HasGraphic() const { return !m_size.isEmpty(); }
    // The decoded pixels, RGB32; decoded again from the JPEG data after ReleasePixels.
    const QImage& Graphic() const;

    // Decodes a JPEG with libjpeg; returns false (and leaves the picture as it was) when the data
    // is not a JPEG that libjpeg can read.
    bool LoadFromJpeg(const QByteArray& data);
    void SetGraphic(const QImage& image);
    void Assign(const TPicture& other);

    // Drops the decoded pixels of a picture loaded from JPEG data, keeping the (far smaller)
    // data: for a holder that has drawn the picture at its own size and keeps that copy.
    // Graphic() decodes the data again when asked. Does nothing for a picture set from pixels.
    void ReleasePixels();

    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool t) { m_transparent = t; }

    std::function<void()> OnChange;

private:
    mutable QImage m_graphic;
    QByteArray m_jpeg; // the data the pixels came from, when they came from a JPEG
    QSize m_size;
    bool m_transparent = false;
};

// Decodes JPEG data into a 32-bit image; a null image when the data cannot be read.
KX_PLATFORM_EXPORT QImage DecodeJpeg(const QByteArray& data);
