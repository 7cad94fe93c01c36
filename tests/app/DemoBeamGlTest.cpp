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

#include "core/GameCore.h"
#include "render/VideoDevice.h"
#include "render/VideoSystem.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DemoLightReadBack.h"
#include "tests/app/DesktopMode.h"

namespace {

class DemoBeamGl : public apptest::DemoLightReadBack {
protected:
    // The demo in its scene at `details`, only the flagstone shown, the
    // observer looking down at it. Skips without video.
    void startAt(const std::string& details)
    {
        DemoLightReadBack::startAt(details, "demo.beam", "flagstone");
        if (IsSkipped() || HasFatalFailure())
            return;
        // The clocks stand still: the sky's clouds keep their place in every frame.
        clocks.install();
        apptest::lookDownAt({-3.0f, -1.0f, 0.0f});
    }

    apptest::CounterClocks clocks;
};

TEST_F(DemoBeamGl, OnTheShaderPathTheBeamThrowsARoundSpotOntoTheMiddleOfTheFlagstone)
{
    startAt("high");
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_FALSE(GameCore::instance().video().device().isFixedPipeline());
    const apptest::LightPicture p = picture();
    // The stone is seen, under the sky.
    ASSERT_GE(p.model * 200, p.sampled) << p.model << " of " << p.sampled;
    EXPECT_LT(p.model, p.sampled);
    // The spot lights most of the stone; its round mask, as wide as the
    // beam, leaves the stone's corners out.
    EXPECT_GE(p.lit * 2, p.model) << p.lit << " of " << p.model;
    EXPECT_LT(p.lit * 20, p.model * 19) << p.lit << " of " << p.model;
    EXPECT_EQ(p.darkened, 0u);
    EXPECT_EQ(p.elsewhereChanged, 0u);
    // Brightest in the middle: the brightening's middle is the stone's.
    const double stoneSize = std::sqrt(static_cast<double>(p.model) * 4.0);
    EXPECT_NEAR(p.spotX, p.modelX, stoneSize / 10.0);
    EXPECT_NEAR(p.spotY, p.modelY, stoneSize / 10.0);
}

TEST_F(DemoBeamGl, AtDetailsZeroTheBeamsDeviceLightBrightensTheWholeFlagstone)
{
    startAt("minimum");
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(GameCore::instance().video().device().isFixedPipeline());
    const apptest::LightPicture p = picture();
    ASSERT_GE(p.model * 200, p.sampled) << p.model << " of " << p.sampled;
    // The fixed pipeline's directional light knows no mask.
    EXPECT_GE(p.lit * 10, p.model * 9) << p.lit << " of " << p.model;
    EXPECT_EQ(p.darkened, 0u);
    EXPECT_EQ(p.elsewhereChanged, 0u);
}

} // namespace
