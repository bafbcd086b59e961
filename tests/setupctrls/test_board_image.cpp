/*
 * Checks how the board picture places, scales and repaints its photograph, and how TPicture keeps
 * and decodes it. The placement arithmetic is tested on bare sizes first; the widget tests then
 * read single pixels of a two-coloured picture to see where it was drawn. Later tests cover
 * centring in a window, setters that must not repaint needlessly, and the JPEG path, in which the
 * full-size pixels can be dropped and decoded again from the kept data.
 */
#include <QBuffer>
#include <QTest>
#include <gtest/gtest.h>

#include "BoardImage.h"
#include "BoardImageGeometry.h"
#include "Form.h"

namespace {

QImage halves(int w, int h)
{
    // Left half red, right half blue: tells stretched, centred and plain drawing apart.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(0, 0, 255));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x)
            img.setPixel(x, y, qRgb(255, 0, 0));
    return img;
}

// Renders the whole widget anew for one pixel, so it reflects the current settings and needs no
// visible window.
QColor at(QWidget& w, int x, int y)
{
    return w.grab().toImage().pixelColor(x, y);
}

} // namespace

TEST(BoardImage, DestinationRectangleInItsThreeModes)
{
    const QSize control(433, 399), picture(600, 553);
    EXPECT_EQ(PictureDestRect(true, false, control, picture), QRect(0, 0, 433, 399));
    // Stretching wins over centring when both are set.
    EXPECT_EQ(PictureDestRect(true, true, control, picture), QRect(0, 0, 433, 399));
    // Centred and larger than the control: cut evenly on both sides.
    EXPECT_EQ(PictureDestRect(false, true, control, picture), QRect(-83, -77, 600, 553));
    // The free space is 100 by 47, halved to 50 and 23; the odd pixel is left at the bottom.
    EXPECT_EQ(PictureDestRect(false, true, QSize(700, 600), picture), QRect(50, 23, 600, 553));
    EXPECT_EQ(PictureDestRect(false, false, control, picture), QRect(0, 0, 600, 553));
}

// Integer division drops the half in both directions. (1280 - 433) / 2 gives 423 from 423.5, and
// (400 - 433) / 2 gives -16 from -16.5, where rounding down would give -17.
TEST(BoardImage, CentringTruncatesTowardZero)
{
    EXPECT_EQ(CenteredPlace(QSize(1280, 1024), QSize(433, 399)), QPoint(423, 312));
    EXPECT_EQ(CenteredPlace(QSize(400, 300), QSize(433, 399)), QPoint(-16, -49));
}

TEST(BoardImage, NewPictureDefaultsAndAutoSize)
{
    TBoardImage image;
    EXPECT_EQ(image.size(), QSize(105, 105));
    EXPECT_TRUE(image.AutoSize());
    EXPECT_TRUE(image.CenterOnForm());
    EXPECT_TRUE(image.Scale());
    EXPECT_FALSE(image.Stretch());
    EXPECT_DOUBLE_EQ(image.AspectRatio(), 1.0);

    TPicture photo;
    photo.SetGraphic(halves(600, 553));
    image.SetPicture(photo);
    EXPECT_EQ(image.size(), QSize(600, 553)); // auto-size takes the picture's size
    // The ratio is height over width, and it follows the picture once one is set.
    EXPECT_DOUBLE_EQ(image.AspectRatio(), 553.0 / 600.0);
}

TEST(BoardImage, StretchedPictureFillsTheControl)
{
    TBoardImage image;
    image.SetCenterOnForm(false);
    // Auto-size has to be off before the graphic is set, or the control would take on the
    // picture's 600 by 553.
    image.SetAutoSize(false);
    image.resize(433, 399);
    image.SetStretch(true);
    image.Picture().SetGraphic(halves(600, 553));
    EXPECT_EQ(image.size(), QSize(433, 399));
    EXPECT_EQ(image.DisplayedPicture().size(), QSize(433, 399));
    EXPECT_EQ(at(image, 2, 2), QColor(255, 0, 0));
    EXPECT_EQ(at(image, 430, 396), QColor(0, 0, 255));
}

TEST(BoardImage, CentredPictureSmallerThanTheControlShowsTheBackgroundAround)
{
    TBoardImage image;
    image.SetCenterOnForm(false);
    image.SetAutoSize(false);
    image.resize(100, 100);
    image.SetCenter(true);
    image.Picture().SetGraphic(halves(50, 50));
    // The 50 pixel picture covers 25 to 74 in both directions with its colours meeting at 50, so
    // 30 is red, 70 is blue and (10, 10) lies outside it.
    EXPECT_EQ(at(image, 30, 50), QColor(255, 0, 0));
    EXPECT_EQ(at(image, 70, 50), QColor(0, 0, 255));
    EXPECT_EQ(at(image, 10, 10), toQColor(clBtnFace));
}

TEST(BoardImage, RecordsItsDesignPlaceOnceAndCentresInTheWindowsOuterSize)
{
    TForm form;
    auto* image = new TBoardImage(form.Client());
    // This place, set before the window is shown, is what DesignLeft and DesignTop must report
    // even after centring has moved the picture.
    image->setGeometry(195, 53, 433, 399);
    image->SetAutoSize(false);
    image->SetStretch(true);
    form.resize(1000, 800);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    image->repaint();
    EXPECT_EQ(image->DesignLeft(), 195);
    EXPECT_EQ(image->DesignTop(), 53);
    // Centring uses the frame size, title bar and borders included, rather than the client area
    // the picture lies in.
    const QSize outer = form.frameGeometry().size();
    EXPECT_EQ(image->pos(), QPoint((outer.width() - 433) / 2, (outer.height() - 399) / 2));

    // A second size shows that centring is repeated, while the design place is not overwritten
    // with the centred position from the first round.
    form.resize(1200, 900);
    QCoreApplication::processEvents();
    image->repaint();
    const QSize bigger = form.frameGeometry().size();
    EXPECT_EQ(image->pos(), QPoint((bigger.width() - 433) / 2, (bigger.height() - 399) / 2));
    EXPECT_EQ(image->DesignLeft(), 195);
    EXPECT_EQ(image->DesignTop(), 53);
}

TEST(BoardImage, SettersCompareBeforeRepainting)
{
    TBoardImage image;
    image.SetCenterOnForm(false);
    image.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&image));
    QCoreApplication::processEvents();
    const int before = image.PaintCount();
    // These repeat the values the picture already has. Updates are delivered through the event
    // loop, so the events must run before the paint count says anything.
    image.SetStretch(false);
    image.SetCenter(false);
    image.SetTransparent(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(image.PaintCount(), before);
    image.SetCenter(true);
    QCoreApplication::processEvents();
    EXPECT_GT(image.PaintCount(), before);
}

TEST(Picture, DecodesJpegAndRefusesOtherData)
{
    QImage source = halves(64, 32);
    QByteArray jpeg;
    {
        // The inner scope closes the buffer before the bytes are read.
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(source.save(&buffer, "JPG", 95));
    }
    TPicture picture;
    int changes = 0;
    picture.OnChange = [&] { ++changes; };
    ASSERT_TRUE(picture.LoadFromJpeg(jpeg));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(picture.Width(), 64);
    EXPECT_EQ(picture.Height(), 32);
    const QColor left = picture.Graphic().pixelColor(5, 16),
                 right = picture.Graphic().pixelColor(60, 16);
    // JPEG is lossy, so the colours are tested against a threshold, at points well away from the
    // edge at x = 32.
    EXPECT_GT(left.red(), 200);
    EXPECT_GT(right.blue(), 200);

    EXPECT_FALSE(picture.LoadFromJpeg(QByteArray("not a jpeg")));
    // The first 20 bytes begin like a real JPEG but are cut short. A failed load must keep the old
    // picture and must not call OnChange.
    EXPECT_FALSE(picture.LoadFromJpeg(jpeg.left(20)));
    EXPECT_EQ(picture.Width(), 64); // unchanged
    EXPECT_EQ(changes, 1);
}

// The board picture keeps only its drawn copy; the photograph's pixels come back unchanged
// whenever they are needed again (another size, another reader).
TEST(BoardImage, DrawnCopyReplacesTheFullSizePixelsWithoutChangingAny)
{
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(halves(120, 90).save(&buffer, "JPG", 95));
    }
    // Decoding with the same function gives a reference that already contains the compression
    // losses, so the comparisons below can be exact.
    const QImage decoded = DecodeJpeg(jpeg);
    TForm form;
    TBoardImage image(form.Client());
    image.SetAutoSize(false);
    image.SetStretch(true);
    image.setGeometry(0, 0, 60, 45);
    image.Picture().LoadFromJpeg(jpeg);
    const QImage drawn = image.DisplayedPicture();
    EXPECT_EQ(drawn, decoded.scaled(60, 45, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));

    // The size still reported is the photograph's, not that of the 60 by 45 drawn copy, and
    // Graphic() returns the full pixels again.
    EXPECT_EQ(image.Picture().Width(), 120);
    EXPECT_EQ(image.Picture().Height(), 90);
    EXPECT_EQ(image.Picture().Graphic(), decoded);
    // The new size must be scaled from the full photograph; scaling up the 60 by 45 copy would
    // give different pixels.
    image.resize(90, 60);
    EXPECT_EQ(image.DisplayedPicture(),
              decoded.scaled(90, 60, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));

    // Pixels set directly have no data to come back from: they stay.
    TPicture set;
    set.SetGraphic(decoded);
    set.ReleasePixels();
    EXPECT_EQ(set.Graphic(), decoded);
}
