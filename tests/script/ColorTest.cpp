/*
 * Tests the colour type directly in C++, both its text parsers and its numeric setters. Each case
 * starts from the same known colour, so that channels which must stay untouched can be told from
 * those written. Two scales are in play: setHex and setInt halve red, green and blue, while
 * parseColorText, parseHexRGB, colorFromRGB and colorFromARGB map a byte to the range 0 to 1.
 * Alpha is not halved by any of them.
 */
#include <gtest/gtest.h>

#include "script/Color.h"
#include "tests/support/LogWatch.h"

namespace {

constexpr float Byte = 1.0f / 255.0f;
// Four different values, none of which a successful parse below yields, so a skipped or swapped
// channel shows.
const ARGBColor Before{0.1f, 0.2f, 0.3f, 0.4f};

void expectColor(const ARGBColor& c, float r, float g, float b, float a, const char* text)
{
    EXPECT_FLOAT_EQ(c.r, r) << text;
    EXPECT_FLOAT_EQ(c.g, g) << text;
    EXPECT_FLOAT_EQ(c.b, b) << text;
    EXPECT_FLOAT_EQ(c.a, a) << text;
}

} // namespace

TEST(ColorTest, SetHexOnTheHalvedScale)
{
    struct Case {
        const char* text;
        float r, g, b, a;
    };
    // In the last case FF is alpha and 80 is blue: 128 / 255 / 2 is 64 / 255.
    const Case cases[] = {
        {"#FF8000", 0.5f, 128 * Byte * 0.5f, 0.0f, 1.0f},
        {"80FF0000", 0.5f, 0.0f, 0.0f, 128 * Byte},
        {"x00ff00", 0.0f, 0.5f, 0.0f, 1.0f},
        {"#x0000Ff", 0.0f, 0.0f, 0.5f, 1.0f},
        {"#FF000080", 0.0f, 0.0f, 64 * Byte, 1.0f},
    };
    for (const Case& c : cases) {
        testsupport::LogWatch log;
        ARGBColor color = Before;
        EXPECT_TRUE(color.setHex(c.text)) << c.text;
        expectColor(color, c.r, c.g, c.b, c.a, c.text);
        EXPECT_TRUE(log.records().empty()) << c.text;
    }
}

TEST(ColorTest, BadTextFailsAndLeavesTheColour)
{
    struct Case {
        const char* text;
        const char* logged;  // null when nothing is logged
    };
    // The length is tested before the symbols: "12 456" has six characters and is refused for its
    // blank, while seven or ten digits fail without a message.
    const Case cases[] = {
        {"#12345", nullptr},
        {"", nullptr},
        {"#", nullptr},
        {"1234567", nullptr},
        {"#FF00FF00FF", nullptr},
        {"##FF8000", nullptr},
        {"#GG0000", "Unexpected symbol [g] in color value string"},
        {"12 456", "Unexpected symbol [ ] in color value string"},
        {"8000ZZ00", "Unexpected symbol [z] in color value string"},
    };
    for (const Case& c : cases) {
        testsupport::LogWatch log;
        ARGBColor color = Before;
        EXPECT_FALSE(color.setHex(c.text)) << c.text;
        expectColor(color, Before.r, Before.g, Before.b, Before.a, c.text);
        if (c.logged) {
            // Exactly one record: the two bad symbols in 8000ZZ00 give one message, not two.
            EXPECT_EQ(log.records().size(), 1u) << c.text;
            EXPECT_TRUE(log.asError(c.logged)) << c.text;
        } else {
            EXPECT_TRUE(log.records().empty()) << c.text;
        }
    }
}

TEST(ColorTest, ParsersKeepTheFullScale)
{
    ARGBColor color = Before;
    EXPECT_TRUE(color.parseColorText("#FF8000"));
    // The same text gives red 0.5 through setHex, but 1 here.
    expectColor(color, 1.0f, 128 * Byte, 0.0f, 1.0f, "#FF8000");

    // Six digits alone keep alpha.
    color = Before;
    EXPECT_TRUE(color.parseHexRGB("0080fF"));
    expectColor(color, 0.0f, 128 * Byte, 1.0f, Before.a, "0080fF");
    // This parser takes bare digits only, so the "#" prefix makes it fail.
    EXPECT_FALSE(color.parseHexRGB("#0080ff"));
}

TEST(ColorTest, NumericSetters)
{
    ARGBColor color = Before;
    color.setInt(0xFF00FF00u);
    expectColor(color, 0.0f, 0.5f, 0.0f, 1.0f, "setInt");

    color = Before;
    // The top byte AB is ignored and alpha stays at 0.4. The bytes 10, 20 and 30 are 16, 32 and
    // 48.
    color.colorFromRGB(0xAB102030u);
    expectColor(color, 16 * Byte, 32 * Byte, 48 * Byte, Before.a, "colorFromRGB");

    color.colorFromARGB(0x80000000u);
    expectColor(color, 0.0f, 0.0f, 0.0f, 128 * Byte, "colorFromARGB");

    // The colour is not reset first, so the alpha expected here is the 128 / 255 left by
    // colorFromARGB.
    color.set(0.7f, 0.8f, 0.9f);
    expectColor(color, 0.7f, 0.8f, 0.9f, 128 * Byte, "set");
}
