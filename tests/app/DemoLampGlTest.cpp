// The demo game started inside the test program on the OpenGL backend of an
// offscreen window and walked into its scene, at the default details (the
// shader path, through the demo's shader package) and at details 0 (the fixed
// path). Every model but the ground and every particle is hidden and the
// observer looks down at the floor, so the frame shows the floor under the sky.
// The frame is read back with the lamp shown, hidden, and without the ground:
// the floor's pixels are those that differ from the sky, and the lamp
// brightens them and nothing else.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "app/MainLoop.h"
#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/IntArray.h"
#include "core/Matrix43.h"
#include "core/PathTable.h"
#include "input/InputCore.h"
#include "model/ModelDataManager.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Pixels.h"
#include "render/RenderCore.h"
#include "render/VideoDevice.h"
#include "render/VideoSettings.h"
#include "render/VideoSystem.h"
#include "scene/Light.h"
#include "scene/Scene.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "story/SaveGame.h"
#include "tests/app/DesktopMode.h"
#include "tests/app/GameRun.h"
#include "tests/render/GlFixture.h"

namespace {

namespace gfx = platform::gfx;

// A channel sum the lamp must add to count a pixel as lit by it; smaller
// changes are the rounding of two renderings.
constexpr int LitBy = 12;

class DemoLampGl : public ::testing::Test {
protected:
    // Writes the demo with its shader package, windowed over the desktop at
    // `details`, starts it on OpenGL and walks it into its scene; then hides
    // what is not the ground. Skips without video.
    void startAt(const std::string& details)
    {
        std::string whyNot;
        const std::optional<gfx::DisplayMode> desktop = apptest::desktopMode(whyNot);
        if (!desktop)
            GTEST_SKIP() << whyNot;
        // Without the bloom, on by default at high details: the sky's glow over
        // the floor's edge differs with the floor shown and hidden, which would
        // count sky pixels as the floor's.
        apptest::startDemoOverDesktop(game, *desktop, 60.0f, false, "details=" + details + "\r\npp_bloom=no\r\n");
        if (HasFatalFailure())
            return;
        apptest::enterDemoScene(scene);
        if (HasFatalFailure())
            return;
        lamp = dynamic_cast<Light*>(scene->findLight("demo.lamp").get());
        ASSERT_NE(lamp, nullptr);

        apptest::hideModelsAndParticlesBut(
            [](const GameObject& object) { return std::strcmp(object.name(), "ground") == 0; });
        GameCore::instance().visible_rain(false);
        // The observer looks down at the floor's middle from above its near edge.
        apptest::lookDownAt({0.0f, 0.0f, 0.0f});
    }

    // The frame after a few more with the lamp and the ground shown or hidden
    // (the models gather their lights in their frames), read back.
    std::unique_ptr<gfx::Surface> frameWith(bool lampShown, bool groundShown)
    {
        if (lampShown)
            lamp->show();
        else
            lamp->hide();
        GameCore& core = GameCore::instance();
        EXPECT_TRUE(core.customizeObject(nullptr, core.findObject("ground", true), groundShown));
        for (int i = 0; i < 3; ++i)
            core.mainLoop().frame();
        return gltest::readBackBuffer(*core.video().device().device());
    }

    // Read back with the lamp hidden, shown and hidden again, and once without
    // the ground: the pixels that differ from the sky-only frame are the
    // floor's. The lamp brightens nearly all of them and changes nothing else.
    void expectTheLampLightsTheFloor()
    {
        const std::unique_ptr<gfx::Surface> dark = frameWith(false, true);
        const std::unique_ptr<gfx::Surface> lit = frameWith(true, true);
        const std::unique_ptr<gfx::Surface> darkAgain = frameWith(false, true);
        const std::unique_ptr<gfx::Surface> skyOnly = frameWith(true, false);
        ASSERT_TRUE(dark && lit && darkAgain && skyOnly);
        const gfx::SurfaceDesc desc = lit->desc();
        std::size_t sampled = 0;
        std::size_t floor = 0;
        std::size_t floorLit = 0;
        std::size_t floorDarkened = 0;
        std::size_t elsewhereChanged = 0;
        for (uint32_t y = 0; y < desc.height; y += 2) {
            for (uint32_t x = 0; x < desc.width; x += 2) {
                ++sampled;
                const int off = gltest::channelSum(gfx::readPixel(*dark, x, y).value_or(0));
                const int on = gltest::channelSum(gfx::readPixel(*lit, x, y).value_or(0));
                const int offAgain = gltest::channelSum(gfx::readPixel(*darkAgain, x, y).value_or(0));
                const int sky = gltest::channelSum(gfx::readPixel(*skyOnly, x, y).value_or(0));
                if (std::abs(off - sky) < LitBy && std::abs(on - sky) < LitBy) {
                    if (std::abs(on - off) >= LitBy || std::abs(offAgain - off) >= LitBy)
                        ++elsewhereChanged;
                    continue;
                }
                ++floor;
                if (on - off >= LitBy && on - offAgain >= LitBy)
                    ++floorLit;
                else if (off - on >= LitBy)
                    ++floorDarkened;
            }
        }
        // The floor fills a good part of the view, under the sky.
        EXPECT_GE(floor * 10, sampled) << floor << " of " << sampled;
        EXPECT_LT(floor, sampled);
        EXPECT_GE(floorLit * 10, floor * 9) << floorLit << " of " << floor;
        EXPECT_EQ(floorDarkened, 0u);
        EXPECT_EQ(elsewhereChanged, 0u);
    }

    apptest::GameRun game;
    apptest::ReleaseGlDemo release;
    Scene* scene = nullptr;
    Light* lamp = nullptr;
};

TEST_F(DemoLampGl, OnTheShaderPathTheLampLightsTheFloor)
{
    startAt("high");
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_FALSE(GameCore::instance().video().device().isFixedPipeline());
    expectTheLampLightsTheFloor();
}

TEST_F(DemoLampGl, AtDetailsZeroTheFixedPipelinesLampLightsTheFloor)
{
    startAt("minimum");
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(GameCore::instance().video().device().isFixedPipeline());
    expectTheLampLightsTheFloor();
}

} // namespace
