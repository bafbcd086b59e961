// The strict reading of a typed base address.
#include <gtest/gtest.h>

#include "HexText.h"

TEST(HexText, ReadsOnlyPlainHexDigitsOf32Bits)
{
    struct Row
    {
        const char* text;
        std::optional<std::uint32_t> value;
    } const rows[] = {
        {"300", 0x300u},
        {"2a0", 0x2A0u},
        {"2A0", 0x2A0u},
        {"0", 0u},
        {"00000000000300", 0x300u}, // leading zeros do not count
        {"FFFFFFFF", 0xFFFFFFFFu},
        {"80000000", 0x80000000u},
        {"100000000", std::nullopt}, // 33 bits
        {"", std::nullopt},
        {"$300", std::nullopt},
        {"0x300", std::nullopt},
        {"-300", std::nullopt},
        {"+300", std::nullopt},
        {" 300", std::nullopt},
        {"300 ", std::nullopt},
        {"30G", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(readHex32(QString::fromLatin1(row.text)), row.value);
    }
    // Digits of other scripts are no hexadecimal digits.
    EXPECT_EQ(readHex32(QStringLiteral("3\u0660\u0660")), std::nullopt);
    EXPECT_EQ(readHex32(QStringLiteral("\uFF13\uFF10\uFF10")), std::nullopt);
}
