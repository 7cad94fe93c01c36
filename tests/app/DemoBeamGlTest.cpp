// The demo game started inside the test program on the OpenGL backend of an
// offscreen window and walked into its scene, at the default details (the
// shader path, through the demo's shader package) and at details 0 (the fixed
// path). Every model but the porch's flagstone is hidden and the observer looks
// down at it. The frame is read back with the lantern's beam shown, hidden, and
// without the flagstone: the flagstone's pixels are those that differ from the
// sky. The beam brightens only flagstone pixels; on the shader path its round
// mask leaves the flagstone's corners dark and its spot is centred on the
// flagstone, on the fixed path the directional light brightens the whole stone.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/MainLoop.h"
#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/Vector.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Pixels.h"
#include "render/RenderCore.h"
#include "render/VideoDevice.h"
#include "render/VideoSystem.h"
#include "scene/Light.h"
#include "scene/Scene.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DesktopMode.h"
#include "tests/app/GameRun.h"
#include "tests/render/GlFixture.h"

namespace {

namespace gfx = platform::gfx;

// A channel sum the beam must add to count a pixel as lit by it; smaller
// changes are the rounding of two renderings.
constexpr int LitBy = 12;

// What the read-back frames show of the flagstone and the beam.
struct BeamPicture {
    std::size_t sampled = 0;
    std::size_t stone = 0;
    std::size_t lit = 0;
    std::size_t darkened = 0;
    std::size_t elsewhereChanged = 0;
    // The middles of the stone's pixels and of the beam's brightening of them.
    double stoneX = 0.0, stoneY = 0.0;
    double spotX = 0.0, spotY = 0.0;
};

class DemoBeamGl : public ::testing::Test {
protected:
    // Writes the demo with its shader package, windowed over the desktop at
    // `details`, starts it on OpenGL and walks it into its scene; then hides
    // what is not the flagstone. Skips without video.
    void startAt(const std::string& details)
    {
        std::string whyNot;
        const std::optional<gfx::DisplayMode> desktop = apptest::desktopMode(whyNot);
        if (!desktop)
            GTEST_SKIP() << whyNot;
        // Without the bloom: the sky's glow would differ with the stone shown and hidden.
        apptest::startDemoOverDesktop(game, *desktop, 60.0f, false, "details=" + details + "\r\npp_bloom=no\r\n");
        if (HasFatalFailure())
            return;
        apptest::enterDemoScene(scene);
        if (HasFatalFailure())
            return;
        beam = dynamic_cast<Light*>(scene->findLight("demo.beam").get());
        ASSERT_NE(beam, nullptr);
        apptest::hideModelsAndParticlesBut(
            [](const GameObject& object) { return std::string_view(object.name()) == "flagstone"; });
        GameCore::instance().visible_rain(false);
        // The clocks stand still: the sky's clouds keep their place in every frame.
        clocks.install();
        apptest::lookDownAt({-3.0f, -1.0f, 0.0f});
    }

    // The frame after a few more with the beam and the stone shown or hidden
    // (the models gather their lights in their frames), read back.
    std::unique_ptr<gfx::Surface> frameWith(bool beamShown, bool stoneShown)
    {
        if (beamShown)
            beam->show();
        else
            beam->hide();
        GameCore& core = GameCore::instance();
        EXPECT_TRUE(core.customizeObject(nullptr, core.findObject("flagstone", true), stoneShown));
        for (int i = 0; i < 3; ++i)
            core.mainLoop().frame();
        return gltest::readBackBuffer(*core.video().device().device());
    }

    BeamPicture picture()
    {
        BeamPicture p;
        const std::unique_ptr<gfx::Surface> dark = frameWith(false, true);
        const std::unique_ptr<gfx::Surface> lit = frameWith(true, true);
        const std::unique_ptr<gfx::Surface> darkAgain = frameWith(false, true);
        const std::unique_ptr<gfx::Surface> skyOnly = frameWith(true, false);
        EXPECT_TRUE(dark && lit && darkAgain && skyOnly);
        if (!dark || !lit || !darkAgain || !skyOnly)
            return p;
        const gfx::SurfaceDesc desc = lit->desc();
        double spotWeight = 0.0;
        for (uint32_t y = 0; y < desc.height; y += 2) {
            for (uint32_t x = 0; x < desc.width; x += 2) {
                ++p.sampled;
                const int off = gltest::channelSum(gfx::readPixel(*dark, x, y).value_or(0));
                const int on = gltest::channelSum(gfx::readPixel(*lit, x, y).value_or(0));
                const int offAgain = gltest::channelSum(gfx::readPixel(*darkAgain, x, y).value_or(0));
                const int sky = gltest::channelSum(gfx::readPixel(*skyOnly, x, y).value_or(0));
                if (std::abs(off - sky) < LitBy && std::abs(on - sky) < LitBy) {
                    if (std::abs(on - off) >= LitBy || std::abs(offAgain - off) >= LitBy)
                        ++p.elsewhereChanged;
                    continue;
                }
                ++p.stone;
                p.stoneX += x;
                p.stoneY += y;
                if (on - off >= LitBy && on - offAgain >= LitBy) {
                    ++p.lit;
                    p.spotX += static_cast<double>(x) * (on - off);
                    p.spotY += static_cast<double>(y) * (on - off);
                    spotWeight += on - off;
                } else if (off - on >= LitBy) {
                    ++p.darkened;
                }
            }
        }
        if (p.stone > 0) {
            p.stoneX /= static_cast<double>(p.stone);
            p.stoneY /= static_cast<double>(p.stone);
        }
        if (spotWeight > 0.0) {
            p.spotX /= spotWeight;
            p.spotY /= spotWeight;
        }
        return p;
    }

    apptest::GameRun game;
    apptest::ReleaseGlDemo release;
    apptest::CounterClocks clocks;
    Scene* scene = nullptr;
    Light* beam = nullptr;
};

TEST_F(DemoBeamGl, OnTheShaderPathTheBeamThrowsARoundSpotOntoTheMiddleOfTheFlagstone)
{
    startAt("high");
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_FALSE(GameCore::instance().video().device().isFixedPipeline());
    const BeamPicture p = picture();
    // The stone is seen, under the sky.
    ASSERT_GE(p.stone * 200, p.sampled) << p.stone << " of " << p.sampled;
    EXPECT_LT(p.stone, p.sampled);
    // The spot lights most of the stone; its round mask, as wide as the
    // beam, leaves the stone's corners out.
    EXPECT_GE(p.lit * 2, p.stone) << p.lit << " of " << p.stone;
    EXPECT_LT(p.lit * 20, p.stone * 19) << p.lit << " of " << p.stone;
    EXPECT_EQ(p.darkened, 0u);
    EXPECT_EQ(p.elsewhereChanged, 0u);
    // Brightest in the middle: the brightening's middle is the stone's.
    const double stoneSize = std::sqrt(static_cast<double>(p.stone) * 4.0);
    EXPECT_NEAR(p.spotX, p.stoneX, stoneSize / 10.0);
    EXPECT_NEAR(p.spotY, p.stoneY, stoneSize / 10.0);
}

TEST_F(DemoBeamGl, AtDetailsZeroTheBeamsDeviceLightBrightensTheWholeFlagstone)
{
    startAt("minimum");
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(GameCore::instance().video().device().isFixedPipeline());
    const BeamPicture p = picture();
    ASSERT_GE(p.stone * 200, p.sampled) << p.stone << " of " << p.sampled;
    // The fixed pipeline's directional light knows no mask.
    EXPECT_GE(p.lit * 10, p.stone * 9) << p.lit << " of " << p.stone;
    EXPECT_EQ(p.darkened, 0u);
    EXPECT_EQ(p.elsewhereChanged, 0u);
}

} // namespace
