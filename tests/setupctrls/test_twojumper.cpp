// The jumper glyph: pixels of the drawn states, orientation and size, clicks.
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "RadioPanel.h"
#include "TwoJumper.h"
#include "TwoJumperGeometry.h"

namespace {

// Rebuilds the colour from its red, green and blue parts, dropping alpha, so that it can be
// compared directly with the cl constants.
TColor pixel(const QImage& img, int x, int y)
{
    const QRgb c = img.pixel(x, y);
    return RGB(qRed(c), qGreen(c), qBlue(c));
}

// A painted image of the jumper at its own size.
QImage glyph(TTwoJumper& j)
{
    // A pixel the jumper fails to paint stays magenta, a colour that no test here expects, so a
    // gap in the drawing shows up as a mismatch.
    QImage img(j.size(), QImage::Format_RGB32);
    img.fill(Qt::magenta);
    j.render(&img);
    return img;
}

// Looks at every pixel of the image, so a false result proves that the colour is absent.
// ColorToRGB first turns a system colour into the real one, since an image holds nothing else.
bool hasColor(const QImage& img, TColor color)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (pixel(img, x, y) == ColorToRGB(color))
                return true;
    return false;
}

// The pin of box: yellow only inside the box (left and top edges included, right and bottom
// excluded), and yellow across the box's middle.
void expectPin(const QImage& img, const QRect& box, const QRect& otherBox)
{
    SCOPED_TRACE(testing::Message() << "pin box " << box.x() << "," << box.y() << " " << box.width()
                                    << "x" << box.height());
    // QRect's right and bottom are the last pixels inside, so the scan reaches two pixels past
    // each edge: a box at 8,6 of size 6 x 6 is scanned over x 6 to 15 and y 4 to 13. Boxes passed
    // in must lie at least that far from the image's edge. Yellow belonging to the other pin is
    // accepted.
    for (int y = box.top() - 2; y <= box.bottom() + 2; ++y)
        for (int x = box.left() - 2; x <= box.right() + 2; ++x)
            if (pixel(img, x, y) == clYellow) {
                EXPECT_TRUE(box.contains(x, y) || otherBox.contains(x, y)) << x << "," << y;
            }
    // For the box at 8,6 the centre is 11,9, and the loop checks x 9 to 12 and y 7 to 10. The
    // outermost pixels are left out of this check, as a round pin need not fill its box.
    const QPoint c(box.left() + box.width() / 2, box.top() + box.height() / 2);
    for (int d = -2; d <= 1; ++d) {
        EXPECT_EQ(pixel(img, c.x() + d, c.y()), clYellow) << "row, x " << c.x() + d;
        EXPECT_EQ(pixel(img, c.x(), c.y() + d), clYellow) << "column, y " << c.y() + d;
    }
}

} // namespace

TEST(TwoJumperGeometry, PinsOfTheDefaultAndARoundedHalfRadius)
{
    // A quarter of the height is 4.5 here, yet the radius is 3, so the other limit, a div 3,
    // decides. The boxes are twice the radius wide: corners 8 and 13 both count as inside, which
    // makes six pixels.
    const TJumperPins def = jumperPins(34, 18);
    EXPECT_EQ(def.radius, 3);
    EXPECT_EQ(def.leftBox(), QRect(QPoint(8, 6), QPoint(13, 11)));
    EXPECT_EQ(def.rightBox(), QRect(QPoint(20, 6), QPoint(25, 11)));
    // h / 4 = 2.5 rounds to the even 2, below a div 3 = 3.
    EXPECT_EQ(jumperPins(34, 10).radius, 2);
    // h / 4 = 1.5 rounds to 2.
    EXPECT_EQ(jumperPins(34, 6).radius, 2);
}

TEST(TwoJumperGeometry, QuarterTurnsSendTheRightEndUpOrDown)
{
    // The work pixel at the right end of the top row, in a 34 x 18 work bitmap.
    EXPECT_EQ(turnedPixel(otUp, 33, 0, 34, 18), QPoint(33, 0));
    // A half turn maps x to 33 - x and y to 17 - y, so 33,0 lands on 0,17 and the bitmap keeps its
    // size.
    EXPECT_EQ(turnedPixel(otDown, 33, 0, 34, 18), QPoint(0, 17));
    // A quarter turn to the left makes the result 18 wide and 34 high and puts the right end on
    // top: the new x is the old y, 0, and the new y is 33 - 33 = 0.
    EXPECT_EQ(turnedPixel(otLeft, 33, 0, 34, 18), QPoint(0, 0));
    // The turn to the right puts the same end at the bottom: the new x is 17 - 0 = 17 and the new
    // y is the old x, 33.
    EXPECT_EQ(turnedPixel(otRight, 33, 0, 34, 18), QPoint(17, 33));
}

TEST(TwoJumperPaint, DefaultOpenJumper)
{
    QWidget parent;
    TTwoJumper j(&parent);
    // Every coordinate below assumes this size, so the test stops here if the default changes.
    ASSERT_EQ(j.size(), QSize(34, 18));
    EXPECT_FALSE(j.Closed());
    const QImage img = glyph(j);
    EXPECT_EQ(pixel(img, 0, 0), ColorToRGB(clBtnFace)); // outside the rounded header
    EXPECT_EQ(pixel(img, 33, 17), ColorToRGB(clBtnFace));
    EXPECT_EQ(pixel(img, 1, 9), clBlack); // outline of the header
    EXPECT_EQ(pixel(img, 32, 9), clBlack);
    EXPECT_EQ(pixel(img, 17, 1), clBlack);
    EXPECT_EQ(pixel(img, 17, 16), clBlack);
    EXPECT_EQ(pixel(img, 17, 9), clGray); // header between the pins
    EXPECT_EQ(pixel(img, 4, 9), clGray);
    expectPin(img, QRect(8, 6, 6, 6), QRect(20, 6, 6, 6));
    expectPin(img, QRect(20, 6, 6, 6), QRect(8, 6, 6, 6));
}

TEST(TwoJumperPaint, ClosedJumperIsAShuntOverTheWholeGlyph)
{
    QWidget parent;
    TTwoJumper j(&parent);
    j.SetClosed(true);
    const QImage img = glyph(j);
    for (const QPoint p :
         {QPoint(0, 0), QPoint(33, 0), QPoint(0, 17), QPoint(33, 17), QPoint(17, 0)})
        EXPECT_EQ(pixel(img, p.x(), p.y()), clBlack) << p.x() << "," << p.y();
    // The fill starts one pixel in from the black outline. Unlike the open header, the shunt has
    // square corners, and the pins are still drawn on top of it.
    EXPECT_EQ(pixel(img, 1, 1), clMaroon);
    EXPECT_EQ(pixel(img, 17, 9), clMaroon);
    EXPECT_EQ(pixel(img, 32, 16), clMaroon);
    expectPin(img, QRect(8, 6, 6, 6), QRect(20, 6, 6, 6));
    expectPin(img, QRect(20, 6, 6, 6), QRect(8, 6, 6, 6));
}

TEST(TwoJumperPaint, NoBorderDrawsNoBlack)
{
    QWidget parent;
    TTwoJumper j(&parent);
    j.SetBorderStyle(bsNone);
    // The open header and the shunt each draw an outline of their own, so both states are
    // searched. Without the outline the shunt's colour reaches the corner pixel 0,0.
    EXPECT_FALSE(hasColor(glyph(j), clBlack));
    EXPECT_EQ(pixel(glyph(j), 1, 9), clGray);
    j.SetClosed(true);
    const QImage closed = glyph(j);
    EXPECT_FALSE(hasColor(closed, clBlack));
    EXPECT_EQ(pixel(closed, 0, 0), clMaroon);
}

TEST(TwoJumperPaint, ColoursAndTheBackgroundOfAnOptionPanel)
{
    TRadioPanel panel;
    // The corners outside the rounded header show the parent's colour. They are aqua here, where a
    // plain parent gave clBtnFace.
    panel.SetColor(clAqua);
    TTwoJumper j(&panel);
    j.SetBaseColor(clGreen);
    j.SetPinColor(clRed);
    const QImage img = glyph(j);
    EXPECT_EQ(pixel(img, 0, 0), clAqua);
    EXPECT_EQ(pixel(img, 17, 9), clGreen);
    EXPECT_EQ(pixel(img, 11, 9), clRed);
    // The jumper colour belongs to the shunt, so it shows once the jumper is closed. The same
    // pixel, 17,9, then turns from the header's green to navy.
    j.SetJumperColor(clNavy);
    j.SetClosed(true);
    EXPECT_EQ(pixel(glyph(j), 17, 9), clNavy);
}

TEST(TwoJumperPaint, WherePinsLandInEachOrientation)
{
    // Both directions of an axis share their boxes because the two pins mirror each other: under a
    // half turn x 8 to 13 becomes 33 - 13 = 20 to 33 - 8 = 25. Upright glyphs have x and y
    // exchanged, so 8,6 becomes 6,8.
    struct Row
    {
        const char* name;
        TOrientationType orientation;
        QSize size;
        QRect pin1, pin2;
    };
    // The work bitmap of the upright ones is 34 x 18, turned a quarter.
    const Row rows[] = {
        {"up", otUp, {34, 18}, QRect(8, 6, 6, 6), QRect(20, 6, 6, 6)},
        {"down", otDown, {34, 18}, QRect(8, 6, 6, 6), QRect(20, 6, 6, 6)},
        {"left", otLeft, {18, 34}, QRect(6, 8, 6, 6), QRect(6, 20, 6, 6)},
        {"right", otRight, {18, 34}, QRect(6, 8, 6, 6), QRect(6, 20, 6, 6)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget parent;
        TTwoJumper j(&parent);
        j.SetOrientation(row.orientation);
        // A jumper that has not been painted keeps its size when its axis changes, so the upright
        // rows must be given theirs. The size check after painting confirms that the first paint
        // does not exchange it either.
        j.resize(row.size);
        const QImage img = glyph(j);
        ASSERT_EQ(j.size(), row.size);
        expectPin(img, row.pin1, row.pin2);
        expectPin(img, row.pin2, row.pin1);
        // The header's long outline runs along the length of the glyph.
        if (row.size.width() > row.size.height())
            EXPECT_EQ(pixel(img, 17, 1), clBlack);
        else
            EXPECT_EQ(pixel(img, 1, 17), clBlack);
    }
}

TEST(TwoJumperSize, AxisChangeExchangesSizeOnlyOncePainted)
{
    QWidget parent;
    parent.resize(100, 100);
    TTwoJumper fresh(&parent);
    fresh.SetOrientation(otLeft); // before the first paint: keeps its size
    TTwoJumper shown(&parent);
    shown.move(50, 0);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // Both jumpers get a first paint here. The fresh one, already turned to the left, must come
    // through it at 34 x 18; the shown one is from now on subject to the exchange.
    fresh.repaint();
    shown.repaint();
    EXPECT_EQ(fresh.size(), QSize(34, 18));

    // Going from otUp to otLeft changes the axis of a painted jumper, so 34 x 18 becomes 18 x 34.
    // A later change between left and right, or between down and up, leaves the size alone.
    shown.SetOrientation(otLeft);
    shown.repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.size(), QSize(18, 34));
    shown.SetOrientation(otRight); // same axis
    shown.repaint();
    EXPECT_EQ(shown.size(), QSize(18, 34));
    shown.SetOrientation(otDown);
    shown.repaint();
    EXPECT_EQ(shown.size(), QSize(34, 18));
    shown.SetOrientation(otUp); // same axis
    shown.repaint();
    EXPECT_EQ(shown.size(), QSize(34, 18));
}

TEST(TwoJumperSetters, RepaintOnlyOnChange)
{
    QWidget parent;
    TTwoJumper j(&parent);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // Paints still pending from showing the window are handled now, or they would be counted
    // against the first setter.
    QCoreApplication::processEvents();

    // These repeat the values of a new jumper, so the list also fixes its defaults. Entry i must
    // name the same property as entry i of the other list, and the values have to differ between
    // the two.
    const std::function<void()> same[] = {
        [&] { j.SetClosed(false); },      [&] { j.SetBaseColor(clGray); },
        [&] { j.SetPinColor(clYellow); }, [&] { j.SetJumperColor(clMaroon); },
        [&] { j.SetOrientation(otUp); },  [&] { j.SetBorderStyle(bsSingle); },
    };
    const std::function<void()> changed[] = {
        [&] { j.SetClosed(true); },        [&] { j.SetBaseColor(clSilver); },
        [&] { j.SetPinColor(clLime); },    [&] { j.SetJumperColor(clPurple); },
        [&] { j.SetOrientation(otDown); }, [&] { j.SetBorderStyle(bsNone); },
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // The event loop has to run before the count is read, because an update that is merely
        // queued would go unnoticed and the check for no repaint would pass for the wrong reason.
        int before = j.PaintCount();
        same[i]();
        QCoreApplication::processEvents();
        EXPECT_EQ(j.PaintCount(), before);
        changed[i]();
        QCoreApplication::processEvents();
        EXPECT_GT(j.PaintCount(), before);
    }
}

TEST(TwoJumperClick, TogglesAndFiresOnClickAfterwards)
{
    QWidget parent;
    TTwoJumper j(&parent);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // Stores the state found inside OnClick. True followed by false shows that the jumper had
    // already toggled each time the handler ran.
    std::vector<bool> seen;
    j.OnClick = [&](QObject* sender) {
        EXPECT_EQ(sender, &j);
        seen.push_back(j.Closed());
    };
    QTest::mouseClick(&j, Qt::LeftButton);
    QTest::mouseClick(&j, Qt::LeftButton);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));

    j.SetClosed(true); // from code: no OnClick
    EXPECT_EQ(seen.size(), 2u);
    // The jumper was just closed from code, so it would be open now if the right button toggled it
    // as well.
    QTest::mouseClick(&j, Qt::RightButton);
    EXPECT_TRUE(j.Closed());

    // The second press of a double click is no click: a click, then the double click's
    // second press and release, toggle once.
    QTest::mouseClick(&j, Qt::LeftButton);
    // The single click before it opened the jumper and added the third entry, false. If the double
    // click's press counted too, a fourth entry, true, would follow and the jumper would end up
    // closed.
    QTest::mouseDClick(&j, Qt::LeftButton);
    EXPECT_EQ(seen, (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(j.Closed());
}
