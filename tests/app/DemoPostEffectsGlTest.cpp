// The demo game started inside the test program on the OpenGL backend of an
// offscreen window at high details, once without and once with a post effect,
// walked into its scene with only the ground shown, and the two frames read
// back and compared. The bloom brightens the dark ground next to the bright
// sky, leaves the ground away from it as it was and the sky short of white.
// The depth of field blurs the far ground's outline into the background around
// it, both ways, and leaves flat areas as they were; its debugging view shows
// the far blur. With a box near the observer beside the far ground, the focus
// decides which of the two blurs in the same frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MainLoop.h"
#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/Matrix43.h"
#include "input/InputCore.h"
#include "model/Model.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Pixels.h"
#include "render/RenderCore.h"
#include "render/RenderFrameServices.h"
#include "render/VideoDevice.h"
#include "render/VideoSystem.h"
#include "scene/Scene.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DesktopMode.h"
#include "tests/app/GameRun.h"
#include "tests/render/GlFixture.h"

namespace {

namespace gfx = platform::gfx;

// A channel sum by which a pixel must differ to count as changed; smaller
// changes are the rounding of two renderings.
constexpr int ChangedBy = 12;

// A frame read back: each pixel's colour, row by row.
struct Frame {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> colours;
    gfx::MultiSampleType samples = 0;  // of the back buffer it was read from

    uint32_t colour(uint32_t x, uint32_t y) const { return colours[y * width + x]; }
    int sum(uint32_t x, uint32_t y) const { return gltest::channelSum(colour(x, y)); }
};

// For every pixel, how many steps to a neighbour, straight or diagonal, it
// takes to reach a pixel `inClass` takes; a large number where there is none.
std::vector<int> distancesTo(const Frame& frame, const std::function<bool(uint32_t, uint32_t)>& inClass)
{
    constexpr int None = std::numeric_limits<int>::max() / 4;
    const int w = static_cast<int>(frame.width), h = static_cast<int>(frame.height);
    std::vector<int> out(frame.colours.size(), None);
    const auto at = [w](int x, int y) { return static_cast<std::size_t>(y * w + x); };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (inClass(static_cast<uint32_t>(x), static_cast<uint32_t>(y)))
                out[at(x, y)] = 0;
        }
    }
    // A forward sweep from the neighbours above and to the left, then a
    // backward one from those below and to the right.
    const auto relax = [&](int x, int y, int dy) {
        int& d = out[at(x, y)];
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx >= 0 && nx < w && ny >= 0 && ny < h)
                d = std::min(d, out[at(nx, ny)] + 1);
        }
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            relax(x, y, -1);
            if (x > 0)
                out[at(x, y)] = std::min(out[at(x, y)], out[at(x - 1, y)] + 1);
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        for (int x = w - 1; x >= 0; --x) {
            relax(x, y, 1);
            if (x < w - 1)
                out[at(x, y)] = std::min(out[at(x, y)], out[at(x + 1, y)] + 1);
        }
    }
    return out;
}

class DemoPostEffectsGl : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string whyNot;
        desktop = apptest::desktopMode(whyNot);
        if (!desktop)
            GTEST_SKIP() << whyNot;
    }

    // Writes the demo with its shader package, windowed over the desktop at
    // high details with `iniLines` added to its settings, starts it on OpenGL,
    // walks it into its scene, hides all models but those named in `shown`,
    // lets `place` place the ground and the observer, and reads back the frame
    // after a few more. The game is released before the frame is returned.
    Frame frameOf(const std::string& iniLines, const std::function<void(Model& ground)>& place,
                  const std::vector<std::string>& shown = {"ground"})
    {
        apptest::GameRun game;
        apptest::ReleaseGlDemo release;
        apptest::CounterClocks clocks;
        Frame frame;
        apptest::startDemoOverDesktop(game, *desktop, 60.0f, false, "details=high\r\n" + iniLines);
        if (HasFatalFailure())
            return frame;
        clocks.install();
        Scene* scene = nullptr;
        apptest::enterDemoScene(scene);
        if (HasFatalFailure())
            return frame;
        GameCore& core = GameCore::instance();
        apptest::hideModelsAndParticlesBut([&shown](const GameObject& object) {
            return std::find(shown.begin(), shown.end(), object.name()) != shown.end();
        });
        core.visible_rain(false);
        auto* ground = dynamic_cast<Model*>(core.findObject("ground", true).get());
        EXPECT_NE(ground, nullptr);
        if (!ground)
            return frame;
        place(*ground);
        // Frames of a fifth of a second: the ground gathers its lights in its
        // first frames and the camera's focus settles.
        for (int i = 0; i < 8; ++i) {
            clocks.advance(0.2);
            core.mainLoop().frame();
        }
        frame.samples = core.video().device().presentParameters().multiSampleType;
        const std::unique_ptr<gfx::Surface> back = gltest::readBackBuffer(*core.video().device().device());
        EXPECT_TRUE(back);
        if (!back)
            return frame;
        // The scene's part of the back buffer, without the bars beside it.
        const gfx::SurfaceDesc desc = back->desc();
        const gfx::Rect part = core.render().frameServices()->sceneViewport(static_cast<int32_t>(desc.width),
                                                                            static_cast<int32_t>(desc.height));
        frame.width = static_cast<uint32_t>(part.right - part.left);
        frame.height = static_cast<uint32_t>(part.bottom - part.top);
        frame.colours.reserve(static_cast<std::size_t>(frame.width) * frame.height);
        for (uint32_t y = 0; y < frame.height; ++y) {
            for (uint32_t x = 0; x < frame.width; ++x) {
                const uint32_t colour =
                    gfx::readPixel(*back, x + static_cast<uint32_t>(part.left), y + static_cast<uint32_t>(part.top))
                        .value_or(0);
                frame.colours.push_back(colour);
            }
        }
        return frame;
    }

    // The observer looks down at the ground from above its near edge, the
    // ground under the light sky all round.
    static void nearGround(Model&) { apptest::lookDownAt({0.0f, 0.0f, 0.0f}); }

    // The ground, ten times as wide, seen straight down from 300 units over it:
    // far past the focus, against the background the frame's clear leaves.
    static void farGround(Model& ground)
    {
        Matrix43 wide = ground.world;
        wide.axis(0) *= 10.0f;
        wide.axis(2) *= 10.0f;
        ground.setWorldMatrix(wide);
        Matrix43 view;
        view.axis(0) = {-1.0f, 0.0f, 0.0f};
        view.axis(1) = {0.0f, 0.0f, 1.0f};
        // The view looks along the third row negated.
        view.axis(2) = {0.0f, 1.0f, 0.0f};
        view.translation() = {0.0f, 300.0f, 0.0f};
        GameCore::instance().input().observerView.setPose(view);
    }

    // The far ground as above, and the box, half its size, six units under
    // the observer beside it: near and far in the same frame, apart on screen.
    static void farGroundAndNearBox(Model& ground)
    {
        farGround(ground);
        auto* box = dynamic_cast<Model*>(GameCore::instance().findObject("box", true).get());
        ASSERT_NE(box, nullptr);
        Matrix43 near = box->world;
        near.axis(0) *= 0.5f;
        near.axis(2) *= 0.5f;
        near.translation() = {1.5f, 294.0f, 0.0f};
        box->setWorldMatrix(near);
    }

    std::optional<gfx::DisplayMode> desktop;
};

// The camera's focus stays within a few units, so that the far ground lies
// past the far limit of the sharp range.
constexpr const char* NearFocus = "[camera]\r\ndof_minimal_focus_distance=1\r\ndof_maximum_focus_distance=5\r\n";

// How the bloom changes the near ground's frame, in the counts its test checks.
struct BloomChanges {
    std::size_t near = 0, nearBrightened = 0, far = 0, farChanged = 0, brightDarkened = 0;
    std::size_t light = 0, lightWhitened = 0;
};

BloomChanges bloomChanges(const Frame& plain, const Frame& bloom)
{
    BloomChanges c;
    // The sky is light grey, well over the bright pass's threshold (0.7 of
    // full in a channel); the ground in the light set's ambient and the lamp's
    // light is dark, under it in every channel.
    const auto bright = [&](uint32_t x, uint32_t y) { return plain.sum(x, y) >= 600; };
    const std::vector<int> toBright = distancesTo(plain, bright);
    // White: every channel at 250 or more.
    const auto white = [](uint32_t colour) {
        return ((colour >> 16) & 0xFFu) >= 250 && ((colour >> 8) & 0xFFu) >= 250 && (colour & 0xFFu) >= 250;
    };
    for (uint32_t y = 0; y < plain.height; ++y) {
        for (uint32_t x = 0; x < plain.width; ++x) {
            const int before = plain.sum(x, y), after = bloom.sum(x, y);
            if (bright(x, y)) {
                if (before - after >= ChangedBy)
                    ++c.brightDarkened;
                ++c.light;
                if (!white(plain.colour(x, y)) && white(bloom.colour(x, y)))
                    ++c.lightWhitened;
                continue;
            }
            if (before > 450)
                continue;
            const int distance = toBright[y * plain.width + x];
            if (distance <= 8) {
                ++c.near;
                if (after - before >= ChangedBy)
                    ++c.nearBrightened;
            } else if (distance >= 150) {
                ++c.far;
                if (std::abs(after - before) >= ChangedBy)
                    ++c.farChanged;
            }
        }
    }
    return c;
}

// The bloom's glow spreads over the ground's edge, only adds and leaves what
// lies below its threshold as it was.
void expectBloom(const Frame& plain, const Frame& bloom)
{
    ASSERT_FALSE(plain.colours.empty());
    ASSERT_EQ(plain.colours.size(), bloom.colours.size());
    const BloomChanges c = bloomChanges(plain, bloom);
    ASSERT_GT(c.near, 0u);
    ASSERT_GT(c.far, 0u);
    // The glow of the sky spreads over the ground's edge.
    EXPECT_GE(c.nearBrightened * 10, c.near * 9) << c.nearBrightened << " of " << c.near;
    // What lies below the threshold adds nothing: the ground away from the sky stays.
    EXPECT_EQ(c.farChanged, 0u) << "of " << c.far;
    // The bloom only adds.
    EXPECT_EQ(c.brightDarkened, 0u);
    // The overcast sky glows without turning white: the demo's sky sets a
    // threshold and a gain for it.
    EXPECT_LE(c.lightWhitened * 20, c.light) << c.lightWhitened << " of " << c.light;
}

TEST_F(DemoPostEffectsGl, BloomBrightensTheDarkGroundNextToTheBrightSkyOnly)
{
    const Frame plain = frameOf("pp_bloom=no\r\n", nearGround);
    ASSERT_FALSE(HasFatalFailure());
    const Frame bloom = frameOf("pp_bloom=yes\r\n", nearGround);
    ASSERT_FALSE(HasFatalFailure());
    expectBloom(plain, bloom);
}

// Full screen with anti-aliasing the back buffer has samples; the bloom's copy
// of it is resolved first and the bloom shows as without them.
TEST_F(DemoPostEffectsGl, BloomOverAMultisampledBackBufferBrightensAsWithout)
{
    const std::string fullScreen = "windowMode=false\r\naa=4x\r\n";
    const Frame plain = frameOf(fullScreen + "pp_bloom=no\r\n", nearGround);
    ASSERT_FALSE(HasFatalFailure());
    const Frame bloom = frameOf(fullScreen + "pp_bloom=yes\r\n", nearGround);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GE(plain.samples, 2u);
    EXPECT_EQ(bloom.samples, plain.samples);
    expectBloom(plain, bloom);
}

TEST_F(DemoPostEffectsGl, DepthOfFieldBlursTheFarGroundsOutline)
{
    const std::string settings = std::string("pp_bloom=no\r\n") + NearFocus;
    const Frame sharp = frameOf("pp_depth=no\r\n" + settings, farGround);
    ASSERT_FALSE(HasFatalFailure());
    const Frame blurred = frameOf("pp_depth=yes\r\n" + settings, farGround);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(sharp.colours.empty());
    ASSERT_EQ(sharp.colours.size(), blurred.colours.size());

    // The ground is dark, the background light.
    const auto ground = [&](uint32_t x, uint32_t y) { return sharp.sum(x, y) <= 400; };
    const auto background = [&](uint32_t x, uint32_t y) { return sharp.sum(x, y) >= 550; };
    const std::vector<int> toGround = distancesTo(sharp, ground);
    const std::vector<int> toBackground = distancesTo(sharp, background);
    std::size_t groundEdge = 0, groundEdgeLightened = 0, backgroundEdge = 0, backgroundEdgeDarkened = 0;
    std::size_t flat = 0, flatChanged = 0;
    for (uint32_t y = 0; y < sharp.height; ++y) {
        for (uint32_t x = 0; x < sharp.width; ++x) {
            const int before = sharp.sum(x, y), after = blurred.sum(x, y);
            const std::size_t at = y * sharp.width + x;
            if (ground(x, y) && toBackground[at] <= 3) {
                ++groundEdge;
                if (after - before >= ChangedBy)
                    ++groundEdgeLightened;
            } else if (background(x, y) && toGround[at] <= 3) {
                ++backgroundEdge;
                if (before - after >= ChangedBy)
                    ++backgroundEdgeDarkened;
            } else if (std::min(toGround[at], toBackground[at]) == 0 &&
                       std::max(toGround[at], toBackground[at]) >= 60) {
                ++flat;
                if (std::abs(after - before) >= ChangedBy)
                    ++flatChanged;
            }
        }
    }
    ASSERT_GT(groundEdge, 0u);
    ASSERT_GT(flat, 0u);
    // The outline runs into the background both ways.
    EXPECT_GE(groundEdgeLightened * 10, groundEdge * 9) << groundEdgeLightened << " of " << groundEdge;
    EXPECT_GE(backgroundEdgeDarkened * 10, backgroundEdge * 9) << backgroundEdgeDarkened << " of " << backgroundEdge;
    // Blurring keeps what is flat as it was.
    EXPECT_EQ(flatChanged, 0u) << "of " << flat;
}

TEST_F(DemoPostEffectsGl, DepthOfFieldsDebuggingViewShowsTheFarBlurInBlue)
{
    const Frame debug =
        frameOf(std::string("pp_bloom=no\r\npp_depth=yes\r\n") + NearFocus + "[render]\r\nHDR_debug_poisson=yes\r\n",
                farGround);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(debug.colours.empty());
    // The middle of the view is the far ground: no near blur, a strong far blur.
    const uint32_t middle = debug.colour(debug.width / 2, debug.height / 2);
    EXPECT_EQ((middle >> 16) & 0xFFu, 0u) << std::hex << middle;
    EXPECT_EQ((middle >> 8) & 0xFFu, 0u) << std::hex << middle;
    EXPECT_GE(middle & 0xFFu, 100u) << std::hex << middle;
}

// The focus at the box (six units) or at the ground (301 units): the
// frame's depth pass gives each point its own blur from its distance, so that
// what lies at the focus keeps its outline while the other blurs. The scene
// takes the whole back buffer, so that the post effect's images match the
// frame's pixels one to one.
TEST_F(DemoPostEffectsGl, DepthOfFieldBlursWhatLiesAwayFromTheFocusOnly)
{
    const std::string wholeBuffer = "[render]\r\nfixed_aspect_ratio=no\r\nHDR_debug_poisson=no\r\n";
    const auto focusAt = [&](int distance) {
        const std::string d = std::to_string(distance);
        return "pp_bloom=no\r\npp_depth=yes\r\n[camera]\r\ndof_minimal_focus_distance=" + d +
               "\r\ndof_maximum_focus_distance=" + d + "\r\n" + wholeBuffer;
    };
    const std::vector<std::string> shown{"ground", "box"};
    const Frame sharp = frameOf("pp_bloom=no\r\npp_depth=no\r\n" + wholeBuffer, farGroundAndNearBox, shown);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(sharp.colours.empty());

    // The box is unlit, black; the lit ground is dark; the background light.
    const auto box = [&](uint32_t x, uint32_t y) { return sharp.sum(x, y) <= 60; };
    const auto ground = [&](uint32_t x, uint32_t y) { return sharp.sum(x, y) >= 150 && sharp.sum(x, y) <= 450; };
    const auto background = [&](uint32_t x, uint32_t y) {
        return x < sharp.width && y < sharp.height && sharp.sum(x, y) >= 550;
    };
    const std::vector<int> toBackground = distancesTo(sharp, background);
    const std::vector<int> toObject = distancesTo(sharp, [&](uint32_t x, uint32_t y) { return !background(x, y); });

    // Pixels of one kind and how many of them changed.
    struct Count {
        std::size_t all = 0, changed = 0;
        void add(bool change) { ++all, changed += change ? 1 : 0; }
    };
    struct Case {
        int focus;
        bool groundInFocus;
    };
    for (const Case& c : {Case{6, false}, Case{301, true}}) {
        SCOPED_TRACE("focus " + std::to_string(c.focus));
        const Frame blurred = frameOf(focusAt(c.focus), farGroundAndNearBox, shown);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(sharp.colours.size(), blurred.colours.size());
        // Of what is in focus: its outline but the outermost pixel, and the
        // outermost pixel where the background lies to its right or below.
        Count keptOutline, keptRim, groundOutlineLightened, flat;
        for (uint32_t y = 0; y < sharp.height; ++y) {
            for (uint32_t x = 0; x < sharp.width; ++x) {
                const std::size_t at = y * sharp.width + x;
                const int before = sharp.sum(x, y), after = blurred.sum(x, y);
                const bool changed = std::abs(after - before) >= ChangedBy;
                const int out = toBackground[at];
                if (box(x, y) || (c.groundInFocus && ground(x, y))) {
                    if (out >= 2 && out <= 4)
                        keptOutline.add(changed);
                    if (background(x + 1, y) || background(x, y + 1))
                        keptRim.add(changed);
                }
                if (!c.groundInFocus && ground(x, y) && out <= 3)
                    groundOutlineLightened.add(after - before >= ChangedBy);
                // Inside an object or out in the background, away from every outline.
                if (std::max(out, toObject[at]) >= 30)
                    flat.add(changed);
            }
        }
        ASSERT_GT(keptOutline.all, 0u);
        ASSERT_GT(keptRim.all, 0u);
        ASSERT_GT(flat.all, 0u);
        // What lies at the focus keeps its outline, copied pixel for pixel.
        EXPECT_EQ(keptOutline.changed, 0u) << "of " << keptOutline.all;
        EXPECT_LE(keptRim.changed * 50, keptRim.all) << keptRim.changed << " of " << keptRim.all;
        // The far ground's outline runs into the background when the focus lies near.
        if (!c.groundInFocus) {
            ASSERT_GT(groundOutlineLightened.all, 0u);
            EXPECT_GE(groundOutlineLightened.changed * 10, groundOutlineLightened.all * 9)
                << groundOutlineLightened.changed << " of " << groundOutlineLightened.all;
        }
        // No point is lost (black) or softened away from the outlines.
        EXPECT_EQ(flat.changed, 0u) << "of " << flat.all;
    }
}

} // namespace
