// The demo game started inside the test program on the OpenGL backend of an
// offscreen window at high details, with hard and with soft shadows, and
// walked into its scene. Only the ground and the box stay shown; the box is
// raised two units over the ground, so that the observer, looking down at the
// floor from above its near edge, sees the ground under it beside it. The
// frame is read back with the shadow lamp over the box shown and, once its
// projection has faded, hidden: the box's shadow darkens the ground it falls
// on, hard or soft.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/MainLoop.h"
#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/Matrix43.h"
#include "input/InputCore.h"
#include "model/Model.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Pixels.h"
#include "render/RenderCore.h"
#include "render/VideoDevice.h"
#include "render/VideoSystem.h"
#include "scene/Light.h"
#include "scene/Scene.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "story/SaveGame.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DesktopMode.h"
#include "tests/app/GameRun.h"
#include "tests/render/GlFixture.h"

namespace {

namespace gfx = platform::gfx;

// A channel sum the shadow must take away for a pixel to count as shadowed;
// smaller changes are the rounding of two renderings.
constexpr int DarkenedBy = 12;

class DemoShadowGl : public ::testing::TestWithParam<const char*> {
protected:
    // Writes the demo with its shader package, windowed over the desktop at
    // high details with the shadows `mode`, starts it on OpenGL, walks it into
    // its scene and hides all but the ground and the box. Skips without video.
    void start(const std::string& mode)
    {
        std::string whyNot;
        const std::optional<gfx::DisplayMode> desktop = apptest::desktopMode(whyNot);
        if (!desktop)
            GTEST_SKIP() << whyNot;
        apptest::startDemoOverDesktop(game, *desktop, 60.0f, false, "details=high\r\nshadows=" + mode + "\r\n");
        if (HasFatalFailure())
            return;
        Scene* scene = nullptr;
        apptest::enterDemoScene(scene);
        if (HasFatalFailure())
            return;
        // Frames of a fifth of a second: a projection's fade of a second ends
        // within a few of them.
        clocks.install();
        GameCore& core = GameCore::instance();
        lamp = dynamic_cast<Light*>(scene->findLight("demo.shadow_lamp").get());
        ASSERT_NE(lamp, nullptr);
        auto* box = dynamic_cast<Model*>(core.findObject("box", true).get());
        ASSERT_NE(box, nullptr);

        apptest::hideModelsAndParticlesBut([](const GameObject& object) {
            return std::strcmp(object.name(), "ground") == 0 || std::strcmp(object.name(), "box") == 0;
        });
        core.visible_rain(false);
        // Still under the lamp four units over the ground.
        Matrix43 raised = box->world;
        raised.translation().y += 2.0f;
        box->setWorldMatrix(raised);
        // The observer looks down at the floor's middle from above its near edge.
        apptest::lookDownAt({0.0f, 0.0f, 0.0f});
    }

    // The frame after a few more with the shadow lamp shown or hidden, read back.
    std::unique_ptr<gfx::Surface> frameWith(bool lampShown)
    {
        if (lampShown)
            lamp->show();
        else
            lamp->hide();
        GameCore& core = GameCore::instance();
        for (int i = 0; i < 8; ++i) {
            clocks.advance(0.2);
            core.mainLoop().frame();
        }
        return gltest::readBackBuffer(*core.video().device().device());
    }

    // Read back with the shadow lamp hidden, shown and hidden again: the
    // shadow darkens a patch of the ground while the lamp is shown, and the
    // ground is as it was once it is hidden again.
    void expectTheBoxShadowsTheGround()
    {
        // The ground gathers its lights in its first frames.
        frameWith(false);
        const std::unique_ptr<gfx::Surface> without = frameWith(false);
        const std::unique_ptr<gfx::Surface> with = frameWith(true);
        const std::unique_ptr<gfx::Surface> withoutAgain = frameWith(false);
        ASSERT_TRUE(without && with && withoutAgain);
        const gfx::SurfaceDesc desc = with->desc();
        std::size_t sampled = 0;
        std::size_t shadowed = 0;
        std::size_t changedWithout = 0;
        for (uint32_t y = 0; y < desc.height; y += 2) {
            for (uint32_t x = 0; x < desc.width; x += 2) {
                ++sampled;
                const int off = gltest::channelSum(gfx::readPixel(*without, x, y).value_or(0));
                const int on = gltest::channelSum(gfx::readPixel(*with, x, y).value_or(0));
                const int offAgain = gltest::channelSum(gfx::readPixel(*withoutAgain, x, y).value_or(0));
                if (off - on >= DarkenedBy && offAgain - on >= DarkenedBy)
                    ++shadowed;
                if (std::abs(offAgain - off) >= DarkenedBy)
                    ++changedWithout;
            }
        }
        // The box's shadow covers a patch of the ground in view.
        EXPECT_GE(shadowed * 200, sampled) << shadowed << " of " << sampled;
        EXPECT_EQ(changedWithout, 0u);
    }

    apptest::GameRun game;
    apptest::ReleaseGlDemo release;
    apptest::CounterClocks clocks;
    Light* lamp = nullptr;
};

TEST_P(DemoShadowGl, TheBoxShadowsTheGroundUnderIt)
{
    start(GetParam());
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_FALSE(GameCore::instance().video().device().isFixedPipeline());
    expectTheBoxShadowsTheGround();
}

INSTANTIATE_TEST_SUITE_P(HardAndSoft, DemoShadowGl, ::testing::Values("yes", "soft"));

} // namespace
