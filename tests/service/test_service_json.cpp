// The service's JSON: what a peer's line reads as, what it refuses, and that what the service
// writes reads back.

#include <gtest/gtest.h>

#include "Json.h"

using kxenc8d::JsonValue;
using kxenc8d::parseJson;

namespace {

// One case of the table below. The text is a std::string rather than a C string so that the
// nul_byte row can carry a zero byte: its length of 3 is given explicitly, and a plain literal
// would end at the zero.
struct Row
{
    const char* name;
    std::string text;
    bool accepted;
};

TEST(Json, AcceptsWellFormedTextAndRefusesTheRest)
{
    // Raw literals hand the parser the backslash sequences themselves, while ordinary literals put
    // the real bytes in: "a\tb" holds an actual tab, which JSON forbids inside a string. The depth
    // limit is held from both sides, 17 nested arrays being accepted and 18 refused. The UTF-8
    // refusals are C0 AF, a slash spread over two bytes; E2 82, the euro sign without its third
    // byte; and ED A0 80, the surrogate D800.
    const Row rows[] = {
        {"object", R"({"cmd":"read","channels":[0,7]})", true},
        {"spaces_everywhere", " \t{ \"a\" : [ 1 , 2 ] }\r\n", true},
        {"escapes", R"(["\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"])", true},
        {"numbers", "[0,-0,1.5,-2e3,1E+2,9223372036854775807]", true},
        {"literals", "[true,false,null]", true},
        {"utf8_in_string", "[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"]", true},
        {"nesting_at_the_limit", std::string(17, '[') + std::string(17, ']'), true},
        {"empty", "", false},
        {"trailing_text", "{} x", false},
        {"two_values", "{}{}", false},
        {"leading_zero", "[01]", false},
        {"bare_minus", "[-]", false},
        {"fraction_without_digits", "[1.]", false},
        {"exponent_without_digits", "[1e]", false},
        {"single_quotes", "{'a':1}", false},
        {"trailing_comma", "[1,]", false},
        {"missing_colon", R"({"a" 1})", false},
        {"unterminated_string", R"(["abc)", false},
        {"control_character", "[\"a\tb\"]", false},
        {"lone_high_surrogate", R"(["\ud83d"])", false},
        {"lone_low_surrogate", R"(["\ude00"])", false},
        {"bad_escape", R"(["\x41"])", false},
        {"overlong_utf8", "[\"\xc0\xaf\"]", false},
        {"truncated_utf8", "[\"\xe2\x82\"]", false},
        {"utf8_surrogate", "[\"\xed\xa0\x80\"]", false},
        {"nul_byte", std::string("{\0}", 3), false},
        {"too_deep", std::string(18, '[') + std::string(18, ']'), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        const auto value = parseJson(row.text, error);
        EXPECT_EQ(value.has_value(), row.accepted) << error;
        // A refusal must also say where it happened, even for the empty text, which has no byte to
        // point at.
        if (!row.accepted) {
            EXPECT_NE(error.find("at byte"), std::string::npos) << error;
        }
    }
}

TEST(Json, ReadsValuesAsWritten)
{
    std::string error;
    const auto v = parseJson(
        R"({"n":-12,"big":123456789012345678901,"f":2.5,"s":"\u00e9\ud83d\ude00","a":[1]})", error);
    ASSERT_TRUE(v) << error;
    EXPECT_EQ(v->find("n")->integer, -12);
    EXPECT_TRUE(v->find("n")->integral);
    // The value has 21 digits while the largest signed 64-bit integer has 19. The text still
    // parses, so a caller that wants an integer has to look at integral first.
    EXPECT_FALSE(v->find("big")->integral) << "past 64 bits is no integer the service takes";
    EXPECT_FALSE(v->find("f")->integral);
    EXPECT_EQ(v->find("f")->number, 2.5);
    EXPECT_EQ(v->find("s")->text, "\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(v->find("a")->items.size(), 1u);
    EXPECT_EQ(v->find("missing"), nullptr);
}

TEST(Json, WhatIsWrittenReadsBack)
{
    const std::string awkward =
        std::string("quote\" back\\ nl\n nul") + '\0' + " bell\x07 del\x7f high\xff";
    std::string text = "[";
    kxenc8d::appendJsonString(text, awkward);
    text += ",";
    kxenc8d::appendJsonNumber(text, -0.004, 2);
    text += ",";
    kxenc8d::appendJsonNumber(text, 1.5, 2);
    text += "]";
    // A byte above 0x7F fails on either kind of platform: it is negative where char is signed and
    // too large where it is not.
    for (const char c : text)
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "printable ASCII only";
    std::string error;
    const auto v = parseJson(text, error);
    ASSERT_TRUE(v) << error << ": " << text;
    // Bytes above 0x7F are written as the code points of the same value: the text stays valid
    // JSON whatever the bytes were, which is what a message naming a peer's input needs.
    EXPECT_EQ(v->items[0].text.substr(0, 30), awkward.substr(0, 30));
    // With two decimals -0.004 rounds to zero and must lose its sign too, and 1.5 gets no padding
    // zero. The expected tail is exactly 7 characters long.
    EXPECT_EQ(text.substr(text.size() - 7), ",0,1.5]") << text;
}

} // namespace
