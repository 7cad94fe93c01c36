// The demo game started inside the test program on the OpenGL backend of an
// offscreen window and walked into its scene: the picture a save takes shows
// the scene (its sky above the ground), not the frame's clear colour alone.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/MainLoop.h"
#include "core/GameCore.h"
#include "core/ImageBuffer.h"
#include "render/RenderCore.h"
#include "render/SystemTextures.h"
#include "render/VideoDevice.h"
#include "render/VideoSettings.h"
#include "render/VideoSystem.h"
#include "render/textures/ProcScreenShot.h"
#include "scene/Scene.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "story/SaveGame.h"
#include "tests/app/DesktopMode.h"
#include "tests/app/GameRun.h"

namespace demosavescreenshot {

// A channel difference that is more than the rounding of the picture's encoding.
constexpr int Differs = 12;

TEST(DemoSaveScreenshotGl, TheSavesPictureShowsTheScene)
{
    std::string whyNot;
    const std::optional<platform::gfx::DisplayMode> desktop = apptest::desktopMode(whyNot);
    if (!desktop)
        GTEST_SKIP() << whyNot;
    apptest::GameRun game;
    apptest::ReleaseGlDemo release;
    apptest::startDemoOverDesktop(game, *desktop, 60.0f, false, "");
    if (HasFatalFailure())
        return;
    Scene* scene = nullptr;
    apptest::enterDemoScene(scene);
    if (HasFatalFailure())
        return;
    GameCore& core = GameCore::instance();
    for (int i = 0; i < 3; ++i)
        core.mainLoop().frame();

    auto* exporter =
        dynamic_cast<ProcScreenShotExport*>(core.render().systemTextures()[SystemTextures::ProcSaveScreenshot].handler);
    ASSERT_NE(exporter, nullptr);
    ImageBuffer picture;
    ASSERT_TRUE(exporter->capture(picture, false));
    ASSERT_EQ(picture.bytesPerPixel, 3);
    ASSERT_GT(picture.width * picture.height, 0);

    // Pixels are blue, green, red; the clear colour is packed as RGB.
    const uint32_t clear = core.video().frameClear.background;
    const int clearChannels[3] = {static_cast<int>(clear & 0xFFu), static_cast<int>((clear >> 8) & 0xFFu),
                                  static_cast<int>((clear >> 16) & 0xFFu)};
    const std::size_t count = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    std::size_t drawn = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* pixel = picture.pixels() + i * 3;
        for (int c = 0; c < 3; ++c) {
            if (std::abs(pixel[c] - clearChannels[c]) > Differs) {
                ++drawn;
                break;
            }
        }
    }
    // The sky fills the upper part of the view.
    EXPECT_GE(drawn * 4, count) << drawn << " of " << count << " pixels differ from the clear colour";
}

} // namespace demosavescreenshot
