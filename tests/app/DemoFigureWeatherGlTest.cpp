// The demo started inside the test program on the OpenGL backend of an
// offscreen window and walked into its scene, its clocks stepping a twentieth
// of a second a frame, with everything but the posed figure "watchman" hidden.
// The observer stands at the figure's eye level or a little below it. Seen
// from the side the lamp does not reach, the figure shows the scene light
// set's ambient instead of black; in the evening rain the rain falls to the
// ground the figure stands on, so the figure shows above the observer's eye
// level as it does below it. The figure's pixels are those that differ from
// the frame without it.

#include <gtest/gtest.h>

#include <cstddef>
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
#include "core/Vector.h"
#include "input/InputCore.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Pixels.h"
#include "render/VideoDevice.h"
#include "render/VideoSystem.h"
#include "scene/Scene.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DesktopMode.h"
#include "tests/app/GameRun.h"
#include "tests/render/GlFixture.h"

namespace demofigureweather {

namespace gfx = platform::gfx;

constexpr const char* Figure = "watchman";
// The figure stands at (1.5, -1, -0.5) on the ground, 1.8 tall; the lamp
// hangs above the origin.
constexpr float FigureX = 1.5f;
constexpr float FigureZ = -0.5f;
// A channel sum that tells the figure from what is behind it.
constexpr int Differs = 24;
// Every second pixel of every second row is looked at.
constexpr uint32_t Stride = 2;

// The frames with and without the figure, read back.
struct Shots {
    std::unique_ptr<gfx::Surface> with;
    std::unique_ptr<gfx::Surface> without;
};

// Three frames with the figure shown or hidden, the clocks standing still: the
// rain's drops fall by the clocks, so both frames show the same drops.
std::unique_ptr<gfx::Surface> frameWithFigure(bool shown)
{
    GameCore& core = GameCore::instance();
    EXPECT_TRUE(core.customizeObject(nullptr, core.findObject(Figure, true), shown));
    for (int i = 0; i < 3; ++i)
        core.mainLoop().frame();
    return gltest::readBackBuffer(*core.video().device().device());
}

// Starts the demo on the shader path, hides all but the figure, lets the
// evening rain set in when `rain` asks, puts the observer at `view` and reads
// the frames with and without the figure back. Skips without video; a
// failure is fatal to the calling test.
void shoot(bool rain, const Matrix43& view, Shots& shots)
{
    std::string whyNot;
    const std::optional<gfx::DisplayMode> desktop = apptest::desktopMode(whyNot);
    if (!desktop)
        GTEST_SKIP() << whyNot;
    // Declared first: the game's release may still read the clocks.
    apptest::CounterClocks clocks;
    apptest::GameRun game;
    apptest::ReleaseGlDemo release;
    apptest::startDemoOverDesktop(game, *desktop, 60.0f, false, "details=high\r\npp_bloom=no\r\n");
    if (::testing::Test::HasFatalFailure())
        return;
    GameCore& core = GameCore::instance();
    ASSERT_FALSE(core.video().device().isFixedPipeline());
    clocks.install();
    Scene* scene = nullptr;
    apptest::enterDemoScene(scene);
    if (::testing::Test::HasFatalFailure())
        return;
    apptest::hideModelsAndParticlesBut(
        [](const GameObject& object) { return std::strcmp(object.name(), Figure) == 0; });
    if (rain)
        ASSERT_TRUE(core.scripts().engine().run("demo_rain_starts"));
    else
        core.visible_rain(false);
    core.input().observerView.setPose(view);
    // The rain's field fills in around the observer.
    for (int i = 0; i < 20; ++i) {
        clocks.advance(0.05);
        core.mainLoop().frame();
    }
    shots.without = frameWithFigure(false);
    shots.with = frameWithFigure(true);
    ASSERT_TRUE(shots.without && shots.with);
}

// The observer at `at` looking level along +x (`towardsX`) or -x.
Matrix43 levelView(const Vector& at, bool towardsX)
{
    const float s = towardsX ? 1.0f : -1.0f;
    Matrix43 view;
    view.axis(0) = {0.0f, 0.0f, -s};
    view.axis(1) = {0.0f, 1.0f, 0.0f};
    // The view looks along the third row negated.
    view.axis(2) = {-s, 0.0f, 0.0f};
    view.translation() = at;
    return view;
}

int sumAt(gfx::Surface& surface, uint32_t x, uint32_t y)
{
    return gltest::channelSum(gfx::readPixel(surface, x, y).value_or(0));
}

TEST(DemoFigureWeatherGl, TheSideTheLampDoesNotReachShowsTheAmbientOfTheLightSet)
{
    // From beyond the figure, looking back at the lamp: the figure's lit side
    // faces away, and only the light set's ambient shows its side towards us.
    Shots shots;
    shoot(false, levelView({FigureX + 5.0f, -0.2f, FigureZ}, false), shots);
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure())
        return;
    const gfx::SurfaceDesc desc = shots.with->desc();
    std::size_t figure = 0;
    std::size_t black = 0;
    for (uint32_t y = 0; y < desc.height; y += Stride) {
        for (uint32_t x = 0; x < desc.width; x += Stride) {
            const int shown = sumAt(*shots.with, x, y);
            if (std::abs(shown - sumAt(*shots.without, x, y)) < Differs)
                continue;
            ++figure;
            // Far below the tan the ambient gives the figure's picture.
            black += shown < 60 ? 1 : 0;
        }
    }
    ASSERT_GE(figure * 100, std::size_t{desc.width / Stride} * (desc.height / Stride)) << figure << " pixels";
    EXPECT_LE(black * 10, figure) << black << " of " << figure << " pixels of the figure are black";
}

TEST(DemoFigureWeatherGl, InTheRainTheFigureShowsAboveEyeLevelAsBelowIt)
{
    // At the height of the figure's chest, 21.5 away, with many drops between:
    // the middle row of the screen is the eye level.
    Shots shots;
    shoot(true, levelView({-20.0f, 0.0f, 0.0f}, true), shots);
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure())
        return;
    const gfx::SurfaceDesc desc = shots.with->desc();
    const uint32_t middle = desc.height / 2;
    // The figure's columns: those where it stands out just below the eye
    // level. In them, how far the figure's pixels stand from what is behind,
    // above the eye level and below it.
    std::size_t above = 0, below = 0;
    long contrastAbove = 0, contrastBelow = 0;
    for (uint32_t x = 0; x < desc.width; x += Stride) {
        const uint32_t probe = middle + 4;
        if (std::abs(sumAt(*shots.with, x, probe) - sumAt(*shots.without, x, probe)) < Differs)
            continue;
        for (uint32_t y = 0; y < desc.height; y += Stride) {
            const int contrast = std::abs(sumAt(*shots.with, x, y) - sumAt(*shots.without, x, y));
            if (contrast < Differs)
                continue;
            (y < middle ? above : below) += 1;
            (y < middle ? contrastAbove : contrastBelow) += contrast;
        }
    }
    // The figure reaches 0.8 above the eye and 1.0 below it; the rain veils it
    // alike above and below it.
    ASSERT_GE(below, 20u);
    EXPECT_GE(above * 2, below) << above << " pixels of the figure above eye level, " << below << " below";
    EXPECT_GE(contrastAbove * static_cast<long>(below) * 2, contrastBelow * static_cast<long>(above))
        << "mean contrast " << contrastAbove / static_cast<long>(above == 0 ? 1 : above) << " above eye level, "
        << contrastBelow / static_cast<long>(below) << " below";
}

} // namespace demofigureweather
