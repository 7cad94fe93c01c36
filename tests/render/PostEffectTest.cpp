// The post effects in the frame, on the null device with the shader package:
// the chain of passes and its still-frame items, the switches that remove the
// items or skip the blurs, a missing depth-of-field target, and a failing
// bright pass that switches both effects off.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "render/RenderCore.h"
#include "render/VideoSystem.h"
#include "tests/render/FrameDoubles.h"
#include "tests/render/ShaderFixture.h"
#include "tests/support/LogWatch.h"

using namespace framedoubles;

namespace {

struct PostEffectTest : ::testing::Test {
    void start(std::vector<std::pair<const char*, const char*>> keys = {})
    {
        for (const auto& [key, value] : keys)
            fixture.video.ini.category("render").variable(key, false).setText(value);
        // The smallest screen of full texture quality and small shadow targets: the
        // chains read no sizes, and the device fills every surface it makes and
        // clears and copies texel by texel.
        fixture.video.useSmallShadowTargets();
        fixture.video.requested([](VideoSettings& s) {
            s.ppDepth = 1;
            s.ppBloom = 1;
            s.width = 800;
            s.height = 600;
        });
        fixture.writePackage(shadertest::fullPackage());
        ASSERT_TRUE(fixture.start());
        render().setFrameServices(&services);
        render().setStillFrameRenderer(&stillFrames);
        ASSERT_TRUE(render().allocate_device());
        render().postProcessingSwitch = 1;
    }

    // The device records of one presented frame.
    std::vector<std::string> frame()
    {
        control().clearLog();
        EXPECT_TRUE(render().renderFrame());
        fixture.video.video.device().present();
        return control().log();
    }
    static std::size_t count(const std::vector<std::string>& log, const std::string& prefix)
    {
        return filtered(log, {prefix}).size();
    }

    RenderCore& render() { return fixture.render; }
    null::Control& control() { return *fixture.video.control; }
    VideoSettings& settings() { return fixture.video.video.settingsInForce(); }

    shadertest::ShaderFixture fixture;
    DoubleServices services{*fixture.video.control};
    DoubleStillFrames stillFrames{*fixture.video.control};
};

constexpr const char* Bloom = "hdr_effect_bloom";
constexpr const char* Depth = "hdr_effect_depth_of_field";

} // namespace

TEST_F(PostEffectTest, BothEffectsRunTheirChainBetweenEndAndBeginSceneAndShowTheirItems)
{
    start();
    const auto log = frame();
    const auto steps = filtered(log, {"EndScene", "BeginScene", "StretchRect", "DrawPrimitiveUP"});
    // The frame's scene, the copy, three depth-of-field and five bloom draws, the scene again.
    ASSERT_GE(steps.size(), 4u);
    EXPECT_EQ(steps[0], "BeginScene()");
    EXPECT_EQ(steps[1], "EndScene()");
    EXPECT_EQ(steps[2].rfind("StretchRect", 0), 0u);
    EXPECT_EQ(count(steps, "DrawPrimitiveUP"), 8u);
    // Each pass draws in a scene of its own; the frame's scene begins again after them.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "BeginScene()"), 1 + 8 + 1);
    EXPECT_EQ(steps[steps.size() - 2], "BeginScene()");
    EXPECT_EQ(steps.back(), "EndScene()");
    ASSERT_EQ(stillFrames.items.count(Depth), 1u);
    ASSERT_EQ(stillFrames.items.count(Bloom), 1u);
    const auto& depth = stillFrames.items[Depth];
    EXPECT_EQ(depth.image, "procpoissondof");
    EXPECT_EQ(depth.look.order, -2);
    EXPECT_TRUE(depth.look.effectLayer);
    EXPECT_FALSE(depth.look.additive);
    EXPECT_EQ(depth.look.colour[0], 0.5f);
    EXPECT_EQ(depth.look.width, 1024.0f);
    const auto& bloom = stillFrames.items[Bloom];
    EXPECT_EQ(bloom.image, "prochdr5");
    EXPECT_EQ(bloom.look.order, -1);
    EXPECT_TRUE(bloom.look.effectLayer);
    EXPECT_TRUE(bloom.look.additive);
    // The post effects come before the still frames.
    const auto order = filtered(log, {"DrawPrimitiveUP", "StillFrames.render(effects)"});
    EXPECT_EQ(order.back(), "StillFrames.render(effects)");
}

TEST_F(PostEffectTest, MinimumDetailsCameraModeSixOrASwitchOfZeroRemoveTheItems)
{
    start();
    struct Case {
        uint32_t details;
        int32_t mode;
        int32_t postSwitch;
    };
    for (const Case c : {Case{0, 1, 1}, Case{2, 6, 1}, Case{2, 1, 0}}) {
        SCOPED_TRACE(c.details * 100 + c.mode * 10 + c.postSwitch);
        frame();
        ASSERT_EQ(stillFrames.items.size(), 2u);
        settings().details = c.details;
        services.mode = c.mode;
        render().postProcessingSwitch = c.postSwitch;
        const auto log = frame();
        EXPECT_TRUE(stillFrames.items.empty());
        EXPECT_EQ(count(log, "DrawPrimitiveUP"), 0u);
        settings().details = 2;
        services.mode = 1;
        render().postProcessingSwitch = 1;
    }
}

TEST_F(PostEffectTest, DebugDownscaleKeepsTheBrightPassAndTheComposition)
{
    start({{"HDR_debug_downscale", "yes"}});
    const auto log = frame();
    EXPECT_EQ(count(log, "StretchRect"), 1u);
    EXPECT_EQ(count(log, "DrawPrimitiveUP"), 2u);
    EXPECT_EQ(stillFrames.items.size(), 2u);
}

TEST_F(PostEffectTest, AMissingDepthBlurTargetRemovesOnlyTheDepthOfFieldItem)
{
    start();
    frame();
    ASSERT_EQ(stillFrames.items.size(), 2u);
    render().systemTextures()[SystemTextures::ProcHDR1].release(render().textures(), true);
    const auto log = frame();
    EXPECT_EQ(stillFrames.items.count(Depth), 0u);
    EXPECT_EQ(stillFrames.items.count(Bloom), 1u);
    EXPECT_EQ(count(log, "DrawPrimitiveUP"), 5u);
}

TEST_F(PostEffectTest, AFailingBrightPassSwitchesBothEffectsOff)
{
    start();
    // The bright pass's source has no current image.
    render().systemTextures()[SystemTextures::ProcHDR4].currentFrame = 1;
    testsupport::LogWatch watch;
    frame();
    const auto texts = watch.texts();
    const auto bright = std::find(texts.begin(), texts.end(), "Can't render bright in Bloom scene");
    ASSERT_NE(bright, texts.end());
    EXPECT_NE(std::find(bright, texts.end(), "Failed Post-processing effects disabled"), texts.end());
    EXPECT_EQ(settings().ppBloom, 0u);
    EXPECT_EQ(settings().ppDepth, 0u);
    render().systemTextures()[SystemTextures::ProcHDR4].currentFrame = 0;

    // From the next frame on neither effect runs and their items go.
    const auto log = frame();
    EXPECT_EQ(count(log, "DrawPrimitiveUP"), 0u);
    EXPECT_EQ(count(log, "StretchRect"), 0u);
    EXPECT_TRUE(stillFrames.items.empty());
}
