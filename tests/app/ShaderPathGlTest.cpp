// The game's start-up run inside the test program on the OpenGL backend of an
// offscreen window, with the demo's shader package as the build writes it: at
// the default details the device reports shader model 2, the shader core loads
// the package and the programs the demo draws with are created on the device;
// at details 0 the game keeps to the fixed path and creates none.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/GameCore.h"
#include "core/PathTable.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/gl/GlApi.h"
#include "platform/window/Window.h"
#include "render/RenderCore.h"
#include "render/ShaderCore.h"
#include "render/VideoDevice.h"
#include "render/VideoSettings.h"
#include "render/VideoSystem.h"
#include "tests/app/DesktopMode.h"
#include "tests/app/GameRun.h"
#include "tools/packwriter/VariableWriter.h"

namespace {

namespace gfx = platform::gfx;

// Quad-batch still-frame filters: grey and sepia, plain and masked.
constexpr int DemoFilterSlots[] = {26, 27, 28, 29};

// The desktop mode for a windowed back buffer of its size; skips without video.
bool desktopMode(gfx::DisplayMode& desktop)
{
    platform::window::Window probe;
    return probe.startVideo() && gfx::gl::createApi()->adapterDisplayMode(0, desktop) == gfx::Result::Ok;
}

// Writes the game with the demo's shader package beside it and the details
// named, and starts it in this process; the core is released by the caller.
bool startDemoGame(apptest::GameRun& game, const gfx::DisplayMode& desktop, const std::string& details)
{
    packwriter::VariableNode globals("root");
    globals.array("demo").number("speed", 1.0f);
    // No window title among the texts: other tests of this program look it up
    // on the same game core and expect it missing and reported.
    packwriter::VariableNode locales("root");
    locales.array("system").wide("mm_exit", u"Exit");
    game.writeGame({{"main", apptest::quittingScript(1)}}, &globals, &locales);
    game.writeIni("[render]\r\nenable_texture_caching=no\r\n[video]\r\nwindowMode=true\r\nres_width=" +
                  std::to_string(desktop.width) + "\r\nres_height=" + std::to_string(desktop.height) +
                  "\r\ndetails=" + details + "\r\n");
    std::filesystem::copy_file(SPLASH_TEXTURE, game.root().file("splash_screen.dds"));
    std::filesystem::copy_file(DEMO_SHADER_PACKAGE, game.root().file("shaders.0050"));
    GameCore& core = GameCore::instance();
    const int mode = game.root().initializePaths(core.paths());
    return mode == PathTable::ModeGame && core.initializeSystem(mode);
}

} // namespace

TEST(ShaderPathGl, TheDemoCreatesItsShaderProgramsOnOpenGl)
{
    gfx::DisplayMode desktop;
    if (!desktopMode(desktop))
        GTEST_SKIP() << "no video or no desktop mode";
    apptest::GameRun game;
    apptest::ReleaseGlDemo release;
    ASSERT_TRUE(startDemoGame(game, desktop, "high"));
    GameCore& core = GameCore::instance();
    ASSERT_NE(core.video().device().device(), nullptr);
    EXPECT_FALSE(core.video().device().isFixedPipeline());
    ShaderCore& shaders = core.render().shaders();
    ASSERT_TRUE(shaders.initialized());

    // Lit diffuse models, with no light and with one point light.
    MultyShaderDynamic20& family = shaders.dynamic();
    for (const int light : {0, 1}) {
        family.setup = {};
        family.setup.light = light;
        family.select();
        core.render().prepareDraw(shaders.passState(), false);
        ASSERT_NE(shaders.currentVertexShader(), nullptr) << light;
        ASSERT_NE(shaders.currentPixelShader(), nullptr) << light;
        EXPECT_TRUE(shaders.currentVertexShader()->hasDeviceObject()) << shaders.currentVertexShader()->name();
        EXPECT_TRUE(shaders.currentPixelShader()->hasDeviceObject()) << shaders.currentPixelShader()->name();
    }
    // The quad batch's filters.
    for (const int slot : DemoFilterSlots) {
        Shader* shader = shaders.selectShader(slot);
        ASSERT_NE(shader, nullptr) << slot;
        core.render().prepareDraw(shaders.passState(), false);
        EXPECT_TRUE(shader->hasDeviceObject()) << shader->name();
    }
}

TEST(ShaderPathGl, AtDetailsZeroTheDemoKeepsToTheFixedPath)
{
    gfx::DisplayMode desktop;
    if (!desktopMode(desktop))
        GTEST_SKIP() << "no video or no desktop mode";
    apptest::GameRun game;
    apptest::ReleaseGlDemo release;
    ASSERT_TRUE(startDemoGame(game, desktop, "minimum"));
    GameCore& core = GameCore::instance();
    ASSERT_NE(core.video().device().device(), nullptr);
    EXPECT_TRUE(core.video().device().isFixedPipeline());
    ShaderCore& shaders = core.render().shaders();
    // Nothing was loaded, so a program asked for is not made on the device.
    for (const int slot : DemoFilterSlots) {
        Shader* shader = shaders.selectShader(slot);
        ASSERT_NE(shader, nullptr) << slot;
        core.render().prepareDraw(shaders.passState(), false);
        EXPECT_FALSE(shader->hasCode()) << slot;
        EXPECT_FALSE(shader->hasDeviceObject()) << slot;
    }
}
