// The demo game started inside the test program on the OpenGL backend of an
// offscreen window and walked into its scene, at the default details (the
// shader path, through the demo's shader package) and at details 0 (the fixed
// path). Every model but the ground and every particle is hidden and the
// observer looks down at the floor, so the frame shows the floor under the sky.
// The frame is read back with the lamp shown, hidden, and without the ground:
// the floor's pixels are those that differ from the sky, and the lamp
// brightens them and nothing else.

#include <gtest/gtest.h>

#include "core/GameCore.h"
#include "render/VideoDevice.h"
#include "render/VideoSystem.h"
#include "tests/app/DemoLightReadBack.h"
#include "tests/app/DesktopMode.h"

namespace {

class DemoLampGl : public apptest::DemoLightReadBack {
protected:
    // The demo in its scene at `details`, only the ground shown, the observer
    // looking down at the floor's middle from above its near edge. Skips
    // without video.
    void startAt(const std::string& details)
    {
        DemoLightReadBack::startAt(details, "demo.lamp", "ground");
        if (IsSkipped() || HasFatalFailure())
            return;
        apptest::lookDownAt({0.0f, 0.0f, 0.0f});
    }

    // The floor fills a good part of the view, under the sky; the lamp
    // brightens nearly all of it and changes nothing else.
    void expectTheLampLightsTheFloor()
    {
        const apptest::LightPicture p = picture();
        EXPECT_GE(p.model * 10, p.sampled) << p.model << " of " << p.sampled;
        EXPECT_LT(p.model, p.sampled);
        EXPECT_GE(p.lit * 10, p.model * 9) << p.lit << " of " << p.model;
        EXPECT_EQ(p.darkened, 0u);
        EXPECT_EQ(p.elsewhereChanged, 0u);
    }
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
