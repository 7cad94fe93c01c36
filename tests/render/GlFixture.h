#pragma once
// A render core on the OpenGL device of an offscreen window the size of the
// desktop (a windowed back buffer takes the desktop's size), over a package of
// the test's files, and reading what it drew back from the back buffer before
// the frame is presented. Tests skip where no GL context can be made.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/FilePackageSystem.h"
#include "core/IniFile.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "platform/gfx/Pixels.h"
#include "platform/gfx/gl/GlApi.h"
#include "platform/window/Window.h"
#include "render/RenderCore.h"
#include "render/VideoSystem.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/support/ResourceRoot.h"
#include "tools/packwriter/PackWriter.h"

namespace gltest {

namespace gfx = platform::gfx;

// The back buffer as drawn so far, in system memory; null when it cannot be read.
inline std::unique_ptr<gfx::Surface> readBackBuffer(gfx::Device& device)
{
    gfx::Surface* back = device.backBuffer(0, 0);
    if (!back)
        return nullptr;
    const gfx::SurfaceDesc desc = back->desc();
    std::unique_ptr<gfx::Surface> copy;
    if (device.createOffscreenPlainSurface(desc.width, desc.height, desc.format, gfx::Pool::SYSTEMMEM, copy) !=
            gfx::Result::Ok ||
        device.getRenderTargetData(back, copy.get()) != gfx::Result::Ok)
        return nullptr;
    return copy;
}

// The pixel (0xRRGGBB) under a point of the 1024 x 768 still-frame screen.
inline uint32_t stillFramePixel(gfx::Surface& surface, float x, float y)
{
    const gfx::SurfaceDesc desc = surface.desc();
    const auto px = static_cast<uint32_t>(x / 1024.0f * static_cast<float>(desc.width));
    const auto py = static_cast<uint32_t>(y / 768.0f * static_cast<float>(desc.height));
    return gfx::readPixel(surface, px, py).value_or(0) & 0xFFFFFFu;
}

// The sum of the red, green and blue channels of a 0xRRGGBB colour: how bright it is.
inline int channelSum(uint32_t colour)
{
    return static_cast<int>((colour >> 16) & 0xFFu) + static_cast<int>((colour >> 8) & 0xFFu) +
           static_cast<int>(colour & 0xFFu);
}

// Whether each colour channel of two 0xRRGGBB colours differs by at most `tolerance`.
inline ::testing::AssertionResult nearColour(uint32_t actual, uint32_t expected, int tolerance = 3)
{
    for (const unsigned shift : {16u, 8u, 0u}) {
        const int difference = static_cast<int>((actual >> shift) & 0xFFu) - static_cast<int>((expected >> shift) & 0xFFu);
        if (std::abs(difference) > tolerance)
            return ::testing::AssertionFailure() << std::hex << "0x" << (actual & 0xFFFFFFu) << " is not near 0x"
                                                 << (expected & 0xFFFFFFu);
    }
    return ::testing::AssertionSuccess();
}

// Puts `video` on the OpenGL layer, windowed over the whole desktop in `window`
// (a windowed back buffer takes the desktop's size); empty, or why it cannot.
inline std::string startGlVideo(VideoSystem& video, platform::window::Window& window)
{
    if (!window.startVideo())
        return "no video: " + window.lastError();
    video.loadRuntime(gfx::gl::createApi());
    if (!video.findResolutions())
        return "no display modes";
    VideoSettings& settings = video.settingsInForce();
    settings.windowMode = true;
    settings.width = video.desktop().width;
    settings.height = video.desktop().height;
    if (!window.create("gl test", {0, 0, settings.width, settings.height}, false))
        return "no window: " + window.lastError();
    video.focusWindow = window.handle();
    return {};
}

class GlRenderTest : public ::testing::Test, public testsupport::ResourceRoot {
protected:
    // Writes the package under the rules, then brings up the window, the GL device
    // and the render core with its device objects; skips without a GL context.
    // Callers return when IsSkipped() or HasFatalFailure().
    void startGl(const std::string& rules, const packwriter::Package& package)
    {
        root.writeRules(rules);
        root.writePackage("pak/f#.pak", 0, package);
        root.initializePaths(*paths);
        ASSERT_TRUE(packages.initialize());

        video.setConfig(ini);
        if (const std::string missing = startGlVideo(video, window); !missing.empty())
            GTEST_SKIP() << missing;
        video.settingsInForce().details = 0;  // the fixed pipeline, though the device runs shaders
        render = std::make_unique<RenderCore>(video, stillFrames);
        render->textures().services().packages = &packages.database();
        if (!render->initialize())
            GTEST_SKIP() << "no OpenGL device";
        ASSERT_TRUE(render->allocate_device());
    }

    void TearDown() override
    {
        // Items give their textures back, then the device's objects and the device
        // go while the window still holds their context.
        stillFrames.releaseAll();
        if (render)
            render->release();
        render.reset();
        video.release();
    }

    std::unique_ptr<gfx::Surface> readBack() { return readBackBuffer(*video.device().device()); }

    platform::window::Window window;
    IniFile ini;
    VideoSystem video;
    StillFrameSystem stillFrames;
    std::unique_ptr<RenderCore> render;
};

} // namespace gltest
