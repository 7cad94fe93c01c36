#pragma once
// The demo game started inside the test program on the OpenGL backend of an
// offscreen window and walked into its scene, every model but one and every
// particle hidden. Frames are read back with one of the scene's lights shown
// or hidden and with the kept model shown or hidden: the model's pixels are
// those that differ from the sky, and what the light does to them is counted.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/MainLoop.h"
#include "core/GameCore.h"
#include "core/GameObject.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Pixels.h"
#include "render/RenderCore.h"
#include "render/VideoDevice.h"
#include "render/VideoSystem.h"
#include "scene/Light.h"
#include "scene/Scene.h"
#include "tests/app/DesktopMode.h"
#include "tests/app/GameRun.h"
#include "tests/render/GlFixture.h"

namespace apptest {

// What the read-back frames show of the kept model and the light.
struct LightPicture {
    std::size_t sampled = 0;
    std::size_t model = 0;
    std::size_t lit = 0;
    std::size_t darkened = 0;
    std::size_t elsewhereChanged = 0;
    // The middles of the model's pixels and of the light's brightening of them.
    double modelX = 0.0, modelY = 0.0;
    double spotX = 0.0, spotY = 0.0;
};

class DemoLightReadBack : public ::testing::Test {
protected:
    // A channel sum the light must add to count a pixel as lit by it; smaller
    // changes are the rounding of two renderings.
    static constexpr int LitBy = 12;

    // Writes the demo with its shader package, windowed over the desktop at
    // `details`, starts it on OpenGL and walks it into its scene; then hides
    // every model but `keptModel`, and the rain. Skips without video.
    void startAt(const std::string& details, const char* lightName, std::string keptModel)
    {
        std::string whyNot;
        const std::optional<platform::gfx::DisplayMode> desktop = desktopMode(whyNot);
        if (!desktop)
            GTEST_SKIP() << whyNot;
        // Without the bloom, on by default at high details: the sky's glow over
        // the model's edge differs with the model shown and hidden, which would
        // count sky pixels as the model's.
        startDemoOverDesktop(game, *desktop, 60.0f, false, "details=" + details + "\r\npp_bloom=no\r\n");
        if (HasFatalFailure())
            return;
        enterDemoScene(scene);
        if (HasFatalFailure())
            return;
        light = dynamic_cast<Light*>(scene->findLight(lightName).get());
        ASSERT_NE(light, nullptr);
        kept = std::move(keptModel);
        hideModelsAndParticlesBut([this](const GameObject& object) { return std::string_view(object.name()) == kept; });
        GameCore::instance().visible_rain(false);
    }

    // The frame after a few more with the light and the kept model shown or
    // hidden (the models gather their lights in their frames), read back.
    std::unique_ptr<platform::gfx::Surface> frameWith(bool lightShown, bool modelShown)
    {
        if (lightShown)
            light->show();
        else
            light->hide();
        GameCore& core = GameCore::instance();
        EXPECT_TRUE(core.customizeObject(nullptr, core.findObject(kept.c_str(), true), modelShown));
        for (int i = 0; i < 3; ++i)
            core.mainLoop().frame();
        return gltest::readBackBuffer(*core.video().device().device());
    }

    // Read back with the light hidden, shown and hidden again, and once
    // without the model: the pixels that differ from the sky-only frame are
    // the model's; every other pixel of every second row and column is
    // counted as changed if the light changed it.
    LightPicture picture()
    {
        namespace gfx = platform::gfx;
        LightPicture p;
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
                ++p.model;
                p.modelX += x;
                p.modelY += y;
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
        if (p.model > 0) {
            p.modelX /= static_cast<double>(p.model);
            p.modelY /= static_cast<double>(p.model);
        }
        if (spotWeight > 0.0) {
            p.spotX /= spotWeight;
            p.spotY /= spotWeight;
        }
        return p;
    }

    GameRun game;
    ReleaseGlDemo release;
    Scene* scene = nullptr;
    Light* light = nullptr;
    std::string kept;
};

} // namespace apptest
