// A rotated still-frame item of one colour drawn by the still-frame container
// through the render core on the OpenGL device, read back from the back buffer
// before the frame is presented: the item's colour shows exactly where its hit
// test places it, the clear colour everywhere else; with a shadow and blur
// copies, each pixel shows their quads blended where each is placed.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "stillframe/StillFrameData.h"
#include "tests/render/GlFixture.h"
#include "tools/packwriter/DdsWriter.h"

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

class StillFrameItemGl : public gltest::GlRenderTest {
protected:
    void SetUp() override
    {
        packwriter::Package package;
        package.add(".dds", "", "solid", solidTexture(), packwriter::BlockMode::Raw);
        startGl("[pak/f#.pak]\r\n.dds >> textures\r\n", package);
        if (IsSkipped() || HasFatalFailure())
            return;
        stillFrames.connect(StillFrameServices{nullptr, nullptr, render.get()});
    }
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
