// The demo game started inside the test program on the OpenGL backend of an
// offscreen window and walked into its scene, its clocks stepping a twentieth
// of a second a frame. Everything but the posed figure "watchman" (a skinned
// model, one bone a vertex, playing its turn) is hidden and the observer looks
// at the figure's side that faces the lamp. The figure's pixels (those that
// differ from the frame without it) show its picture lit by the lamp on the
// shader path, whose vertex programs move it by its bones; at details
// "minimum" its vertices are skinned on the CPU and cover the same pixels.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/MainLoop.h"
#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/IntArray.h"
#include "core/Matrix43.h"
#include "input/InputCore.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Pixels.h"
#include "render/RenderCore.h"
#include "render/VideoDevice.h"
#include "render/VideoSettings.h"
#include "render/VideoSystem.h"
#include "scene/Scene.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "story/SaveGame.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DesktopMode.h"
#include "tests/app/GameRun.h"
#include "tests/render/GlFixture.h"

namespace demofigure {

namespace gfx = platform::gfx;

constexpr const char* Figure = "watchman";
// A channel sum that tells the figure from the sky behind it.
constexpr int Differs = 24;
// The least channel sum of a lit pixel of the figure: its picture is a light
// tan, lit by the lamp at a slant; black stays far below.
constexpr int Lit = 60;
// Every second pixel of every second row is looked at.
constexpr uint32_t Stride = 2;

// The figure in one frame: which of the sampled pixels are its, and how many
// of those are lit.
struct FigureShot {
    std::size_t columns = 0;
    std::vector<bool> figure;
    std::size_t pixels = 0;
    std::size_t lit = 0;

    // The first and last sampled column of the figure in a sampled row; none
    // when the row holds none of it.
    std::optional<std::pair<std::size_t, std::size_t>> extent(std::size_t row) const
    {
        std::optional<std::pair<std::size_t, std::size_t>> span;
        for (std::size_t column = 0; column < columns; ++column) {
            if (!figure[row * columns + column])
                continue;
            if (!span)
                span = std::make_pair(column, column);
            span->second = column;
        }
        return span;
    }
};

std::unique_ptr<gfx::Surface> frameWithFigure(apptest::CounterClocks& clocks, bool shown)
{
    GameCore& core = GameCore::instance();
    EXPECT_TRUE(core.customizeObject(nullptr, core.findObject(Figure, true), shown));
    for (int i = 0; i < 3; ++i) {
        clocks.advance(0.05);
        core.mainLoop().frame();
    }
    return gltest::readBackBuffer(*core.video().device().device());
}

// Starts the demo at `details` (`shaders`: whether that is the shader path),
// hides all but the figure and reads the frames with and without it back.
// Skips without video; a failure is fatal to the calling test.
void shootFigure(const std::string& details, bool shaders, FigureShot& shot)
{
    std::string whyNot;
    const std::optional<gfx::DisplayMode> desktop = apptest::desktopMode(whyNot);
    if (!desktop)
        GTEST_SKIP() << whyNot;
    // Declared first: the game's release may still read the clocks.
    apptest::CounterClocks clocks;
    apptest::GameRun game;
    apptest::ReleaseGlDemo release;
    // Without the bloom, which high details take by default: its glow around
    // the lit figure would widen it on the shader path alone.
    apptest::startDemoOverDesktop(game, *desktop, 60.0f, false, "details=" + details + "\r\npp_bloom=no\r\n");
    if (::testing::Test::HasFatalFailure())
        return;
    GameCore& core = GameCore::instance();
    ASSERT_EQ(core.video().device().isFixedPipeline(), !shaders);
    clocks.install();
    Scene* scene = nullptr;
    apptest::enterDemoScene(scene);
    if (::testing::Test::HasFatalFailure())
        return;

    apptest::hideModelsAndParticlesBut(
        [](const GameObject& object) { return std::strcmp(object.name(), Figure) == 0; });
    core.visible_rain(false);
    // The figure stands at (1.5, -1, -0.5), the lamp above the origin: the
    // observer looks along +x at the figure's side towards the lamp.
    Matrix43 view;
    view.axis(0) = {0.0f, 0.0f, -1.0f};
    view.axis(1) = {0.0f, 1.0f, 0.0f};
    // The view looks along the third row negated.
    view.axis(2) = {-1.0f, 0.0f, 0.0f};
    view.translation() = {-1.5f, 0.0f, -0.5f};
    core.input().observerView.setPose(view);

    const std::unique_ptr<gfx::Surface> without = frameWithFigure(clocks, false);
    const std::unique_ptr<gfx::Surface> with = frameWithFigure(clocks, true);
    ASSERT_TRUE(without && with);
    const gfx::SurfaceDesc desc = with->desc();
    shot.columns = (desc.width + Stride - 1) / Stride;
    for (uint32_t y = 0; y < desc.height; y += Stride) {
        for (uint32_t x = 0; x < desc.width; x += Stride) {
            const int shown = gltest::channelSum(gfx::readPixel(*with, x, y).value_or(0));
            const int hidden = gltest::channelSum(gfx::readPixel(*without, x, y).value_or(0));
            const bool figure = std::abs(shown - hidden) >= Differs;
            shot.figure.push_back(figure);
            shot.pixels += figure ? 1 : 0;
            shot.lit += figure && shown >= Lit ? 1 : 0;
        }
    }
}

TEST(DemoFigureGl, TheSkinnedFigureIsLitByTheLampOnTheShaderPath)
{
    FigureShot shot;
    shootFigure("high", true, shot);
    if (IsSkipped() || HasFatalFailure())
        return;
    // The figure takes a good part of the view.
    EXPECT_GE(shot.pixels * 50, shot.figure.size()) << shot.pixels << " of " << shot.figure.size();
    EXPECT_GE(shot.lit * 10, shot.pixels * 8) << shot.lit << " of " << shot.pixels << " pixels of the figure are lit";
}

TEST(DemoFigureGl, TheFigureSkinnedOnTheCpuAtDetailsMinimumCoversThePixelsOfTheShaderPath)
{
    FigureShot onShaders;
    shootFigure("high", true, onShaders);
    if (IsSkipped() || HasFatalFailure())
        return;
    FigureShot onCpu;
    shootFigure("minimum", false, onCpu);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(onShaders.columns, onCpu.columns);
    ASSERT_EQ(onShaders.figure.size(), onCpu.figure.size());
    ASSERT_GE(onShaders.pixels * 50, onShaders.figure.size());
    // The same pose at the same game time: row by row the figure spans the same
    // columns. The two paths light it apart, so a faint edge may count on one
    // side only: an edge may stand two samples apart, and a few rows more.
    std::size_t rows = 0;
    std::size_t apart = 0;
    for (std::size_t row = 0; row < onCpu.figure.size() / onCpu.columns; ++row) {
        const auto cpu = onCpu.extent(row);
        const auto shaders = onShaders.extent(row);
        if (!cpu && !shaders)
            continue;
        ++rows;
        const auto near = [](std::size_t a, std::size_t b) { return (a > b ? a - b : b - a) <= 2; };
        if (!cpu || !shaders || !near(cpu->first, shaders->first) || !near(cpu->second, shaders->second))
            ++apart;
    }
    EXPECT_LE(apart * 10, rows) << apart << " of " << rows << " rows of the figure span other columns";
}

} // namespace demofigure
