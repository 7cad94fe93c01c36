// A rotated still-frame item of one colour drawn by the still-frame container
// through the render core on the OpenGL device, read back from the back buffer
// before the frame is presented: the item's colour shows exactly where its hit
// test places it, the clear colour everywhere else; with a shadow and blur
// copies, each pixel shows their quads blended where each is placed; a turned
// item showing one sprite frame of four shows that frame's colour only, and a
// text's glyphs are drawn where its layout places them, turned with their item
// when it is turned.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

#include "core/ResourceEntry.h"
#include "stillframe/StillFrameData.h"
#include "tests/render/GlFixture.h"
#include "tests/stillframe/TextFixture.h"
#include "tests/support/RecordingProgress.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/FontWriter.h"

namespace {

namespace gfx = platform::gfx;
using gltest::nearColour;
using gltest::stillFramePixel;

constexpr uint32_t ItemColour = 0x30C050u;
constexpr uint32_t Background = 0x102080u;

packwriter::Bytes solidTexture()
{
    packwriter::DdsImage image{packwriter::DdsFormat::A8R8G8B8, 4, 4};
    image.levels.push_back(
        packwriter::ddsLevel(packwriter::DdsFormat::A8R8G8B8, std::vector<uint32_t>(16, 0xFF000000u | ItemColour), 4, 4));
    return packwriter::ddsFile(image);
}

// Four stripes side by side, one sprite frame each: red, green, blue, yellow.
constexpr uint32_t Stripes[4] = {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFF00u};

packwriter::Bytes stripesTexture()
{
    std::vector<uint32_t> pixels(16 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | Stripes[(i % 16) / 4];
    packwriter::DdsImage image{packwriter::DdsFormat::A8R8G8B8, 16, 4};
    image.levels.push_back(packwriter::ddsLevel(packwriter::DdsFormat::A8R8G8B8, pixels, 16, 4));
    return packwriter::ddsFile(image);
}

packwriter::Bytes whiteTexture()
{
    packwriter::DdsImage image{packwriter::DdsFormat::A8R8G8B8, 4, 4};
    image.levels.push_back(
        packwriter::ddsLevel(packwriter::DdsFormat::A8R8G8B8, std::vector<uint32_t>(16, 0xFFFFFFFFu), 4, 4));
    return packwriter::ddsFile(image);
}

class StillFrameItemGl : public gltest::GlRenderTest {
protected:
    void SetUp() override
    {
        packwriter::Package package;
        package.add(".dds", "", "solid", solidTexture(), packwriter::BlockMode::Raw);
        package.add(".dds", "", "stripes", stripesTexture(), packwriter::BlockMode::Raw);
        // The font "glyphs" over a white picture of its name: every glyph fills its cell.
        package.add(".dds", "", "glyphs", whiteTexture(), packwriter::BlockMode::Raw);
        package.add(".font4", "", "glyphs", packwriter::fontFile(sftest::smallFont()), packwriter::BlockMode::Raw);
        startGl("[pak/f#.pak]\r\n.dds >> textures\r\n.font4 >> fonts\r\n", package);
        if (IsSkipped() || HasFatalFailure())
            return;
        render->createFonts(ResourceServices{packages, clocks, progress});
        stillFrames.connect(StillFrameServices{nullptr, nullptr, render.get()});
    }

    ClockSet clocks;
    testsupport::RecordingProgress progress;
};

// A point of the item's own frame (from its centre, unrotated, in still-frame
// units) placed on the screen as the item is: about its centre moved by the
// pivot, turned by its angle (a positive angle turns x towards y).
struct ScreenPoint {
    float x, y;
};
ScreenPoint placed(const StillFrameRect& r, float localX, float localY)
{
    const float radians = r.angle * 3.14159265f / 180.0f;
    const float c = std::cos(radians), s = std::sin(radians);
    const float dx = localX - r.rx, dy = localY - r.ry;
    return {r.x + r.width * 0.5f + r.rx + dx * c - dy * s, r.y + r.height * 0.5f + r.ry + dx * s + dy * c};
}

// Whether the hit test gives the same answer all around the point, so that the
// rasteriser's edge cannot decide the pixel either way.
bool clearlyInside(const StillFrameScriptDataItem& item, float x, float y, bool& inside)
{
    constexpr int Margin = 4;
    const auto px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
    inside = item.hitTest(px, py);
    for (const int dx : {-Margin, 0, Margin}) {
        for (const int dy : {-Margin, 0, Margin}) {
            if (item.hitTest(px + dx, py + dy) != inside)
                return false;
        }
    }
    return true;
}

} // namespace

TEST_F(StillFrameItemGl, ARotatedItemIsDrawnWhereItsHitTestPlacesIt)
{
    StillFrameScriptDataItem* item = stillFrames.data().create("turned");
    ASSERT_NE(item, nullptr);
    item->rect = StillFrameRect{312.0f, 284.0f, 60.0f, -30.0f, 400.0f, 200.0f, 30.0f};
    item->image.texture.set("solid", 0, 0, 0);
    ASSERT_TRUE(item->image.allocate(render.get(), *item, true));
    ASSERT_NE(item->image.texture.currentHandler(), nullptr);

    video.frameClear.background = Background;
    ASSERT_TRUE(render->renderFrame());
    ASSERT_TRUE(stillFrames.data().render(false));
    const std::unique_ptr<gfx::Surface> frame = readBack();
    ASSERT_TRUE(frame);

    // Named points: near each turned corner inside and outside, the centre, and
    // corners of the unturned box that the turn moved off.
    const StillFrameRect& r = item->rect;
    const float w = r.width * 0.5f, h = r.height * 0.5f;
    const struct {
        const char* what;
        ScreenPoint point;
        bool inside;
    } points[] = {
        {"centre", placed(r, 0.0f, 0.0f), true},
        {"top-left corner, inside", placed(r, -w + 8.0f, -h + 8.0f), true},
        {"top-right corner, inside", placed(r, w - 8.0f, -h + 8.0f), true},
        {"bottom-left corner, inside", placed(r, -w + 8.0f, h - 8.0f), true},
        {"bottom-right corner, inside", placed(r, w - 8.0f, h - 8.0f), true},
        {"top-left corner, outside", placed(r, -w - 8.0f, -h - 8.0f), false},
        {"top-right corner, outside", placed(r, w + 8.0f, -h - 8.0f), false},
        {"bottom-left corner, outside", placed(r, -w - 8.0f, h + 8.0f), false},
        {"bottom-right corner, outside", placed(r, w + 8.0f, h + 8.0f), false},
        {"unturned top-right corner", {r.x + r.width - 6.0f, r.y + 6.0f}, false},
        {"unturned bottom-left corner", {r.x + 6.0f, r.y + r.height - 6.0f}, false},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(p.what);
        bool inside = false;
        ASSERT_TRUE(clearlyInside(*item, p.point.x, p.point.y, inside));
        ASSERT_EQ(inside, p.inside);
        EXPECT_TRUE(nearColour(stillFramePixel(*frame, p.point.x, p.point.y), inside ? ItemColour : Background));
    }

    // Over the whole screen, wherever the hit test is clear either way.
    int mismatches = 0;
    for (float y = 2.0f; y < 768.0f; y += 12.0f) {
        for (float x = 2.0f; x < 1024.0f; x += 12.0f) {
            bool inside = false;
            if (!clearlyInside(*item, x, y, inside))
                continue;
            if (!nearColour(stillFramePixel(*frame, x, y), inside ? ItemColour : Background) && ++mismatches <= 5)
                ADD_FAILURE() << "at " << x << ", " << y << (inside ? " inside: " : " outside: ") << std::hex
                              << stillFramePixel(*frame, x, y);
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(video.device().present());
}

// The same turned item with a shadow and a ring of blur: every pixel shows the
// item's quads blended in their drawing order (the shadow, the item, then each
// blur direction's shadow and item copy at a third), each quad covering what the
// item's hit test covers moved by its offset on the screen.
TEST_F(StillFrameItemGl, AShadowAndBlurCopiesAreDrawnWhereTheyBelong)
{
    StillFrameScriptDataItem* item = stillFrames.data().create("blurred");
    ASSERT_NE(item, nullptr);
    item->rect = StillFrameRect{312.0f, 284.0f, 60.0f, -30.0f, 400.0f, 200.0f, 30.0f};
    item->shadowColour = ARGBColor{0.25f, 0.25f, 0.25f, 1.0f};
    item->shadowOffset[0] = 60.0f;
    item->shadowOffset[1] = 40.0f;
    item->effect.blurRings = 1;
    item->effect.blurPower = 8.0f;
    ASSERT_TRUE(item->image.set(0, *item, "solid"));

    // The stages double an item's colour: the shadow's quarter gives half the texture.
    const uint32_t shadow = (ItemColour >> 1) & 0x7F7F7Fu;
    const float d = 2.5f * 8.0f, q = d / std::sqrt(2.0f);
    struct Quad {
        float dx, dy, alpha;
        uint32_t colour;
    };
    const std::vector<Quad> quads = {
        {60, 40, 1, shadow},  {0, 0, 1, ItemColour},
        {60 - q, 40 - q, 1.0f / 3, shadow}, {-q, -q, 1.0f / 3, ItemColour},
        {60 - d, 40, 1.0f / 3, shadow},     {-d, 0, 1.0f / 3, ItemColour},
        {60, 40 - d, 1.0f / 3, shadow},     {0, -d, 1.0f / 3, ItemColour},
    };
    // Whether every quad's cover of the point is clear, and the colour they blend to.
    const auto expected = [&](float x, float y, uint32_t& colour) {
        float rgb[3] = {static_cast<float>(Background >> 16 & 0xFF), static_cast<float>(Background >> 8 & 0xFF),
                        static_cast<float>(Background & 0xFF)};
        for (const Quad& quad : quads) {
            bool inside = false;
            if (!clearlyInside(*item, x - quad.dx, y - quad.dy, inside))
                return false;
            if (!inside)
                continue;
            for (int c = 0; c < 3; ++c) {
                const auto channel = static_cast<float>(quad.colour >> (16 - 8 * c) & 0xFF);
                rgb[c] += (channel - rgb[c]) * quad.alpha;
            }
        }
        colour = 0;
        for (const float channel : rgb)
            colour = colour << 8 | static_cast<uint32_t>(std::lround(channel));
        return true;
    };

    video.frameClear.background = Background;
    ASSERT_TRUE(render->renderFrame());
    // Blur copies are drawn where the adapter runs shaders.
    video.settingsInForce().details = 1;
    ASSERT_TRUE(stillFrames.data().render(false));
    video.settingsInForce().details = 0;
    const std::unique_ptr<gfx::Surface> frame = readBack();
    ASSERT_TRUE(frame);

    int mismatches = 0, checked = 0, blended = 0;
    for (float y = 2.0f; y < 768.0f; y += 9.0f) {
        for (float x = 2.0f; x < 1024.0f; x += 9.0f) {
            uint32_t colour = 0;
            if (!expected(x, y, colour))
                continue;
            ++checked;
            blended += colour != Background && colour != ItemColour && colour != shadow;
            if (!nearColour(stillFramePixel(*frame, x, y), colour, 4) && ++mismatches <= 5)
                ADD_FAILURE() << "at " << x << ", " << y << ": " << std::hex << stillFramePixel(*frame, x, y)
                              << " instead of " << colour;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(checked, 5000);
    EXPECT_GT(blended, 100);
    EXPECT_TRUE(video.device().present());
}

// A turned item showing sprite frame 2 of four stripes, and beside it a text
// whose glyphs (white in their font's picture, tinted by the item) are drawn
// where the layout places them in the item.
TEST_F(StillFrameItemGl, ASpriteFrameAndATextAreDrawnInPlace)
{
    StillFrameScriptDataItem* sprite = stillFrames.data().create("sprite");
    ASSERT_NE(sprite, nullptr);
    sprite->rect = StillFrameRect{312.0f, 284.0f, 60.0f, -30.0f, 400.0f, 200.0f, 30.0f};
    sprite->image.spriteCount = 4;
    sprite->image.spriteFrame = 2;
    ASSERT_TRUE(sprite->image.set(0, *sprite, "stripes"));

    StillFrameScriptDataItem* text = stillFrames.data().create("text");
    ASSERT_NE(text, nullptr);
    text->rect = StillFrameRect{40.0f, 40.0f, 0.0f, 0.0f, 180.0f, 0.0f, 0.0f};
    text->colour = ARGBColor{0.5f, 0.25f, 0.0f, 1.0f};
    ASSERT_TRUE(text->text.set("glyphs", nullptr, "abc", 20.0f));
    // Advances 2, 3 and 4 at size 20 fill the width; line height 2 at size 20.
    ASSERT_FLOAT_EQ(text->rect.width, 180.0f);
    ASSERT_FLOAT_EQ(text->rect.height, 40.0f);
    // Each glyph's quad is one cell (one unit, 20 wide) at its advance: a, b and c
    // from x 0, 2 and 5 units, with the clear colour between them.
    const float glyphLefts[] = {40.0f, 80.0f, 140.0f};
    constexpr uint32_t TextColour = 0xFF8000u;

    video.frameClear.background = Background;
    ASSERT_TRUE(render->renderFrame());
    ASSERT_TRUE(stillFrames.data().render(false));
    const std::unique_ptr<gfx::Surface> frame = readBack();
    ASSERT_TRUE(frame);

    // Inside the turned item, away from the frame's left and right edges where
    // a filtered lookup may reach the next stripe: the third stripe's blue.
    const StillFrameRect& r = sprite->rect;
    int inner = 0;
    for (float ly = -r.height * 0.5f + 12.0f; ly <= r.height * 0.5f - 12.0f; ly += 16.0f) {
        for (float lx = -r.width * 0.5f + 60.0f; lx <= r.width * 0.5f - 60.0f; lx += 20.0f) {
            const ScreenPoint p = placed(r, lx, ly);
            ++inner;
            EXPECT_TRUE(nearColour(stillFramePixel(*frame, p.x, p.y), Stripes[2], 4)) << lx << ", " << ly;
        }
    }
    EXPECT_GT(inner, 100);

    // Over the screen: the text's rectangle in its colour, the clear colour
    // wherever both items are clearly absent, and never another frame's stripe.
    const auto inText = [&](float x, float y, float margin) {
        if (y < text->rect.y - margin || y > text->rect.y + text->rect.height + margin)
            return false;
        return std::any_of(std::begin(glyphLefts), std::end(glyphLefts),
                           [&](float left) { return x >= left - margin && x <= left + 20.0f + margin; });
    };
    int mismatches = 0, textPixels = 0;
    for (float y = 2.0f; y < 768.0f; y += 6.0f) {
        for (float x = 2.0f; x < 1024.0f; x += 6.0f) {
            const uint32_t got = stillFramePixel(*frame, x, y);
            for (const uint32_t other : {Stripes[0], Stripes[1], Stripes[3]}) {
                if (nearColour(got, other, 40) && ++mismatches <= 5)
                    ADD_FAILURE() << "another sprite frame at " << x << ", " << y << std::hex << ": " << got;
            }
            bool inSprite = false;
            if (!clearlyInside(*sprite, x, y, inSprite))
                continue;
            uint32_t expected = Background;
            if (inText(x, y, -4.0f)) {
                expected = TextColour;
                ++textPixels;
            } else if (inSprite || inText(x, y, 4.0f)) {
                continue;
            }
            if (!nearColour(got, expected, 4) && ++mismatches <= 5)
                ADD_FAILURE() << "at " << x << ", " << y << std::hex << ": " << got << " instead of " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(textPixels, 40);
    EXPECT_TRUE(video.device().present());
}

// A turned text: each glyph's cell is turned with its item about the item's
// centre moved by the pivot, so the cells stand where the turn places them and
// the clear colour shows between them and where the unturned layout would put them.
TEST_F(StillFrameItemGl, ATurnedTextsGlyphsAreTurnedWithItsItem)
{
    StillFrameScriptDataItem* text = stillFrames.data().create("turned text");
    ASSERT_NE(text, nullptr);
    text->rect = StillFrameRect{400.0f, 400.0f, 60.0f, -30.0f, 180.0f, 0.0f, 30.0f};
    text->colour = ARGBColor{0.5f, 0.25f, 0.0f, 1.0f};
    ASSERT_TRUE(text->text.set("glyphs", nullptr, "abc", 20.0f));
    ASSERT_FLOAT_EQ(text->rect.width, 180.0f);
    ASSERT_FLOAT_EQ(text->rect.height, 40.0f);
    constexpr uint32_t TextColour = 0xFF8000u;
    // The cells' left edges from the item's centre: a, b and c at 0, 2 and 5
    // units of 20 from its left edge, each 20 wide and the line's 40 high.
    const float cellLefts[] = {-90.0f, -50.0f, 10.0f};
    const StillFrameRect& r = text->rect;

    video.frameClear.background = Background;
    ASSERT_TRUE(render->renderFrame());
    ASSERT_TRUE(stillFrames.data().render(false));
    const std::unique_ptr<gfx::Surface> frame = readBack();
    ASSERT_TRUE(frame);

    // Named points of the item's own frame: each cell's centre and points near
    // its corners, the gaps between and after the cells, and the cells' centres
    // where the unturned layout would put them.
    const struct {
        const char* what;
        ScreenPoint point;
        bool inCell;
    } points[] = {
        {"a, centre", placed(r, -80.0f, 0.0f), true},
        {"b, centre", placed(r, -40.0f, 0.0f), true},
        {"c, centre", placed(r, 20.0f, 0.0f), true},
        {"a, near its top left", placed(r, -86.0f, -16.0f), true},
        {"b, near its bottom right", placed(r, -34.0f, 16.0f), true},
        {"c, near its top right", placed(r, 26.0f, -16.0f), true},
        {"gap between a and b", placed(r, -60.0f, 0.0f), false},
        {"gap between b and c", placed(r, -10.0f, 0.0f), false},
        {"after c, inside the item", placed(r, 60.0f, 0.0f), false},
        {"a where the unturned layout puts it", {r.x + 10.0f, r.y + 20.0f}, false},
        {"b where the unturned layout puts it", {r.x + 50.0f, r.y + 20.0f}, false},
        {"c where the unturned layout puts it", {r.x + 110.0f, r.y + 20.0f}, false},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(p.what);
        EXPECT_TRUE(nearColour(stillFramePixel(*frame, p.point.x, p.point.y), p.inCell ? TextColour : Background));
    }

    // Over the screen: each point taken back into the item's frame (the turn
    // undone) shows the text colour when clearly inside a cell and the clear
    // colour when clearly outside all of them.
    const float radians = r.angle * 3.14159265f / 180.0f;
    const float c = std::cos(radians), s = std::sin(radians);
    const auto inCell = [&](float x, float y, float margin) {
        const float dx = x - (r.x + r.width * 0.5f + r.rx), dy = y - (r.y + r.height * 0.5f + r.ry);
        const float lx = dx * c + dy * s + r.rx, ly = -dx * s + dy * c + r.ry;
        if (ly < -20.0f - margin || ly > 20.0f + margin)
            return false;
        return std::any_of(std::begin(cellLefts), std::end(cellLefts),
                           [&](float left) { return lx >= left - margin && lx <= left + 20.0f + margin; });
    };
    int mismatches = 0, textPixels = 0, clearPixels = 0;
    for (float y = 2.0f; y < 768.0f; y += 6.0f) {
        for (float x = 2.0f; x < 1024.0f; x += 6.0f) {
            uint32_t expected = Background;
            if (inCell(x, y, -4.0f)) {
                expected = TextColour;
                ++textPixels;
            } else if (inCell(x, y, 4.0f)) {
                continue;
            } else {
                ++clearPixels;
            }
            const uint32_t got = stillFramePixel(*frame, x, y);
            if (!nearColour(got, expected, 4) && ++mismatches <= 5)
                ADD_FAILURE() << "at " << x << ", " << y << std::hex << ": " << got << " instead of " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The cells' inner parts cover about 1150 square units: some 32 grid points.
    EXPECT_GT(textPixels, 25);
    EXPECT_GT(clearPixels, 10000);
    EXPECT_TRUE(video.device().present());
}
