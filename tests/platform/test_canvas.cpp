/*
 * Checks, by reading single pixels back, exactly which pixels the canvas's shapes, lines and
 * copies touch. Each test draws on a small bitmap that Image has filled with white, so a pixel
 * that is still white was left alone or painted white. Boxes are given as left, top, right,
 * bottom, and the right column and bottom row lie outside the shape. Pen and brush are state of
 * the canvas, so a test sets the ones it depends on before it draws.
 */
#include <gtest/gtest.h>

#include "Canvas.h"

namespace {

struct Image
{
    // The bitmap needs its size before the fill. The brush stays white afterwards, so a test that
    // wants another fill must set its own colour.
    Image(int w, int h) : bmp()
    {
        bmp.SetSize(w, h);
        bmp.Canvas().Brush.Color = clWhite;
        bmp.Canvas().FillRect(QRect(0, 0, w, h));
    }
    TCanvas& c() { return bmp.Canvas(); }
    TColor at(int x, int y) { return bmp.Canvas().Pixel(x, y); }
    TBitmap bmp;
};

} // namespace

TEST(Canvas, RectangleIncludesLeftTopAndExcludesRightBottom)
{
    Image img(12, 10);
    img.c().Pen.Color = clBlack;
    img.c().Brush.Color = clRed;
    img.c().Rectangle(2, 3, 8, 7);
    EXPECT_EQ(img.at(2, 3), clBlack); // top-left corner is the outline
    EXPECT_EQ(img.at(7, 6), clBlack); // last column and row inside the box
    EXPECT_EQ(img.at(8, 6), clWhite); // right edge excluded
    EXPECT_EQ(img.at(7, 7), clWhite); // bottom edge excluded
    EXPECT_EQ(img.at(1, 3), clWhite);
    EXPECT_EQ(img.at(4, 5), clRed); // filled inside
}

TEST(Canvas, RectangleOverWholeImageTouchesLastColumn)
{
    Image img(9, 5);
    img.c().Pen.Color = clBlue;
    img.c().Brush.Color = clBlue;
    // Right 9 and bottom 5 are one past the last column 8 and last row 4, so a shape that ended a
    // pixel short would leave white at the edge.
    img.c().Rectangle(0, 0, 9, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x)
            ASSERT_EQ(img.at(x, y), clBlue) << x << "," << y;
}

TEST(Canvas, ShapesWithoutOutlineFillTheirBoxOnly)
{
    Image img(20, 20);
    img.c().Pen.Style = psClear;
    img.c().Brush.Color = clYellow;
    img.c().Ellipse(8, 6, 14, 12);
    EXPECT_EQ(img.at(11, 9), clYellow);
    // Starts as a null rectangle, which a union ignores, and grows into the bounding box of the
    // yellow pixels: columns 8 to 13 and rows 6 to 11, so 6 by 6.
    QRect covered;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            if (img.at(x, y) == clYellow)
                covered |= QRect(x, y, 1, 1);
    EXPECT_EQ(covered, QRect(8, 6, 6, 6)); // the whole box, not a pixel more or less
    // Symmetric about the box's middle.
    for (int y = 6; y < 12; ++y)
        for (int x = 8; x < 14; ++x)
            EXPECT_EQ(img.at(x, y), img.at(21 - x, y)) << x << "," << y;
}

TEST(Canvas, EllipseWithOutlineStaysInsideItsBox)
{
    Image img(110, 110);
    img.c().Pen.Color = clBlack;
    img.c().Brush.Color = clRed;
    img.c().Ellipse(10, 10, 100, 100);
    EXPECT_EQ(img.at(55, 55), clRed);
    // The outline lies inside the box: with edges 10 and 100 it touches 10 and 99, and 100 stays
    // white. Coordinate 55 is the middle, where the curve meets the box.
    EXPECT_EQ(img.at(55, 10), clBlack);
    EXPECT_EQ(img.at(55, 99), clBlack);
    EXPECT_EQ(img.at(10, 55), clBlack);
    EXPECT_EQ(img.at(99, 55), clBlack);
    EXPECT_EQ(img.at(55, 100), clWhite);
    EXPECT_EQ(img.at(100, 55), clWhite);
}

TEST(Canvas, LineExcludesItsEndPoint)
{
    Image img(10, 10);
    img.c().Pen.Color = clBlack;
    img.c().MoveTo(1, 1);
    img.c().LineTo(6, 1);
    EXPECT_EQ(img.at(1, 1), clBlack);
    EXPECT_EQ(img.at(5, 1), clBlack);
    EXPECT_EQ(img.at(6, 1), clWhite);
    // The pen rests on the end point although that pixel was not painted. The next line starts
    // there and paints it, so joined lines leave no gap.
    EXPECT_EQ(img.c().PenPos(), QPoint(6, 1));
    img.c().LineTo(6, 6); // continues from the pen position
    EXPECT_EQ(img.at(6, 1), clBlack);
    EXPECT_EQ(img.at(6, 5), clBlack);
    EXPECT_EQ(img.at(6, 6), clWhite);
}

TEST(Canvas, RoundedRectangleKeepsItsCornersInside)
{
    Image img(40, 20);
    img.c().Pen.Color = clBlack;
    img.c().Brush.Color = clGray;
    img.c().RoundRect(1, 1, 33, 17, 8, 8);
    EXPECT_EQ(img.at(1, 1), clWhite);  // corner cut off
    EXPECT_EQ(img.at(17, 1), clBlack); // top edge
    EXPECT_EQ(img.at(1, 9), clBlack);  // left edge
    EXPECT_EQ(img.at(32, 9), clBlack); // right edge, last column inside the box
    EXPECT_EQ(img.at(33, 9), clWhite);
    EXPECT_EQ(img.at(17, 16), clBlack); // bottom edge
    EXPECT_EQ(img.at(17, 9), clGray);
    for (int y = 1; y < 17; ++y) // mirror image left to right
        EXPECT_EQ(img.at(1, y), img.at(32, y)) << y;
}

TEST(Canvas, PixelsAndBlockCopy)
{
    Image src(4, 4);
    src.c().SetPixel(1, 2, clGreen);
    Image dst(10, 10);
    // Source pixel (1, 2) lands at (3 + 1, 3 + 2) = (4, 5).
    dst.c().Draw(3, 3, src.bmp.image());
    EXPECT_EQ(dst.at(4, 5), clGreen);
    EXPECT_EQ(dst.at(3, 3), clWhite);
    // Reading outside the bitmap gives -1 instead of a colour.
    EXPECT_EQ(dst.c().Pixel(-1, 0), -1);
}

TEST(Canvas, StretchDrawScalesSmoothly)
{
    Image src(4, 4);
    src.c().Brush.Color = clBlack;
    src.c().FillRect(QRect(0, 0, 2, 4)); // left half black, right half white
    Image dst(2, 2);
    dst.c().StretchDraw(QRect(0, 0, 2, 2), src.bmp.image());
    // Halving 4 by 4 makes each target pixel stand for a 2 by 2 block of one colour, so smoothing
    // must not mix in any grey.
    EXPECT_EQ(dst.at(0, 0), clBlack);
    EXPECT_EQ(dst.at(1, 1), clWhite);
}
