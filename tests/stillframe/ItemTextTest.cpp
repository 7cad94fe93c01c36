// Text of still-frame items laid out in a packaged font, the white picture of
// an item whose font is missing, and text styles from the global variables.

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "render/QuadBatch.h"
#include "render/textures/DXTextureHandler.h"
#include "tests/stillframe/TextFixture.h"
#include "tests/support/LogWatch.h"

using packwriter::VariableNode;
using sftest::TextTest;
using testsupport::LogWatch;

namespace {

// style.text.title: sub-styles big, big#red, plain and same; style.text.bad: x.
VariableNode styleTree()
{
    // Each array under a style is a column and its keys are rows: the key that holds a sub-style's
    // name in "name" picks its values from the other columns. "big#red" sits under key 2, so it
    // takes hex ffff0000 and shex ff00ff00, while its size is an Empty leaf.
    VariableNode root("root");
    VariableNode& text = root.array("style").array("text");
    VariableNode& title = text.array("title");
    title.array("name").text("1", "big").text("2", "big#red").text("3", "plain").text("4", "same");
    title.array("size")
        .number("1", 2.0f)
        .leaf("2", VariableNode::Empty)
        .leaf("3", VariableNode::Empty)
        .number("4", 1.0f);
    title.array("font").text("1", "serif").text("2", "").text("3", "").text("4", "arial");
    title.array("hex").text("1", "").text("2", "ffff0000");
    // Only row 3, plain, gives its channels as numbers. Rows 1 and 2 are Empty, which leaves the
    // colour of big#red to its hex text.
    title.array("r").leaf("1", VariableNode::Empty).leaf("2", VariableNode::Empty).number("3", 1.0f);
    title.array("g").leaf("1", VariableNode::Empty).leaf("2", VariableNode::Empty).number("3", 1.0f);
    title.array("b").leaf("1", VariableNode::Empty).leaf("2", VariableNode::Empty).number("3", 1.0f);
    title.array("a").leaf("1", VariableNode::Empty).leaf("2", VariableNode::Empty).number("3", 0.25f);
    // The shadow columns stop after row 1. Sub-styles without a row here, such as plain and same,
    // are still applied with success.
    title.array("shadow").number("1", 0.75f);
    title.array("shex").text("1", "").text("2", "ff00ff00");
    title.array("sx").number("1", 3.0f);
    title.array("sy").number("1", 4.0f);
    title.array("sw").number("1", 5.0f);
    title.array("sh").number("1", 6.0f);
    // One broken field a row, so each failure shows alone: x has a colour text that is not
    // hexadecimal, y has such a shadow colour, and z names a particle that can't be created.
    VariableNode& bad = text.array("bad");
    bad.array("name").text("1", "x").text("2", "y").text("3", "z");
    bad.array("particle").text("1", "").text("2", "").text("3", "nothing");
    bad.array("hex").text("1", "zz").text("2", "");
    bad.array("shex").text("1", "").text("2", "nothex");
    // Wide text for scripts, which reach it as menu.title; its three characters give three layout
    // entries.
    root.array("menu").wide("title", u"abc");
    return root;
}

class ItemText : public TextTest {
protected:
    // The style tree goes in at the start, so setStyle and the scripts' globals:get find it in
    // each test.
    void SetUp() override { start(styleTree()); }

    // An item of the given name showing "abc" in arial.
    StillFrameScriptDataItem* label(const char* name = "label")
    {
        // The default name matters to the callers: the log messages they expect carry [label].
        // Size 1 and arial are also the values that title.same repeats.
        StillFrameScriptDataItem* item = data().create(name);
        EXPECT_TRUE(item->text.set("arial", nullptr, "abc", 1.0f));
        return item;
    }
};

} // namespace

TEST_F(ItemText, TextLaysOutInItsFontWhichBecomesThePicture)
{
    StillFrameScriptDataItem* item = data().create("label");
    item->text.setAutomaticWidth(true);
    // A width the text would not have by itself: if the layout left the width alone, the
    // comparison with laidOutWidth below would fail.
    item->rect.width = 500.0f;
    ASSERT_TRUE(item->text.set("arial", nullptr, "abc", 1.0f));
    // The layout makes one entry a character.
    EXPECT_EQ(item->text.entries.size(), 3u);
    EXPECT_TRUE(item->text.hasText());
    EXPECT_EQ(picture(*item), "arial");
    // Asserted rather than expected because the next line goes through the pointer.
    ASSERT_NE(item->image.texture.currentHandler(), nullptr);
    EXPECT_TRUE(item->image.texture.currentHandler()->hasTexture());
    // The width follows the laid-out text.
    EXPECT_GT(item->text.laidOutWidth, 0.0f);
    EXPECT_FLOAT_EQ(item->rect.width, item->text.laidOutWidth);
    // As tall as its one line: line height 2 at size 1.
    EXPECT_FLOAT_EQ(item->rect.height, 2.0f);
}

TEST_F(ItemText, SizeZeroAndAnEmptyFontKeepThePreviousOnes)
{
    StillFrameScriptDataItem* item = data().create("label");
    ASSERT_TRUE(item->text.set("serif", nullptr, "abc", 2.0f));
    // Only the font and the size are kept. The text itself is replaced, so the entries drop from
    // three to two.
    ASSERT_TRUE(item->text.set("", nullptr, "ab", 0.0f));
    EXPECT_FLOAT_EQ(item->text.size, 2.0f);
    EXPECT_STREQ(item->text.fontName(), "serif");
    EXPECT_EQ(item->text.entries.size(), 2u);
    // A null font and a negative size count as left out too, just like "" and 0.
    ASSERT_TRUE(item->text.set(nullptr, nullptr, "c", -1.0f));
    EXPECT_FLOAT_EQ(item->text.size, 2.0f);
    EXPECT_STREQ(item->text.fontName(), "serif");
}

TEST_F(ItemText, AMissingFontShowsAPlainWhitePicture)
{
    StillFrameScriptDataItem* item = data().create("label");
    // Set beforehand so that the check below proves the white picture clears both flags.
    item->image.flags |= StillFrameItemImage::Video | StillFrameItemImage::Animated;
    LogWatch log;
    // A missing font is no failure for the caller: set still returns true, and the log line, the
    // white picture and the empty entries are what tell it apart.
    EXPECT_TRUE(item->text.set("nofont", nullptr, "abc", 1.0f));
    EXPECT_TRUE(log.saw("Can`t find font [nofont]"));
    EXPECT_EQ(picture(*item), "procwhitemap");
    ASSERT_NE(item->image.texture.currentHandler(), nullptr);
    EXPECT_TRUE(item->image.texture.currentHandler()->hasTexture());
    EXPECT_EQ(item->image.flags & (StillFrameItemImage::Video | StillFrameItemImage::Animated), 0u);
    EXPECT_TRUE(item->text.entries.empty());
}

TEST_F(ItemText, MissingTextsAndVariablesAreRefused)
{
    StillFrameScriptDataItem* item = label();
    LogWatch log;
    EXPECT_FALSE(item->text.set("arial", nullptr, nullptr, 1.0f));
    EXPECT_TRUE(log.saw("Stillframe [label] can't be set by NULL text ptr"));
    // The item had "abc" from label(), so a refused null text also drops the text that was there.
    EXPECT_FALSE(item->text.hasText());
    EXPECT_FALSE(item->text.setFromVariable(nullptr, 1.0f, "arial"));
    EXPECT_TRUE(log.saw("Stillframe: Can't set wchar text to NULL ptr for stillframe [label]"));
}

TEST_F(ItemText, ScriptsSetTextFromStringsAndVariables)
{
    run("label = stillframe:create('label')");
    // Scripts pass text, size, font, while the C++ call takes the font first and the size last.
    EXPECT_EQ(eval("label:setText('ab', 2, 'serif')"), "true");
    StillFrameScriptDataItem* item = data().find("label");
    EXPECT_EQ(item->text.entries.size(), 2u);
    EXPECT_FLOAT_EQ(item->text.size, 2.0f);
    // The same script method takes a variable in place of a string; the three characters of
    // menu.title replace the two of 'ab'.
    EXPECT_EQ(eval("label:setText(globals:get('menu.title'), 1, 'arial')"), "true");
    EXPECT_EQ(item->text.entries.size(), 3u);
    // With size and font left out the item keeps its own, here arial from the call before.
    EXPECT_EQ(eval("label:setText('c')"), "true");
    EXPECT_EQ(item->text.entries.size(), 1u);
    EXPECT_STREQ(item->text.fontName(), "arial");
    EXPECT_EQ(eval("label:setText(globals:get('menu.title'))"), "true");
    EXPECT_EQ(item->text.entries.size(), 3u);
    run("label.auto = true");
    EXPECT_TRUE(item->text.automaticWidth());
}

TEST_F(ItemText, BadStyleNamesAndMissingStylesAreReported)
{
    StillFrameScriptDataItem* item = label();
    struct Case {
        const char* name;
        std::vector<std::string> messages;
    };
    // An empty message list means that the style must be applied with success, so the expected
    // result of setStyle is worked out from the list and not stored separately.
    const Case cases[] = {
        {"nodot", {"Stillframe: invalid style name [nodot] for stillframe [label]"}},
        {".big", {"Stillframe: invalid style name [.big] for stillframe [label]"}},
        {"title.none", {"Stillframe: Can't find sub-style [title.none] for stillframe [label]"}},
        {"missing.big",
         {"Variable path [style.text.missing] is invalid",
          "Stillframe: Can't find style [missing.big] for stillframe [label]"}},
        {"bad.x", {"Fail execute string func [color.setRGBText] for stillframe [label]"}},
        {"bad.y", {"Fail execute string func [this->shadow.color.setRGBText] for stillframe [label]"}},
        // Text items take no particle from a style.
        {"bad.z", {}},
    };
    for (const Case& c : cases) {
        // A new watch for each case, so that a message of an earlier case can't stand in for this
        // one.
        LogWatch log;
        EXPECT_EQ(item->setStyle(c.name), c.messages.empty()) << c.name;
        for (const std::string& message : c.messages)
            EXPECT_TRUE(log.saw(message)) << c.name << ": " << message;
        // The name is stored even when the style is malformed or not found. Relative names build
        // on this stored name, so a failed call still changes what a later "#..." refers to.
        EXPECT_STREQ(item->styleName, c.name);
    }
}

TEST_F(ItemText, AStyleSetsSizeFontColourAndShadow)
{
    StillFrameScriptDataItem* item = label();
    // The item goes from arial at size 1 to serif at size 2, and its three characters stay laid
    // out.
    ASSERT_TRUE(item->setStyle("title.big"));
    EXPECT_STREQ(item->styleName, "title.big");
    EXPECT_FLOAT_EQ(item->text.size, 2.0f);
    EXPECT_STREQ(item->text.fontName(), "serif");
    EXPECT_EQ(item->text.entries.size(), 3u);
    EXPECT_FLOAT_EQ(item->shadowColour.a, 0.75f);
    // The columns sx, sy, sw and sh fill the four offsets in that order.
    EXPECT_FLOAT_EQ(item->shadowOffset[0], 3.0f);
    EXPECT_FLOAT_EQ(item->shadowOffset[1], 4.0f);
    EXPECT_FLOAT_EQ(item->shadowOffset[2], 5.0f);
    EXPECT_FLOAT_EQ(item->shadowOffset[3], 6.0f);
    // Channels are halved: 1 is full intensity.
    ASSERT_TRUE(item->setStyle("title.plain"));
    EXPECT_FLOAT_EQ(item->colour.r, 0.5f);
    EXPECT_FLOAT_EQ(item->colour.g, 0.5f);
    EXPECT_FLOAT_EQ(item->colour.b, 0.5f);
    // Alpha is not halved: the 0.25 of the table arrives as it is.
    EXPECT_FLOAT_EQ(item->colour.a, 0.25f);
}

TEST_F(ItemText, RelativeNamesApplyVariantsSilently)
{
    StillFrameScriptDataItem* item = label();
    LogWatch log;
    // Without a current style a relative name does nothing.
    EXPECT_FALSE(item->setStyle("#red"));
    EXPECT_STREQ(item->styleName, "");
    ASSERT_TRUE(item->setStyle("title.big"));
    // The variant is joined to the current name, giving title.big#red, which is looked up as a
    // sub-style of title. Its hex ffff0000 is alpha, red, green, blue: red ff becomes 0.5 and
    // green 00 stays 0.
    ASSERT_TRUE(item->setStyle("#red"));
    EXPECT_STREQ(item->styleName, "title.big#red");
    EXPECT_FLOAT_EQ(item->colour.r, 0.5f);
    EXPECT_FLOAT_EQ(item->colour.g, 0.0f);
    // The shadow's colour text brings its own alpha.
    EXPECT_FLOAT_EQ(item->shadowColour.g, 0.5f);
    EXPECT_FLOAT_EQ(item->shadowColour.a, 1.0f);
    // A new variant replaces the old one instead of being added to it, so the name is
    // title.big#blue and not title.big#red#blue. It is kept although no such row exists.
    EXPECT_FALSE(item->setStyle("#blue"));
    EXPECT_STREQ(item->styleName, "title.big#blue");
    // A bare "#" takes the variant off and applies the base style again.
    EXPECT_TRUE(item->setStyle("#"));
    EXPECT_STREQ(item->styleName, "title.big");
    // A variant of a group that does not exist is silent as well.
    EXPECT_FALSE(item->setStyle("missing.big"));
    // Counted after the plain name missing.big, which does log its failure; from here on the
    // relative name must add no line.
    const std::size_t before = log.texts().size();
    EXPECT_FALSE(item->setStyle("#x"));
    EXPECT_STREQ(item->styleName, "missing.big#x");
    EXPECT_EQ(log.texts().size(), before);
    EXPECT_FALSE(log.saw("Can't find sub-style [title.big#blue]"));
    // Null clears the style and counts as success.
    EXPECT_TRUE(item->setStyle(nullptr));
    EXPECT_STREQ(item->styleName, "");
}

TEST_F(ItemText, TheCurrentFontAndSizeDoNotLayTheTextOutAgain)
{
    StillFrameScriptDataItem* item = label();
    // A marker the layout would replace.
    item->text.entries.resize(7);
    // Row 4 repeats arial and size 1, which the item already has, so the seven marker entries
    // survive. title.big differs in both and brings back the three entries of "abc".
    ASSERT_TRUE(item->setStyle("title.same"));
    EXPECT_EQ(item->text.entries.size(), 7u);
    ASSERT_TRUE(item->setStyle("title.big"));
    EXPECT_EQ(item->text.entries.size(), 3u);
}

TEST_F(ItemText, AnItemWithoutTextIgnoresTheTextFieldsAndTakesTheParticle)
{
    StillFrameScriptDataItem* item = data().create("plain");
    // The call succeeds although the item takes nothing from the text fields: plain's alpha of
    // 0.25 would show in the next check, where the item still has 1.
    ASSERT_TRUE(item->setStyle("title.plain"));
    EXPECT_FLOAT_EQ(item->colour.a, 1.0f);
    EXPECT_FLOAT_EQ(item->text.size, 1.0f);
    EXPECT_FALSE(item->text.hasText());
    LogWatch log;
    // The same style succeeds on an item with text, which skips the particle. Here the particle is
    // tried, and both the particle layer and setStyle report the failure.
    EXPECT_FALSE(item->setStyle("bad.z"));
    EXPECT_TRUE(log.saw("SF[plain]->setParticle: Can't create particle [nothing]"));
    EXPECT_TRUE(log.saw("Fail execute string func [this->particle.setParticle] for stillframe [plain]"));
}

TEST_F(ItemText, LongStyleNamesAreCut)
{
    StillFrameScriptDataItem* item = label();
    const std::string name = "title." + std::string(200, 's');
    EXPECT_FALSE(item->setStyle(name.c_str()));
    // 127 characters remain of 206: "title." and 121 of the 200 letters.
    EXPECT_EQ(std::string(item->styleName), name.substr(0, 127));
    run("label = stillframe:get('label')");
    EXPECT_EQ(eval("label:setStyle('title.big')"), "true");
    EXPECT_FLOAT_EQ(item->text.size, 2.0f);
}

namespace {

// The top and bottom screen rows of every glyph quad in the quad batch's ring;
// quads of no height (the records of line breaks) are left out.
std::vector<std::pair<float, float>> itemTextGlyphRows(QuadBatch& batch)
{
    std::vector<std::pair<float, float>> rows;
    // Without a buffer the result is empty, so the caller's count check fails instead of a null
    // pointer being used.
    if (!batch.stream.buffer)
        return rows;
    void* bytes = nullptr;
    EXPECT_EQ(batch.stream.buffer->lock(0, 0, bytes, 0), platform::gfx::Result::Ok);
    // Sized by the vertices in use, so the copy takes nothing from the rest of the buffer. The
    // rows are worked out from this copy after the unlock.
    std::vector<BatchVertex> v(static_cast<std::size_t>(batch.used));
    std::memcpy(v.data(), bytes, v.size() * sizeof(BatchVertex));
    batch.stream.buffer->unlock();
    // Six vertices make a quad. Taking the smallest and largest y of all six makes the order of
    // the corners irrelevant.
    for (std::size_t i = 0; i + 6 <= v.size(); i += 6) {
        float top = v[i].position[1];
        float bottom = top;
        for (std::size_t k = i; k < i + 6; ++k) {
            top = std::min(top, v[k].position[1]);
            bottom = std::max(bottom, v[k].position[1]);
        }
        // The line break in "a\nb" has a record without height; dropping it leaves one row pair
        // for each visible glyph.
        if (bottom > top)
            rows.emplace_back(top, bottom);
    }
    return rows;
}

} // namespace

// The item takes the height of its laid-out lines (line height 2 times the
// size per line) and keeps the text height it was given, which places the
// glyphs: the item at y 100 draws them over these rows.
TEST_F(ItemText, TheItemBecomesAsTallAsItsLinesWhichItsTextHeightPlaces)
{
    struct Case {
        const char* text;
        float size;
        float textHeight;
        float height;
        std::vector<std::pair<float, float>> rows;
    };
    // The height is lines * 2 * size. In the third case that is 1 * 2 * 2 = 4, and 4 * (1 - 4 / 8)
    // = 2 moves the glyphs to 102. In the fourth it is 2 * 2 * 2 = 8, and 8 * (8 / 4 - 1) / 2 = 4
    // moves the first line up to 96.
    const Case cases[] = {
        // As tall as the text height: the glyphs fill the item.
        {"ab", 4.0f, 8.0f, 8.0f, {{100, 108}, {100, 108}}},
        // No text height: the glyphs fill the item.
        {"ab", 4.0f, 0.0f, 8.0f, {{100, 108}, {100, 108}}},
        // Half the text height: moved down by 1 - 4 / 8 of the item's height.
        {"ab", 2.0f, 8.0f, 4.0f, {{102, 106}, {102, 106}}},
        // Two lines twice the text height: moved up by (8 / 4 - 1) / 2 of it.
        {"a\nb", 2.0f, 4.0f, 8.0f, {{96, 100}, {100, 104}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + std::string(" size ") + std::to_string(c.size) + " text height " +
                     std::to_string(c.textHeight));
        // Items of earlier cases would be drawn as well and add their glyphs to the rows.
        data().releaseAll();
        StillFrameScriptDataItem* item = data().create("label");
        ASSERT_NE(item, nullptr);
        item->rect.x = 10.0f;
        item->rect.y = 100.0f;
        item->rect.width = 60.0f;
        item->textHeight = c.textHeight;
        ASSERT_TRUE(item->text.set("arial", nullptr, c.text, c.size));
        EXPECT_FLOAT_EQ(item->rect.height, c.height);
        EXPECT_FLOAT_EQ(item->textHeight, c.textHeight);

        // Emptied before drawing, so the rows read back are those of this one render call.
        gfx.render.quadBatch().release();
        ASSERT_TRUE(data().render(false));
        const std::vector<std::pair<float, float>> rows = itemTextGlyphRows(gfx.render.quadBatch());
        // Asserted because the loop indexes the expected rows by the count of the drawn ones.
        ASSERT_EQ(rows.size(), c.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_NEAR(rows[i].first, c.rows[i].first, 1e-3f) << i;
            EXPECT_NEAR(rows[i].second, c.rows[i].second, 1e-3f) << i;
        }
    }
}
