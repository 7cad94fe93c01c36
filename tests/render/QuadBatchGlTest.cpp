// Still-frame text drawn through the quad batch of a render core on the OpenGL
// backend and read back from the back buffer before the frame is presented:
// each glyph shows its cell of the font texture where the layout put it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "render/QuadBatch.h"
#include "render/TextLayout.h"
#include "tests/render/GlFixture.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/FontWriter.h"

namespace {

namespace gfx = platform::gfx;
using gltest::nearColour;
using gltest::stillFramePixel;

constexpr uint32_t Red = 0xFFFF0000u;
constexpr uint32_t Green = 0xFF00FF00u;
constexpr uint32_t Blue = 0xFF0000FFu;

// 'a' is the left half of the texture (red), 'b' the right half (green).
packwriter::FontFile cellFont()
{
    packwriter::FontFile font;
    font.cellWidth = 1.0f;
    font.lineHeight = 1.0f;
    font.glyphs = {
        {0.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f},
        {0.0f, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f},
        {0.5f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f},
    };
    font.ranges = {{97, 98, 1, 0}};
    return font;
}

packwriter::Bytes cellTexture()
{
    std::vector<uint32_t> texels;
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 8; ++column)
            texels.push_back(column < 4 ? Red : Green);
    }
    packwriter::DdsImage image{packwriter::DdsFormat::A8R8G8B8, 8, 8};
    image.levels.push_back(packwriter::ddsLevel(packwriter::DdsFormat::A8R8G8B8, texels, 8, 8));
    return packwriter::ddsFile(image);
}

class QuadBatchGl : public gltest::GlRenderTest {
protected:
    void SetUp() override
    {
        packwriter::Package package;
        package.add(".font4", "", "cells", packwriter::fontFile(cellFont()), packwriter::BlockMode::Raw);
        package.add(".dds", "", "cells", cellTexture(), packwriter::BlockMode::Raw);
        startGl("[pak/f#.pak]\r\n.font4 >> fonts\r\n.dds >> textures\r\n", package);
        if (IsSkipped() || HasFatalFailure())
            return;
        render->createFonts(ResourceServices{packages, clocks, progress});
    }

    void TearDown() override
    {
        if (render)
            image.release(render->textures(), false);
        GlRenderTest::TearDown();
    }

    TextureHandlerRef image;
};

TEST_F(QuadBatchGl, TextLineIsReadBackAtItsGlyphCells)
{
    TextLayout text(*render->fonts(), render->textures());
    text.setStyle("cells", 0, 1.0f, &image);
    ASSERT_NE(text.font, nullptr);
    ASSERT_NE(image.currentHandler(), nullptr);
    std::vector<StillFramePiece> pieces;
    float height = 0.0f;
    float width = 0.0f;
    ASSERT_TRUE(text.setText(pieces, "ab", height, width, 0.0f));

    video.frameClear.background = Blue & 0xFFFFFFu;
    ASSERT_TRUE(render->renderFrame());
    std::vector<StillFrameDrawRecord> items(1);
    StillFrameDrawRecord& item = items[0];
    item.x = 256.0f;
    item.y = 192.0f;
    item.width = 512.0f;
    item.height = 384.0f;
    // Half colour is full strength: the stages double it.
    item.colour = {0.5f, 0.5f, 0.5f};
    item.alpha = 1.0f;
    item.state.image = &image;
    item.pieces = &pieces;
    ASSERT_TRUE(render->quadBatch().addStillFrameItems(items));

    const std::unique_ptr<gfx::Surface> frame = readBack();
    ASSERT_TRUE(frame);
    // 'a' over the left half of the item, 'b' over the right half, the clear colour around.
    EXPECT_TRUE(nearColour(stillFramePixel(*frame, 384.0f, 384.0f), Red));
    EXPECT_TRUE(nearColour(stillFramePixel(*frame, 640.0f, 384.0f), Green));
    EXPECT_TRUE(nearColour(stillFramePixel(*frame, 384.0f, 250.0f), Red));
    EXPECT_TRUE(nearColour(stillFramePixel(*frame, 128.0f, 384.0f), Blue));
    EXPECT_TRUE(nearColour(stillFramePixel(*frame, 512.0f, 700.0f), Blue));
    EXPECT_TRUE(video.device().present());
}

// Each item's quad goes into the ring a lock at a time, the second appended
// after the first; a new frame's first run starts the ring again. Only what each lock
// covers is sent to GL, at its place in the buffer.
TEST_F(QuadBatchGl, AppendedQuadsAndANewFramesRestartReachTheDeviceAtTheirPlaces)
{
    TextLayout text(*render->fonts(), render->textures());
    text.setStyle("cells", 0, 1.0f, &image);
    ASSERT_NE(image.currentHandler(), nullptr);
    const auto item = [this](float x, float y) {
        StillFrameDrawRecord record;
        record.x = x;
        record.y = y;
        record.width = 128.0f;
        record.height = 96.0f;
        record.colour = {0.5f, 0.5f, 0.5f};
        record.alpha = 1.0f;
        record.state.image = &image;
        return record;
    };
    video.frameClear.background = Blue & 0xFFFFFFu;

    ASSERT_TRUE(render->renderFrame());
    std::vector<StillFrameDrawRecord> two{item(64.0f, 64.0f), item(640.0f, 480.0f)};
    ASSERT_TRUE(render->quadBatch().addStillFrameItems(two));
    EXPECT_EQ(render->quadBatch().used, 12);
    std::unique_ptr<gfx::Surface> frame = readBack();
    ASSERT_TRUE(frame);
    // The texture's left half is red, its right half green.
    EXPECT_TRUE(nearColour(stillFramePixel(*frame, 96.0f, 112.0f), Red));
    EXPECT_TRUE(nearColour(stillFramePixel(*frame, 672.0f, 528.0f), Red));
    EXPECT_TRUE(nearColour(stillFramePixel(*frame, 736.0f, 528.0f), Green));
    EXPECT_TRUE(nearColour(stillFramePixel(*frame, 400.0f, 300.0f), Blue));
    EXPECT_TRUE(video.device().present());

    ASSERT_TRUE(render->renderFrame());
    std::vector<StillFrameDrawRecord> third{item(384.0f, 300.0f)};
    ASSERT_TRUE(render->quadBatch().addStillFrameItems(third));
    frame = readBack();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(nearColour(stillFramePixel(*frame, 416.0f, 348.0f), Red));
    EXPECT_TRUE(nearColour(stillFramePixel(*frame, 96.0f, 112.0f), Blue));
    EXPECT_TRUE(nearColour(stillFramePixel(*frame, 672.0f, 528.0f), Blue));
    EXPECT_TRUE(video.device().present());
}

} // namespace
