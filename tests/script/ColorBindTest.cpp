/*
 * Checks the colour type as Lua scripts see it: creation, channel properties, and the set, setHex
 * and setInt methods. Every test changes a colour in the script state and reads its channels back
 * one by one through the fixture. Both setHex and setInt store red, green and blue at half scale,
 * so a full byte becomes 0.5, while alpha keeps the full range up to 1.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/script/ValueBindFixture.h"

namespace {

struct Channels {
    float r, g, b, a;
};

class ColorBind : public valuebindtest::ValueBindTest {
protected:
    Channels channels(const std::string& color)
    {
        // The text is a Lua expression that is evaluated once for each channel, so it should have
        // no side effects.
        return {static_cast<float>(number(color + ".r")), static_cast<float>(number(color + ".g")),
                static_cast<float>(number(color + ".b")), static_cast<float>(number(color + ".a"))};
    }

    void expectChannels(const std::string& color, Channels expected, const std::string& label)
    {
        const Channels got = channels(color);
        // The channels pass through Lua numbers, so they are compared with a small tolerance. The
        // label tells which case failed.
        EXPECT_NEAR(got.r, expected.r, 1e-6) << label;
        EXPECT_NEAR(got.g, expected.g, 1e-6) << label;
        EXPECT_NEAR(got.b, expected.b, 1e-6) << label;
        EXPECT_NEAR(got.a, expected.a, 1e-6) << label;
    }
};

TEST_F(ColorBind, ScriptsCreateAndChangeColours)
{
    ASSERT_EQ(run("c = Color()"), "");
    EXPECT_EQ(eval("c:classof()"), "Color");
    expectChannels("c", {0, 0, 0, 0}, "fresh");

    ASSERT_EQ(run("c.r = 0.25; c.g = 0.5; c.b = 0.75; c.a = 0.125"), "");
    expectChannels("c", {0.25f, 0.5f, 0.75f, 0.125f}, "properties");

    // "set" keeps alpha.
    ASSERT_EQ(run("c:set(0.1, 0.2, 0.3)"), "");
    expectChannels("c", {0.1f, 0.2f, 0.3f, 0.125f}, "set");

    // Every script colour is its own value.
    ASSERT_EQ(run("d = Color(); d.r = 1"), "");
    // Changing d must leave c as the call to set left it.
    EXPECT_FLOAT_EQ(static_cast<float>(number("c.r")), 0.1f);
}

TEST_F(ColorBind, SetHexParsesTextsOnTheHalvedScale)
{
    constexpr float Byte = 1.0f / 255.0f;
    struct Case {
        const char* text;
        Channels expected;
    };
    // Byte 80 is 128, so as a colour it gives 128 / 255 / 2 = 0.251 and as alpha 128 / 255 =
    // 0.502. Eight digits start with alpha, six digits give alpha 1, and the prefixes "#", "x" and
    // "#x" are accepted.
    const Case cases[] = {
        {"#FF8000", {0.5f, 128 * Byte * 0.5f, 0, 1}},
        {"xff8000", {0.5f, 128 * Byte * 0.5f, 0, 1}},
        {"#x0080ff", {0, 128 * Byte * 0.5f, 0.5f, 1}},
        {"80FF0000", {0.5f, 0, 0, 128 * Byte}},
        {"#00000000", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Alpha starts at 0.3, a value no case expects, so a text that left alpha alone would
        // fail.
        ASSERT_EQ(run("c = Color(); c.a = 0.3"), "");
        EXPECT_EQ(eval(std::string("c:setHex('") + c.text + "')"), "true") << c.text;
        expectChannels("c", c.expected, c.text);
    }
}

TEST_F(ColorBind, SetHexRefusesBadTextsAndKeepsTheColour)
{
    struct Case {
        const char* text;
        const char* message;  // null: refused without a message
    };
    // A wrong digit count is refused silently, while a bad symbol is logged in lower case: G is
    // reported as [g].
    const Case cases[] = {
        {"#12345", nullptr},
        {"", nullptr},
        {"#FF80001", nullptr},
        {"##FF8000", nullptr},
        {"#GG0000", "Unexpected symbol [g] in color value string"},
        {"FF80zz", "Unexpected symbol [z] in color value string"},
        {"80FF00X0", "Unexpected symbol [x] in color value string"},
    };
    for (const Case& c : cases) {
        testsupport::LogWatch watch;
        ASSERT_EQ(run("c = Color(); c:set(0.1, 0.2, 0.3); c.a = 0.4"), "");
        EXPECT_EQ(eval(std::string("c:setHex('") + c.text + "')"), "false") << c.text;
        // A bad symbol can follow valid digits, as in FF80zz, and even then no channel may change.
        expectChannels("c", {0.1f, 0.2f, 0.3f, 0.4f}, c.text);
        if (c.message)
            EXPECT_TRUE(watch.asError(c.message)) << c.text;
        else
            EXPECT_TRUE(watch.records().empty()) << c.text;
    }
}

TEST_F(ColorBind, SetIntTakesTheWholeUnsignedValue)
{
    // The number is 0xFF00FF00, which is above 2147483647, so it has to arrive as an unsigned
    // 32-bit value. Its bytes are alpha, red, green and blue.
    ASSERT_EQ(run("c = Color(); c:setInt(4278255360)"), "");  // bytes 255, 0, 255, 0
    expectChannels("c", {0, 0.5f, 0, 1}, "0xFF00FF00");
    ASSERT_EQ(run("c:setInt(0x80FF8000)"), "");
    expectChannels("c", {0.5f, 128.0f / 255.0f * 0.5f, 0, 128.0f / 255.0f}, "0x80FF8000");
}

} // namespace
