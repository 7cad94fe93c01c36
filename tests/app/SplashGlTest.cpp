// The game's start-up run inside the test program on the OpenGL backend of an
// offscreen window: the splash screen made from the demo's picture at build time
// is what the back buffer holds once the start-up is done.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/PathTable.h"
#include "platform/gfx/Gfx.h"
#include "render/RenderCore.h"
#include "render/RenderFrameServices.h"
#include "render/VideoSystem.h"
#include "tests/app/DesktopMode.h"
#include "tests/app/GameRun.h"
#include "tests/app/ReleaseGame.h"
#include "tests/render/GlFixture.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/TgaPicture.h"
#include "tools/packwriter/VariableWriter.h"

namespace {

namespace gfx = platform::gfx;

// The largest difference of any colour channel between two 0xRRGGBB colours.
int channelDistance(uint32_t a, uint32_t b)
{
    int most = 0;
    for (const unsigned shift : {16u, 8u, 0u})
        most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFFu) - static_cast<int>((b >> shift) & 0xFFu)));
    return most;
}

} // namespace

TEST(SplashGl, TheGameStartedInProcessOnOpenGlShowsTheDemoSplashPicture)
{
    std::string whyNot;
    const std::optional<gfx::DisplayMode> desktop = apptest::desktopMode(whyNot);
    if (!desktop)
        GTEST_SKIP() << whyNot;
    const std::string pictureBytes = testsupport::readFile(SPLASH_PICTURE);
    std::vector<uint32_t> picture;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(packwriter::readTga(
        std::span(reinterpret_cast<const uint8_t*>(pictureBytes.data()), pictureBytes.size()), picture, width, height));

    apptest::GameRun game;
    packwriter::VariableNode globals("root");
    globals.array("demo").number("speed", 1.0f);
    packwriter::VariableNode locales("root");
    locales.array("system").wide("SF_ui_title", u"Splash").wide("mm_exit", u"Exit");
    game.writeGame({{"main", apptest::quittingScript(1)}}, &globals, &locales);
    // Windowed on the whole desktop: the back buffer takes the desktop's size.
    // Texture caching off, as by default, but stated: a cached texture is made
    // only when first drawn, which a still-frame item never asks for.
    game.writeIni("[render]\r\nenable_texture_caching=no\r\n[video]\r\nwindowMode=true\r\nres_width=" +
                  std::to_string(desktop->width) + "\r\nres_height=" + std::to_string(desktop->height) + "\r\n");
    std::filesystem::copy_file(SPLASH_TEXTURE, game.root().file("splash_screen.dds"));

    GameCore& core = GameCore::instance();
    const int mode = game.root().initializePaths(core.paths());
    ASSERT_EQ(mode, PathTable::ModeGame);
    const bool started = core.initializeSystem(mode);
    // The splash frame is presented already; the offscreen driver's window
    // surface is a pixel buffer, which presenting leaves as drawn.
    std::unique_ptr<gfx::Surface> frame;
    gfx::Rect screen{};
    if (started && core.video().device().device()) {
        frame = gltest::readBackBuffer(*core.video().device().device());
        // The scene's part of the buffer, where the 1024 x 768 screen is drawn.
        if (frame) {
            screen = core.render().frameServices()->sceneViewport(static_cast<int32_t>(frame->desc().width),
                                                                   static_cast<int32_t>(frame->desc().height));
        }
    }
    // The cores' device objects and the device go before the window.
    apptest::releaseGame();
    ASSERT_TRUE(started);
    ASSERT_TRUE(frame);

    // The picture stretched over the screen: at the centre of each sampled texel
    // its own colour, within rounding and what filtering takes from its neighbours.
    const auto screenWidth = static_cast<uint32_t>(screen.right - screen.left);
    const auto screenHeight = static_cast<uint32_t>(screen.bottom - screen.top);
    ASSERT_GT(screenWidth, 0u);
    ASSERT_GT(screenHeight, 0u);
    int mismatches = 0;
    for (uint32_t ty = 1; ty + 1 < height; ty += 5) {
        for (uint32_t tx = 1; tx + 1 < width; tx += 5) {
            const uint32_t expected = picture[ty * width + tx] & 0xFFFFFFu;
            int spread = 0;
            for (const int dy : {-1, 0, 1}) {
                for (const int dx : {-1, 0, 1})
                    spread = std::max(spread, channelDistance(expected, picture[(ty + dy) * width + tx + dx]));
            }
            const auto px = static_cast<uint32_t>(screen.left) + static_cast<uint32_t>((tx + 0.5) * screenWidth / width);
            const auto py = static_cast<uint32_t>(screen.top) + static_cast<uint32_t>((ty + 0.5) * screenHeight / height);
            const uint32_t actual = gfx::readPixel(*frame, px, py).value_or(0) & 0xFFFFFFu;
            if (!gltest::nearColour(actual, expected, 3 + spread / 4) && ++mismatches <= 5)
                ADD_FAILURE() << "texel " << tx << ", " << ty << " at pixel " << px << ", " << py << ": " << std::hex
                              << actual << " for " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
}
