// Fonts read from packaged ".font4" files and still-frame text laid out in
// them: styles, word splitting, line breaking, alignment and vertical placement.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "render/FontData.h"
#include "render/TextLayout.h"
#include "render/TextureHandlerRef.h"
#include "render/textures/TextureManager.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/FontWriter.h"

namespace {

using packwriter::FontFile;
using testsupport::LogWatch;

// Glyph 0 is the blank; 'a', 'b', 'c' are glyphs 1 to 3; codes 200..210 point
// past the glyphs. Advances and extents are powers of two so widths add exactly.
FontFile testFont()
{
    FontFile font;
    font.extra = 7;
    font.cellWidth = 1.0f;
    font.lineHeight = 2.0f;
    font.lineGap = 0.5f;
    // In a glyph the first four numbers are its texture cell, then come advance, extent and
    // offset: 'a' advances 2, has extent 1.5 and offset 0.25. The cells lie side by side, each 0.1
    // wide, so a piece's texLeft tells which glyph was drawn.
    font.glyphs = {
        {0.0f, 0.1f, 0.0f, 0.1f, 1.0f, 1.0f, 0.0f, 0.0f},
        {0.1f, 0.2f, 0.0f, 0.1f, 2.0f, 1.5f, 0.25f, 0.0f},
        {0.2f, 0.3f, 0.0f, 0.1f, 3.0f, 1.0f, 0.0f, 0.0f},
        {0.3f, 0.4f, 0.0f, 0.1f, 4.0f, 3.5f, 0.0f, 0.0f},
    };
    // A range holds its first and last code and the glyph of the first code, so 'b' is 98 - 97 + 1
    // = 2. Code 205 would be 50 + 5 = 55, past the four glyphs.
    font.ranges = {{32, 32, 0, 0}, {97, 99, 1, 0}, {200, 210, 50, 0}};
    return font;
}

// Glyph 0 is the blank, 'a' to 'z' glyphs 1 to 26, with advances and extents
// of no short binary fraction, so their sums round.
FontFile unevenFont()
{
    FontFile font = testFont();
    font.glyphs.resize(1);
    font.glyphs[0].advance = 0.93f;
    for (int i = 1; i <= 26; ++i) {
        // 'a' advances 1.07 + 0.113 = 1.183 and has extent 1.183 - 0.031 = 1.152. For every
        // seventh letter i % 7 is 0, so extent and advance are equal.
        const float advance = 1.07f + 0.113f * static_cast<float>(i);
        font.glyphs.push_back({0.0f, 0.1f, 0.0f, 0.1f, advance, advance - 0.031f * static_cast<float>(i % 7), 0.0f,
                               0.0f});
    }
    font.ranges = {{32, 32, 0, 0}, {97, 122, 1, 0}};
    return font;
}

packwriter::Bytes smallDds()
{
    packwriter::DdsImage image{packwriter::DdsFormat::A8R8G8B8, 4, 4};
    image.levels.push_back(packwriter::ddsLevel(packwriter::DdsFormat::A8R8G8B8,
                                                std::vector<uint32_t>(16, 0xFFFFFFFFu), 4, 4));
    return packwriter::ddsFile(image);
}

class Fonts : public ::testing::Test {
protected:
    Fonts()
    {
        // Each broken copy differs from the working font in one respect: no glyphs, another magic
        // number, a count of 40 ranges where three are given, or a file cut to 30 bytes.
        FontFile noGlyphs = testFont();
        noGlyphs.glyphs.clear();
        FontFile wrongMagic = testFont();
        wrongMagic.magic = 0x239AD4FBu;
        FontFile rangesPastEnd = testFont();
        rangesPastEnd.rangeCount = 40;
        packwriter::Bytes shortFile = packwriter::fontFile(testFont());
        shortFile.resize(30);

        packwriter::Package package;
        const auto add = [&](const std::string& name, packwriter::Bytes bytes) {
            package.add(".font4", "", name, std::move(bytes), packwriter::BlockMode::Raw);
        };
        add("arial", packwriter::fontFile(testFont()));
        add("uneven", packwriter::fontFile(unevenFont()));
        add("empty", packwriter::fontFile(noGlyphs));
        add("magic", packwriter::fontFile(wrongMagic));
        add("ranges", packwriter::fontFile(rangesPastEnd));
        add("short", shortFile);
        package.add(".dds", "", "arial", smallDds(), packwriter::BlockMode::Raw);
        // The rules and the package have to be on disk before the paths and the package system are
        // initialised. The texture manager gets the database after that.
        root.writeRules("[pak/f#.pak]\r\n.font4 >> fonts\r\n.dds >> textures\r\n");
        root.writePackage("pak/f#.pak", 0, package);
        root.initializePaths(*paths);
        // A constructor cannot use the fatal gtest assertions, so the outcome is kept here and
        // each test asserts it first.
        packagesReady = packages.initialize();
        textures.services().packages = &packages.database();
    }

    // Lays out 8-bit text with the "arial" font; the pieces.
    std::vector<StillFramePiece> layout(const char* spec, const std::string& text, int maxWidth, float fontSize = 1.0f,
                                        float box = 0.0f)
    {
        // text_ outlives the call, so tests can read its words, lines and scale afterwards, and a
        // new layout has to replace what the one before left. A maxWidth of 0 sets no limit, and a
        // box of 0 means no box.
        text_.setStyle(spec, maxWidth, fontSize, nullptr);
        std::vector<StillFramePiece> pieces;
        EXPECT_TRUE(text_.setText(pieces, text, height, width, box));
        return pieces;
    }

    testsupport::TempDir dir;
    // Members are built in the order declared and destroyed in reverse, so this order matters:
    // root needs dir, fonts needs packages, clocks and progress, and text_ needs fonts and
    // textures.
    testsupport::DataRoot root{dir};
    std::unique_ptr<PathTable> paths = std::make_unique<PathTable>();
    FilePackageSystem packages{*paths};
    bool packagesReady = false;
    ClockSet clocks;
    testsupport::RecordingProgress progress;
    FontData fonts{ResourceServices{packages, clocks, progress}};
    TextureManager textures;
    TextLayout text_{fonts, textures};
    float height = 0.0f;
    float width = 0.0f;
};

struct WordCase {
    const char* what;
    std::string text;
    std::vector<std::pair<int, uint32_t>> words;  // length and flags of each word
    std::vector<std::string> firstChars;
};

} // namespace

TEST_F(Fonts, WrittenFontLoadsWithItsMetricsGlyphsAndRanges)
{
    ASSERT_TRUE(packagesReady);
    Q7FontHandler* font = fonts.find("arial");
    ASSERT_TRUE(font);
    EXPECT_EQ(font->extra, 7u);
    EXPECT_EQ(font->cellWidth, 1.0f);
    EXPECT_EQ(font->lineHeight, 2.0f);
    EXPECT_EQ(font->lineGap, 0.5f);
    EXPECT_EQ(font->glyphCount(), 4);
    EXPECT_EQ(font->rangeCount(), 3);
    EXPECT_EQ(font->glyph(3).extent, 3.5f);
    EXPECT_EQ(font->glyphFor('b'), 2);
    EXPECT_EQ(font->glyphFor(' '), 0);
    EXPECT_EQ(font->glyphFor('z'), 0);
    EXPECT_EQ(font->glyphFor(0x0430), 0);
    // A range that points past the glyphs gives the first glyph.
    EXPECT_EQ(font->glyphFor(205), 0);
    // A second lookup gives the same object, so fonts can be compared by pointer, as the style
    // test does.
    EXPECT_EQ(fonts.find("arial"), font);
}

TEST_F(Fonts, BrokenFontsAreRefusedWithTheRepositoryMessages)
{
    ASSERT_TRUE(packagesReady);
    // An entry that is found but cannot be read is reported by its header. A name with no entry
    // gets the longer message, with the file that was sought.
    struct Case {
        const char* name;
        std::string message;
    } cases[] = {
        {"magic", "Fail read font data [magic] header"},
        {"short", "Fail read font data [short] header"},
        {"empty", "Fail read font data [empty] header"},
        {"ranges", "Fail read font data [ranges] header"},
        {"missing", "Fail while create font data [missing]: Resource file [missing.font4] not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogWatch log;
        EXPECT_EQ(fonts.find(c.name), nullptr);
        EXPECT_TRUE(log.saw(c.message)) << testing::PrintToString(log.texts());
        // A refused font is not tried again.
        LogWatch again;
        EXPECT_EQ(fonts.find(c.name), nullptr);
        EXPECT_TRUE(again.texts().empty());
    }
}

TEST_F(Fonts, StyleNamesTheFontAndTheAlignment)
{
    ASSERT_TRUE(packagesReady);
    // The spec is a font name and, after a dot, an alignment, read without regard to case. No dot
    // means left, while a dot with nothing or an unknown word after it gives none. The unknown
    // word is logged as an error, but the font is still set.
    struct Case {
        const char* spec;
        int align;
        const char* error;
    } cases[] = {
        {"arial", TEXT_ALIGN_LEFT, nullptr},
        {"arial.center", TEXT_ALIGN_CENTER, nullptr},
        {"ARIAL.Right", TEXT_ALIGN_RIGHT, nullptr},
        {"arial.align", TEXT_ALIGN_ALIGN, nullptr},
        {"arial.", TEXT_ALIGN_NONE, nullptr},
        {"arial.middle", TEXT_ALIGN_NONE, "Invalid TEXT_ALIGN map name [middle]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        LogWatch log;
        TextureHandlerRef image;
        text_.setStyle(c.spec, 300, 12.0f, &image);
        EXPECT_EQ(text_.align, c.align);
        EXPECT_EQ(text_.font, fonts.find("arial"));
        EXPECT_TRUE(text_.styled);
        EXPECT_EQ(text_.maxWidth, 300);
        EXPECT_EQ(text_.fontSize, 12.0f);
        EXPECT_STREQ(image.name(), "arial");
        EXPECT_NE(image.currentHandler(), nullptr);
        if (c.error) {
            EXPECT_TRUE(log.saw(c.error));
            EXPECT_TRUE(log.asError(c.error));
        }
        image.release(textures, false);
    }
}

TEST_F(Fonts, StyleWithoutAFontReportsItAndTextIsRefused)
{
    ASSERT_TRUE(packagesReady);
    LogWatch log;
    TextureHandlerRef image;
    image.set("kept", 0, 0, 0);
    text_.setStyle("nofont.left", 0, 1.0f, &image);
    EXPECT_EQ(text_.font, nullptr);
    EXPECT_TRUE(log.saw("Can`t find font [nofont]"));
    EXPECT_STREQ(image.name(), "kept");

    // No spec: the console font, and the image is left alone.
    text_.setStyle(nullptr, 0, 1.0f, &image);
    EXPECT_TRUE(log.saw("Fail while create font data [console]: Resource file [console.font4] not found"));
    EXPECT_STREQ(image.name(), "kept");

    std::vector<StillFramePiece> pieces(3);
    // The failed styles left the font null, so there is nothing to measure the text with and the
    // call returns false.
    EXPECT_FALSE(text_.setText(pieces, "abc", height, width, 0.0f));
    EXPECT_TRUE(log.saw("Font not initialized. Cannot setup text"));
}

TEST_F(Fonts, WordsSplitAtSpacesTabsAndLineBreaks)
{
    ASSERT_TRUE(packagesReady);
    const uint32_t LB = TextWord::LineBreak;
    // A word takes in one space after it and the other spaces are dropped, so "ab   c " gives
    // lengths 3 and 2. A line break is a word of its own, and a tab becomes a word of eight
    // blanks. The escapes followed by a space act the same and use up that space; without it,
    // "a\tb" written with a backslash stays one word of four characters.
    const WordCase cases[] = {
        {"only spaces", "   ", {{1, 0}}, {" "}},
        {"two words", "a b", {{2, 0}, {1, 0}}, {"a", "b"}},
        {"spaces between", "ab   c ", {{3, 0}, {2, 0}}, {"a", "c"}},
        {"newline", "a\nb", {{1, 0}, {1, LB}, {1, 0}}, {"a", "\n", "b"}},
        {"newline escape", "a\\n b", {{1, 0}, {1, LB}, {1, 0}}, {"a", "\\", "b"}},
        {"newline after a space", "a \nb", {{2, 0}, {1, LB}, {1, 0}}, {"a", "\n", "b"}},
        {"tab", "a\tb", {{1, 0}, {8, 0}, {1, 0}}, {"a", " ", "b"}},
        {"tab escape", "a\\t b", {{1, 0}, {8, 0}, {1, 0}}, {"a", " ", "b"}},
        {"backslash alone", "a\\tb", {{4, 0}}, {"a"}},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.what);
        layout("arial", c.text, 0);
        ASSERT_EQ(text_.words.size(), c.words.size());
        for (std::size_t i = 0; i < c.words.size(); ++i) {
            EXPECT_EQ(text_.words[i].length, c.words[i].first) << i;
            EXPECT_EQ(text_.words[i].flags, c.words[i].second) << i;
            EXPECT_EQ(text_.words[i].code(0), static_cast<uint32_t>(c.firstChars[i][0])) << i;
        }
    }
}

TEST_F(Fonts, WideWordsSplitAtSpacesOnly)
{
    ASSERT_TRUE(packagesReady);
    text_.setStyle("arial", 0, 1.0f, nullptr);
    std::vector<StillFramePiece> pieces;
    ASSERT_TRUE(text_.setWideText(pieces, u"ab  c\nd", height, width, 0.0f));
    // The newline does not break here: it stays inside the second word, so "c\nd" has length 3.
    // Each character of a word has its piece, 3 + 3 = 6.
    ASSERT_EQ(text_.words.size(), 2u);
    EXPECT_EQ(text_.words[0].length, 3);
    EXPECT_EQ(text_.words[0].flags, TextWord::Wide);
    EXPECT_EQ(text_.words[1].length, 3);
    EXPECT_EQ(pieces.size(), 6u);

    ASSERT_TRUE(text_.setWideText(pieces, u"   ", height, width, 0.0f));
    ASSERT_EQ(text_.words.size(), 1u);
    EXPECT_EQ(text_.words[0].code(0), static_cast<uint32_t>(' '));
}

TEST_F(Fonts, TwoShortWordsFillOneLineOfTheNaturalWidth)
{
    ASSERT_TRUE(packagesReady);
    const auto pieces = layout("arial", "a b", 0);
    ASSERT_EQ(text_.lines.size(), 1u);
    EXPECT_EQ(text_.lines[0].wordCount, 2);
    // Line widths are fractions of the layout width, so a full line is 1. The scale is 1 / 4, and
    // the height is one line of 2 plus its gap of 0.5.
    EXPECT_FLOAT_EQ(text_.lines[0].width, 1.0f);
    // "a " advances 3, the last "b" counts its extent 1.
    EXPECT_FLOAT_EQ(width, 4.0f);
    EXPECT_FLOAT_EQ(text_.scale, 0.25f);
    EXPECT_FLOAT_EQ(height, 2.5f);
    EXPECT_EQ(pieces.size(), 3u);
}

TEST_F(Fonts, EveryRunFitsTheWidthItsWidestRunSets)
{
    ASSERT_TRUE(packagesReady);
    // Random texts of one to three runs between line breaks, each of one to six
    // words: without a maximum width the widest run sets the width exactly, so
    // every run stays on one line.
    std::mt19937 random(4221);
    const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int sample = 0; sample < 300; ++sample) {
        std::string text;
        std::vector<int> wordsPerRun(static_cast<std::size_t>(pick(1, 3)));
        for (std::size_t run = 0; run < wordsPerRun.size(); ++run) {
            if (run > 0)
                text += '\n';
            wordsPerRun[run] = pick(1, 6);
            for (int word = 0; word < wordsPerRun[run]; ++word) {
                if (word > 0)
                    text += ' ';
                for (int letter = pick(1, 8); letter > 0; --letter)
                    text += static_cast<char>('a' + pick(0, 25));
            }
        }
        SCOPED_TRACE(text);
        layout("uneven", text, 0);
        // The width set by measuring a run must not round to less than the sum made while breaking
        // lines. Otherwise the last word of the widest run could fall onto a line of its own, and
        // the count would be one too high.
        ASSERT_EQ(text_.lines.size(), wordsPerRun.size());
        float widest = 0.0f;
        for (std::size_t run = 0; run < wordsPerRun.size(); ++run) {
            // Lines after the first also count their line-break word.
            EXPECT_EQ(text_.lines[run].wordCount, wordsPerRun[run] + (run > 0 ? 1 : 0)) << run;
            widest = std::max(widest, text_.lines[run].width);
        }
        EXPECT_FLOAT_EQ(widest, 1.0f);
    }
}

TEST_F(Fonts, LinesBreakWithinTheWidthAndLongWordsStayWhole)
{
    ASSERT_TRUE(packagesReady);
    struct Case {
        const char* what;
        std::string text;
        int maxWidth;
        // In the first case "a a " takes 6 and a further 1.5 does not fit, so the line breaks. Its
        // last word loses the space but still counts the advance 2, not the extent 1.5: (3 + 2) /
        // 6. The last line ends on the extent, 1.5 / 6 = 0.25.
        std::vector<std::pair<int, float>> lines;  // word count and width
        // A first word that is too long keeps its space: "cccc " has length 5 and is 4 * 4 + 1 =
        // 17 wide, or 4.25 times a width of 4. A later one has length 4 and ends on its extent, 12
        // + 3.5 = 15.5, or, where a space was dropped, on its advance, 16. An empty line follows
        // it.
        std::vector<int> lengths;
    } cases[] = {
        {"break drops the space", "a a a", 6, {{2, 5.0f / 6}, {1, 0.25f}}, {2, 1, 1}},
        {"first long word alone", "ccc a", 4, {{1, 3.25f}, {1, 0.375f}}, {4, 1}},
        {"long word keeps its last letter", "cccc cccc", 4, {{1, 4.25f}, {1, 15.5f / 4}, {0, 0.0f}}, {5, 4}},
        {"long word drops its trailing space", "cccc cccc ", 4, {{1, 4.25f}, {1, 4.0f}, {0, 0.0f}},
         {5, 4}},
        {"line break word starts a line", "a\nb", 0, {{1, 1.5f / 1.5f}, {2, 1.0f / 1.5f}}, {1, 1, 1}},
        {"width limited to 1024", "a", 5000, {{1, 1.5f / 1024}}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto pieces = layout("arial", c.text, c.maxWidth);
        ASSERT_EQ(text_.lines.size(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(text_.lines[i].wordCount, c.lines[i].first) << i;
            EXPECT_FLOAT_EQ(text_.lines[i].width, c.lines[i].second) << i;
        }
        ASSERT_EQ(text_.words.size(), c.lengths.size());
        for (std::size_t i = 0; i < c.lengths.size(); ++i)
            EXPECT_EQ(text_.words[i].length, c.lengths[i]) << i;
    }
}

TEST_F(Fonts, KeptLetterOfALongWordIsDrawn)
{
    ASSERT_TRUE(packagesReady);
    const auto pieces = layout("arial", "cccc cccc", 4);
    ASSERT_EQ(pieces.size(), 9u);
    // The second word's last 'c' has its texture cell.
    EXPECT_FLOAT_EQ(pieces[8].texLeft, 0.3f);
    EXPECT_FLOAT_EQ(pieces[8].texRight, 0.4f);
}

TEST_F(Fonts, AlignmentPlacesTheLine)
{
    ASSERT_TRUE(packagesReady);
    // "a b" in a width of 8: a line 0.5 wide, scale 1/8; 'a' is offset 0.25.
    struct Case {
        const char* spec;
        // The layout runs from -0.5 to 0.5. The line takes 4 / 8 = 0.5 of it, so it starts at -0.5
        // on the left, at 0.5 - 0.5 = 0 on the right and at -0.25 in the centre. "align" gives the
        // left position, because a last line is not spread.
        float lineStart;
    } cases[] = {
        {"arial.left", -0.5f}, {"arial.", -0.5f}, {"arial.right", 0.0f}, {"arial.center", -0.25f},
        {"arial.align", -0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        const auto pieces = layout(c.spec, "a b", 8);
        ASSERT_EQ(pieces.size(), 3u);
        EXPECT_FLOAT_EQ(pieces[0].left, c.lineStart + 0.25f / 8);
        EXPECT_FLOAT_EQ(pieces[0].right, c.lineStart + 1.25f / 8);
        EXPECT_FLOAT_EQ(pieces[1].left, c.lineStart + 2.0f / 8);
        EXPECT_FLOAT_EQ(pieces[2].left, c.lineStart + 3.0f / 8);
        EXPECT_FLOAT_EQ(pieces[0].texLeft, 0.1f);
        EXPECT_FLOAT_EQ(pieces[2].texLeft, 0.2f);
    }
}

TEST_F(Fonts, SpreadLinesGetGapsOnlyWhenWideAndNotLast)
{
    ASSERT_TRUE(packagesReady);
    // "ab " twice fills 11/13 after the break, the last "a" goes to a line of its own.
    auto pieces = layout("arial.align", "ab ab a", 13);
    ASSERT_EQ(text_.lines.size(), 2u);
    EXPECT_FLOAT_EQ(text_.lines[0].width, 11.0f / 13);
    // pieces[3] opens the second word, and the last "a" is pieces[6]: the space dropped at the
    // break keeps its place in the list.
    EXPECT_FLOAT_EQ(pieces[3].left, -0.5f + (6.0f + 2.0f + 0.25f) / 13);
    // The last line is not spread.
    EXPECT_FLOAT_EQ(pieces[6].left, -0.5f + 0.25f / 13);

    // A first line no wider than 0.75 is not spread either.
    pieces = layout("arial.align", "ab ab a", 16);
    ASSERT_EQ(text_.lines.size(), 1u);
    // 5 / 8 = 0.625 is below the limit, so the second word stays at its natural 3 although 3 units
    // are free.
    pieces = layout("arial.align", "a a a a", 8);
    ASSERT_EQ(text_.lines.size(), 2u);
    EXPECT_FLOAT_EQ(text_.lines[0].width, 5.0f / 8);
    EXPECT_FLOAT_EQ(pieces[2].left, -0.5f + (3.0f + 0.25f) / 8);
}

TEST_F(Fonts, VerticalOffsetFollowsTheBox)
{
    ASSERT_TRUE(packagesReady);
    struct Case {
        const char* what;
        std::string text;
        float box;
        // Tops are in units of the text height, 2.5 for one line. In a box of 5 the spare 2.5 is
        // halved, moving the top down from -0.5 by 1.25 / 2.5 to 0. In the two cases where the
        // text is twice as tall as its box, the top moves up by one line: by 2.5 / 2.5 to -1.5,
        // and by 2.5 / 5 to -1.
        float top;  // of the first line
        float lineTwoTop;
    } cases[] = {
        {"no box", "a", 0.0f, -0.5f, 0.0f},
        {"box twice the text", "a", 5.0f, 0.0f, 0.0f},
        {"text twice the box", "a", 1.25f, -1.5f, 0.0f},
        {"two lines taller than the box", "a\na", 2.5f, -1.0f, -0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto pieces = layout("arial", c.text, 0, 1.0f, c.box);
        EXPECT_FLOAT_EQ(pieces[0].top, c.top);
        // Each quad is lineHeight / text height tall.
        EXPECT_FLOAT_EQ(pieces[0].bottom - pieces[0].top, 2.0f / height);
        if (text_.lines.size() == 2) {
            EXPECT_FLOAT_EQ(height, 5.0f);
            EXPECT_FLOAT_EQ(pieces.back().top, c.lineTwoTop);
            // Line-break words leave their piece zero.
            EXPECT_EQ(pieces[1].right, 0.0f);
        }
    }
}

TEST_F(Fonts, UnmappedCharactersDrawTheFirstGlyph)
{
    ASSERT_TRUE(packagesReady);
    const auto pieces = layout("arial", "z\xC8", 0);
    // The two characters reach glyph 0 in different ways: 'z' is in no range, while 0xC8 is 200,
    // whose range points to glyph 50, past the end.
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(text_.words[0].glyphs[0].glyph, 0);
    EXPECT_EQ(text_.words[0].glyphs[1].glyph, 0);
    EXPECT_FLOAT_EQ(pieces[1].texRight, 0.1f);

    // Only spaces: one blank word and its one piece.
    const auto blank = layout("arial", "    ", 0);
    ASSERT_EQ(blank.size(), 1u);
    EXPECT_FLOAT_EQ(blank[0].texRight, 0.1f);
}
