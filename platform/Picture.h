#pragma once

#include <QByteArray>
#include <QImage>
#include <functional>

// A picture holding one graphic: a decoded photograph. Setting or loading it runs OnChange.
class TPicture
{
public:
    int Width() const { return graphic.width(); }
    int Height() const { return graphic.height(); }
    bool HasGraphic() const { return !graphic.isNull(); }
    const QImage& Graphic() const { return graphic; }

    // Decodes a JPEG with libjpeg; returns false (and leaves the picture as it was) when the data
    // is not a JPEG that libjpeg can read.
    bool LoadFromJpeg(const QByteArray& data);
    void SetGraphic(const QImage& image);
    void Assign(const TPicture& other) { SetGraphic(other.graphic); }

    bool Transparent() const { return transparent; }
    void SetTransparent(bool t) { transparent = t; }

    std::function<void()> OnChange;

private:
    QImage graphic;
    bool transparent = false;
};

// Decodes JPEG data into a 32-bit image; a null image when the data cannot be read.
QImage DecodeJpeg(const QByteArray& data);
