// A rotated still-frame item of one colour drawn by the still-frame container
// through the render core on the OpenGL device, read back from the back buffer
// before the frame is presented: the item's colour shows exactly where its hit
// test places it, the clear colour everywhere else.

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
