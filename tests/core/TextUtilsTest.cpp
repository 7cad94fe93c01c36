/*
 * Checks the text helpers: number and hex parsing, trimming, line splitting, reading from streams
 * and files, code page conversion and the formatting buffer. Line reading builds on the same rules
 * as splitting, where breaks are taken in pairs and lines are trimmed unless raw is asked for.
 * Conversions without an explicit code page use a shared setting, so a test that changes it has to
 * put it back before it ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/TextBuffer.h"
#include "core/TextUtils.h"
#include "platform/system/System.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::TempDir;

// Rewinds after writing so that the code under test reads from the first byte. The view carries
// its own length, so zero bytes in the text get through.
void fillText(MemoryStream& stream, std::string_view text)
{
    stream.write(text.data(), static_cast<int>(text.size()));
    stream.setPosition(0);
}

TEST(StringToFloat, ReadsConfigurationNumbers)
{
    struct Case {
        const char* text;
        float expected;
    };
    // Refused text gives -12345. Comma and dot both work as the decimal point; repeating the same
    // one is refused, while the other one ends the number, so "1,5.2" gives 1.5. A lone minus or
    // no text gives 0.
    const Case cases[] = {
        {"3,25", 3.25f},   {"1.2.3", -12345.0f}, {"1,2,3", -12345.0f}, {" 1", -12345.0f}, {"1 ", -12345.0f},
        {"-0.5", -0.5f},   {"", 0.0f},           {"1,5.2", 1.5f},      {"1.5,2", 1.5f},   {"+1", -12345.0f},
        {"1e5", -12345.0f}, {"0x10", -12345.0f}, {"42", 42.0f},         {"-", 0.0f},       {".5", 0.5f},
        {"7.", 7.0f},      {"5-3", 5.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringToFloat(c.text), c.expected) << '"' << c.text << '"';
}

TEST(StringToFloat, NullReadsAsEmptyAndHugeValuesBecomeInfinite)
{
    EXPECT_EQ(stringToFloat(nullptr), 0.0f);
    // 400 nines lie far above the largest float, about 3.4e38.
    const std::string huge(400, '9');
    EXPECT_EQ(stringToFloat(huge.c_str()), INFINITY);
    EXPECT_EQ(stringToFloat(("-" + huge).c_str()), -INFINITY);
}

TEST(Hex, EncodesUpperCaseHighDigitFirst)
{
    const uint8_t bytes[] = {0x00, 0x1F, 0xAB, 0xFF, 0x80};
    EXPECT_EQ(hexEncode(bytes, 5), "001FABFF80");
    EXPECT_EQ(hexEncode(bytes, 0), "");
    EXPECT_EQ(hexEncode(bytes, -3), "");
}

TEST(Hex, DecodesOnlyUpperCaseDigits)
{
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_TRUE(hexDecode("001FABFF", 4, out));
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0x1F);
    EXPECT_EQ(out[2], 0xAB);
    EXPECT_EQ(out[3], 0xFF);

    // A character that is not an upper-case digit counts as 0 and does not fail the call, so "G1"
    // becomes 0x01.
    ASSERT_TRUE(hexDecode("0a", 1, out));
    EXPECT_EQ(out[0], 0x00);
    ASSERT_TRUE(hexDecode("ab", 1, out));
    EXPECT_EQ(out[0], 0x00);
    ASSERT_TRUE(hexDecode("G1", 1, out));
    EXPECT_EQ(out[0], 0x01);
}

TEST(Hex, RefusesTextOfAnotherLength)
{
    uint8_t out[2] = {0x55, 0x55};
    EXPECT_FALSE(hexDecode("ABCD", 1, out));
    EXPECT_FALSE(hexDecode("AB", 2, out));
    EXPECT_FALSE(hexDecode("AB", -1, out));
    EXPECT_EQ(out[0], 0x55);
    // An odd last digit is left over: three digits hold one byte.
    ASSERT_TRUE(hexDecode("ABC", 1, out));
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(out[1], 0x55);
}

TEST(TrimBlanks, DropsOnlyLeadingAndTrailingBlanks)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // Text made only of blanks shrinks to one blank, not to nothing. A tab is no blank, so it
    // stays and also ends the trimming.
    const Case cases[] = {
        {"", ""},       {"x", "x"},         {" ", " "},           {"    ", " "},        {"  a  ", "a"},
        {" a", "a"},    {"a ", "a"},        {"a b", "a b"},       {"\ta\t", "\ta\t"}, {"  a b  ", "a b"},
        {"  \t ", "\t"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trimBlanks(c.text), c.expected) << '"' << c.text << '"';
}

TEST(SplitLines, CountsEachPairOfBreaksAsOne)
{
    struct Case {
        std::string text;
        bool raw;
        LineList expected;
    };
    // Two break characters in a row, in whatever mix, end one line, so "a\n\nb" has no empty line
    // but "a\n\n\nb" has one. Without raw, lines are trimmed and empty ones dropped; a line of
    // blanks trims to one blank and so is kept. A closing break adds no extra line.
    const Case cases[] = {
        {"a\r\n\r\nb", false, {"a", "b"}},
        {"a\r\n\r\nb", true, {"a", "", "b"}},
        {"a\r\nb", true, {"a", "b"}},
        {"a\n\rb", true, {"a", "b"}},
        {"a\n\nb", true, {"a", "b"}},
        {"a\r\rb", true, {"a", "b"}},
        {"a\n\n\nb", true, {"a", "", "b"}},
        {"a\r\n\rb", true, {"a", "b"}},
        {" x \n  \ny", false, {"x", " ", "y"}},
        {" x \ny", true, {" x ", "y"}},
        {"a\r\n", true, {"a"}},
        {"", true, {""}},
        {"", false, {}},
        {"last", false, {"last"}},
    };
    for (const Case& c : cases) {
        LineList lines;
        splitLines(c.text, lines, c.raw);
        EXPECT_EQ(lines, c.expected) << testing::PrintToString(c.text) << (c.raw ? " raw" : "");
    }
}

TEST(SplitLines, AppendsToTheList)
{
    LineList lines = {"kept"};
    splitLines("one\ntwo", lines, false);
    EXPECT_EQ(lines, (LineList{"kept", "one", "two"}));
}

TEST(ReadLines, StopsAtZeroByteAndMovesPastIt)
{
    // The explicit length keeps the zero byte, at index 14, and the text behind it; without it the
    // string would end there.
    const std::string text("skip\nl1\r\n  l2 \0rest\n", 20);
    MemoryStream stream;
    fillText(stream, text);
    stream.setPosition(5);

    LineList lines;
    readLines(stream, lines);
    EXPECT_EQ(lines, (LineList{"l1", "l2"}));
    // The position lands just behind the zero byte, so the next call goes on with "rest" and
    // appends to the same list.
    EXPECT_EQ(stream.tell(), 15);

    readLines(stream, lines);
    EXPECT_EQ(lines, (LineList{"l1", "l2", "rest"}));
}

TEST(ReadLines, ReadsAtMostOneMebibyte)
{
    std::string text(1024 * 1024, 'a');
    text += "\nbeyond\n";
    MemoryStream stream;
    fillText(stream, text);

    LineList lines;
    readLines(stream, lines);
    // The limit falls exactly before the break, so the line is complete and "beyond" is not read.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 1024u * 1024u);
}

TEST(ReadLines, EmptyRemainderGivesNoLines)
{
    MemoryStream stream;
    fillText(stream, "abc");
    stream.setPosition(3);
    LineList lines;
    readLines(stream, lines);
    EXPECT_TRUE(lines.empty());
}

TEST(ReadTextFile, ReadsWholeFileOrNothing)
{
    TempDir dir;
    std::string contents(5000, 'x');
    contents += std::string("\r\nend\0tail", 9);
    const std::string path = dir.write("big.txt", contents);
    // The bytes come back unchanged, breaks and zero byte included, unlike readLines, which stops
    // at a zero.
    EXPECT_EQ(readTextFile(path.c_str()), contents);
    EXPECT_EQ(readTextFile(dir.file("missing.txt").c_str()), "");
    EXPECT_EQ(readTextFile(nullptr), "");
}

TEST(ReadTextFile, WithTimeGivesLinesAndLastWriteTime)
{
    TempDir dir;
    const std::string path = dir.write("rules.txt", "first\r\n\r\n second \r\n");
    TextFileRecord record;
    // The record's lines are replaced here, whereas splitLines and readLines append to their list.
    record.lines = {"stale"};
    ASSERT_TRUE(readTextFileWithTime(path.c_str(), record));
    EXPECT_EQ(record.lines, (LineList{"first", "second"}));
    EXPECT_EQ(record.writeTime, platform::system::fileWriteTime(path).value());
    EXPECT_NE(record.writeTime, 0);

    EXPECT_FALSE(readTextFileWithTime(dir.file("missing.txt").c_str(), record));
}

TEST(CodePage, ConvertsOneCharacterPerByte)
{
    const std::string narrow = "\xCF\xF0\xE8\xE2\xE5\xF2 1";  // "Привет 1" in Windows-1251
    const std::u16string wide = u"Привет 1";
    EXPECT_EQ(toWide(narrow), wide);
    EXPECT_EQ(toNarrow(wide), narrow);
    EXPECT_EQ(toNarrow(u"\u00E9", 1252), "\xE9");
    EXPECT_EQ(toWide("\xE9", 1252), u"\u00E9");
}

TEST(CodePage, UnconvertibleCharactersBecomeQuestionMarks)
{
    EXPECT_EQ(toNarrow(u"a\u4E2Db"), "a?b");
    // A character outside the basic plane takes two wide units and gives two bytes.
    EXPECT_EQ(toNarrow(u"a\U0001F600b"), "a??b");
    // Here the code page number is what fails, as x itself converts in 1251 and 1252 alike.
    EXPECT_EQ(toNarrow(u"x", 999999), "?");
}

TEST(CodePage, GameCodePageIsTheDefault)
{
    EXPECT_EQ(gameCodePage(), 1251u);
    setGameCodePage(1252);
    EXPECT_EQ(toNarrow(u"\u00E9"), "\xE9");
    EXPECT_EQ(toUtf8("\xE9"), "\xC3\xA9");
    // Zero brings back the default of 1251. The setting outlives the test, so leaving 1252 in
    // place would change what later conversions give.
    setGameCodePage(0);
    EXPECT_EQ(gameCodePage(), 1251u);
}

TEST(CodePage, Utf8AtTheSystemBoundary)
{
    EXPECT_EQ(toUtf8("\xCF\xF0\xE8"), "При");
    EXPECT_EQ(fromUtf8("При"), "\xCF\xF0\xE8");
    // The literal is split because b is a hex digit and would otherwise become part of the \xAD
    // escape.
    EXPECT_EQ(fromUtf8("a\xE4\xB8\xAD" "b"), "a?b");
}

TEST(TextBuffer, FormatsAndCutsToItsRoom)
{
    TextBuffer buffer("old");
    buffer.format("%s = %.02f", "gamma", 1.5);
    EXPECT_EQ(buffer.text(), "gamma = 1.50");

    const std::string longArgument(5000, 'z');
    buffer.format("%s", longArgument.c_str());
    // The room is 2048 + 512 with one place less for text, so 2559 of the 5000 characters remain.
    EXPECT_EQ(buffer.text().size(), 2048u + 512u - 1u);

    // A long format widens the room.
    const std::string longFormat = std::string(3000, 'f') + "%s";
    buffer.format(longFormat.c_str(), longArgument.c_str());
    // The format's 3002 characters take the place of the 2048, giving 3513: 3000 from the format
    // and 513 from the argument.
    EXPECT_EQ(buffer.text().size(), 3002u + 512u - 1u);
}

} // namespace
