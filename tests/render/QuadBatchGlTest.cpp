// Still-frame text drawn through the quad batch of a render core on the OpenGL
// backend and read back from the back buffer before the frame is presented:
// each glyph shows its cell of the font texture where the layout put it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/FilePackageSystem.h"
#include "core/IniFile.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "platform/gfx/Pixels.h"
#include "platform/gfx/gl/GlApi.h"
#include "platform/window/Window.h"
#include "render/QuadBatch.h"
#include "render/RenderCore.h"
#include "render/TextLayout.h"
#include "render/VideoSystem.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/support/DataRoot.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/FontWriter.h"

namespace {

namespace gfx = platform::gfx;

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

bool near(uint32_t actual, uint32_t expected)
{
    for (const unsigned shift : {16u, 8u, 0u}) {
        const int difference = static_cast<int>((actual >> shift) & 0xFFu) - static_cast<int>((expected >> shift) & 0xFFu);
        if (std::abs(difference) > 3)
            return false;
    }
    return true;
}

class QuadBatchGl : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!window.startVideo())
            GTEST_SKIP() << "no video: " << window.lastError();
        packwriter::Package package;
        package.add(".font4", "", "cells", packwriter::fontFile(cellFont()), packwriter::BlockMode::Raw);
        package.add(".dds", "", "cells", cellTexture(), packwriter::BlockMode::Raw);
        root.writeRules("[pak/f#.pak]\r\n.font4 >> fonts\r\n.dds >> textures\r\n");
        root.writePackage("pak/f#.pak", 0, package);
        root.initializePaths(*paths);
        ASSERT_TRUE(packages.initialize());

        video.setConfig(ini);
        video.loadRuntime(gfx::gl::createApi());
        if (!video.findResolutions())
            GTEST_SKIP() << "no display modes";
        VideoSettings& settings = video.settingsInForce();
        settings.windowMode = true;
        settings.width = video.desktop().width;
        settings.height = video.desktop().height;
        if (!window.create("quad batch", {0, 0, settings.width, settings.height}, false))
            GTEST_SKIP() << "no window: " << window.lastError();
        video.focusWindow = window.handle();
        render = std::make_unique<RenderCore>(video, stillFrames);
        render->textures().services().packages = &packages.database();
        if (!render->initialize())
            GTEST_SKIP() << "no OpenGL device";
        ASSERT_TRUE(render->allocate_device());
        render->createFonts(ResourceServices{packages, clocks, progress});
    }

    void TearDown() override
    {
        if (render)
            image.release(render->textures(), false);
        render.reset();
    }

    // The back buffer as drawn so far, in system memory.
    std::unique_ptr<gfx::Surface> readBack()
    {
        gfx::Device& device = *video.device().device();
        gfx::Surface* back = device.backBuffer(0, 0);
        const gfx::SurfaceDesc desc = back->desc();
        std::unique_ptr<gfx::Surface> copy;
        EXPECT_EQ(device.createOffscreenPlainSurface(desc.width, desc.height, desc.format, gfx::Pool::SYSTEMMEM, copy),
                  gfx::Result::Ok);
        EXPECT_EQ(device.getRenderTargetData(back, copy.get()), gfx::Result::Ok);
        return copy;
    }

    // The pixel at a point of the 1024 x 768 still-frame screen.
    static uint32_t screenPixel(gfx::Surface& surface, float x, float y)
    {
        const gfx::SurfaceDesc desc = surface.desc();
        const auto px = static_cast<uint32_t>(x / 1024.0f * static_cast<float>(desc.width));
        const auto py = static_cast<uint32_t>(y / 768.0f * static_cast<float>(desc.height));
        return gfx::readPixel(surface, px, py).value_or(0);
    }

    platform::window::Window window;
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    std::unique_ptr<PathTable> paths = std::make_unique<PathTable>();
    FilePackageSystem packages{*paths};
    ClockSet clocks;
    testsupport::RecordingProgress progress;
    IniFile ini;
    VideoSystem video;
    StillFrameSystem stillFrames;
    std::unique_ptr<RenderCore> render;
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
    EXPECT_TRUE(near(screenPixel(*frame, 384.0f, 384.0f), Red)) << std::hex << screenPixel(*frame, 384.0f, 384.0f);
    EXPECT_TRUE(near(screenPixel(*frame, 640.0f, 384.0f), Green)) << std::hex << screenPixel(*frame, 640.0f, 384.0f);
    EXPECT_TRUE(near(screenPixel(*frame, 384.0f, 250.0f), Red));
    EXPECT_TRUE(near(screenPixel(*frame, 128.0f, 384.0f), Blue)) << std::hex << screenPixel(*frame, 128.0f, 384.0f);
    EXPECT_TRUE(near(screenPixel(*frame, 512.0f, 700.0f), Blue));
    EXPECT_TRUE(video.device().present());
}

} // namespace
