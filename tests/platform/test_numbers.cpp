/*
 * Fixes the exact results of the conversions between numbers and text, and of rounding. The tables
 * concentrate on the limits of 32 bits, on ties and on padding, where a replacement from the
 * standard library could easily differ.
 */
#include <gtest/gtest.h>

#include "Exceptions.h"
#include "Numbers.h"

TEST(StrToInt, AcceptsDecimalAndDollarHex)
{
    struct Case
    {
        const char* text;
        std::int32_t value;
    };
    // Hex text may fill all 32 bits and is then read as signed, so $FFFFFFFF is -1. Decimal text
    // must fit the signed range itself.
    const Case cases[] = {
        {"0", 0},
        {"1000", 1000},
        {"-25", -25},
        {"+7", 7},
        {"  42", 42},
        {"$300", 0x300},
        {"$ff", 255},
        {"$10300", 0x10300},
        {"0x1F", 31},
        {"$FFFFFFFF", -1},
        {"$80000000", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToInt(QString::fromLatin1(c.text)), c.value);
    }
}

TEST(StrToInt, RefusesOtherTextWithThePlatformMessage)
{
    // Leading spaces are accepted, but a trailing one is not. $100000000 needs 33 bits, and the
    // two long decimals are one past either limit.
    const char* refused[] = {"",           "$",          "$0x300",      "$-300", "12a", "1 2",
                             "$100000000", "2147483648", "-2147483649", "4 ",    "abc", "--1"};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        try {
            StrToInt(QString::fromLatin1(text));
            // Reached only when nothing was thrown.
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(),
                      QStringLiteral("'%1' is not a valid integer value").arg(QLatin1String(text)));
        }
    }
    EXPECT_EQ(StrToIntDef(QStringLiteral("x"), 1000), 1000);
}

TEST(Numbers, RoundHalfEven)
{
    // A tie goes to the even neighbour, so 1.5 and 2.5 both give 2. Other values go to the
    // nearest: 10 / 3.5 is about 2.86 and gives 3.
    EXPECT_EQ(RoundHalfEven(0.5), 0);
    EXPECT_EQ(RoundHalfEven(1.5), 2);
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(-0.5), 0);
    EXPECT_EQ(RoundHalfEven(-1.5), -2);
    EXPECT_EQ(RoundHalfEven(7.5), 8);
    EXPECT_EQ(RoundHalfEven(2.6), 3);
    EXPECT_EQ(RoundHalfEven(10 / 3.5), 3);
}

TEST(Numbers, FloatToStrGeneralFormat)
{
    EXPECT_EQ(FloatToStr(0), "0");
    EXPECT_EQ(FloatToStr(7.5), "7.5");
    EXPECT_EQ(FloatToStr(600), "600");
    EXPECT_EQ(FloatToStr(0.15), "0.15");
    EXPECT_EQ(FloatToStr(16777215 * 600.0 / 4000), "2516582.25");
    // Fifteen significant digits.
    EXPECT_EQ(FloatToStr(1.0 / 3), "0.333333333333333");
    EXPECT_EQ(FloatToStr(1e20), "1E20");
}

TEST(Numbers, HexText)
{
    EXPECT_EQ(IntToHex(0x3C, 2), "3C");
    EXPECT_EQ(IntToHex(5, 2), "05");
    // The second argument is a minimum width: 5 is padded to 05, but 3E0 is not cut to one digit.
    EXPECT_EQ(IntToHex(0x3E0, 1), "3E0");
    EXPECT_EQ(IntToHex(0, 1), "0");
}
