// The demo game started inside the test program on the OpenGL backend of an
// offscreen window at high details with shadows, walked into its scene and lit
// by its shadow light set, so that the shadow lamp lights the posed figure
// "watchman" (a skinned model, one bone a vertex) and the figure casts its
// shadow onto the ground. The figure is held in two strides of its walk, one
// foot forward and the other back and then the other way round; in each the
// frame is read back with and without the figure and with and without the
// ground. The shadow's part beside the figure moves with the feet as they are
// drawn: it follows the pose the vertex programs give the figure, not the pose
// its mesh was made in.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/MainLoop.h"
#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/Matrix43.h"
#include "core/Vector.h"
#include "input/InputCore.h"
#include "model/Model.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Pixels.h"
#include "render/RenderCore.h"
#include "render/VideoDevice.h"
#include "render/VideoSystem.h"
#include "scene/Scene.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DesktopMode.h"
#include "tests/app/GameRun.h"
#include "tests/render/GlFixture.h"
#include "tests/support/LuaChunks.h"

namespace figureshadow {

namespace gfx = platform::gfx;

constexpr const char* Figure = "watchman";
constexpr const char* Ground = "ground";
// A channel sum that tells the figure from the sky behind it.
constexpr int Differs = 24;
// A channel sum the shadow must take away for a pixel to count as shadowed.
constexpr int DarkenedBy = 12;
// Pixels this close to the drawn figure are its edge, not the shadow's.
constexpr int FigureEdge = 2;

// Which pixels of a frame are the figure's and which its shadow's.
struct Masks {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<bool> figure;
    std::vector<bool> shadow;
};

// Whether the figure is drawn at most `FigureEdge` pixels from (x, y).
bool nearFigure(const Masks& masks, int x, int y)
{
    for (int dy = -FigureEdge; dy <= FigureEdge; ++dy) {
        for (int dx = -FigureEdge; dx <= FigureEdge; ++dx) {
            const int nx = x + dx;
            const int ny = y + dy;
            if (nx >= 0 && ny >= 0 && nx < static_cast<int>(masks.width) && ny < static_cast<int>(masks.height) &&
                masks.figure[static_cast<std::size_t>(ny) * masks.width + static_cast<std::size_t>(nx)])
                return true;
        }
    }
    return false;
}

// The walk held at the start of its cycle (the left foot back, the right one
// forward) or half way through (the other way round): a clip this slow keeps
// its pose while the shadow fades in.
constexpr std::array<const char*, 2> Strides = {"0[x0 hero_walk x1000 ,0.0001]", "0[x0.5 hero_walk x1000 ,0.0001]"};

// Shows the figure and the ground or not, hides every other model and
// particle (the story brings some later) and reads a frame back after the
// shadow's fade of a second.
std::unique_ptr<gfx::Surface> frameShowing(apptest::CounterClocks& clocks, bool figure, bool ground)
{
    apptest::hideModelsAndParticlesBut([&](const GameObject& object) {
        return (figure && std::strcmp(object.name(), Figure) == 0) ||
               (ground && std::strcmp(object.name(), Ground) == 0);
    });
    GameCore& core = GameCore::instance();
    EXPECT_TRUE(core.customizeObject(nullptr, core.findObject(Figure, true), figure));
    EXPECT_TRUE(core.customizeObject(nullptr, core.findObject(Ground, true), ground));
    for (int i = 0; i < 8; ++i) {
        clocks.advance(0.2);
        core.mainLoop().frame();
    }
    return gltest::readBackBuffer(*core.video().device().device());
}

// The figure's pixels (where it differs from the sky without the ground) and
// its shadow's (where the ground is darker with the figure than without it,
// away from the figure's pixels) in the pose `stride` plays.
void shoot(apptest::CounterClocks& clocks, const char* stride, Masks& masks)
{
    GameCore& core = GameCore::instance();
    auto* figure = dynamic_cast<Model*>(core.findObject(Figure, true).get());
    ASSERT_NE(figure, nullptr);
    ASSERT_TRUE(figure->sequence(stride));
    const std::unique_ptr<gfx::Surface> both = frameShowing(clocks, true, true);
    const std::unique_ptr<gfx::Surface> ground = frameShowing(clocks, false, true);
    const std::unique_ptr<gfx::Surface> alone = frameShowing(clocks, true, false);
    const std::unique_ptr<gfx::Surface> none = frameShowing(clocks, false, false);
    ASSERT_TRUE(both && ground && alone && none);
    const gfx::SurfaceDesc desc = both->desc();
    masks.width = desc.width;
    masks.height = desc.height;
    const std::size_t count = std::size_t{desc.width} * desc.height;
    masks.figure.assign(count, false);
    masks.shadow.assign(count, false);
    const auto sum = [](gfx::Surface& s, uint32_t x, uint32_t y) {
        return gltest::channelSum(gfx::readPixel(s, x, y).value_or(0));
    };
    for (uint32_t y = 0; y < desc.height; ++y) {
        for (uint32_t x = 0; x < desc.width; ++x)
            masks.figure[std::size_t{y} * desc.width + x] = std::abs(sum(*alone, x, y) - sum(*none, x, y)) >= Differs;
    }
    for (uint32_t y = 0; y < desc.height; ++y) {
        for (uint32_t x = 0; x < desc.width; ++x) {
            masks.shadow[std::size_t{y} * desc.width + x] =
                sum(*ground, x, y) - sum(*both, x, y) >= DarkenedBy &&
                !nearFigure(masks, static_cast<int>(x), static_cast<int>(y));
        }
    }
}

// The pixels of one pose's shadow that the other pose's shadow and both
// drawings leave alone: where the shadow moved with the pose.
struct Moved {
    std::size_t shadow = 0;
    // Of those, the ones nearer to where this pose alone draws the figure
    // than to where the other pose alone does.
    std::size_t byItsOwnFeet = 0;
};

Moved movedShadow(const Masks& self, const Masks& other)
{
    const int width = static_cast<int>(self.width);
    const int height = static_cast<int>(self.height);
    const auto index = [width](int x, int y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    };
    // Where one drawing alone has the figure, every second pixel of every second row.
    std::vector<std::pair<int, int>> ownFigure;
    std::vector<std::pair<int, int>> otherFigure;
    for (int y = 0; y < height; y += 2) {
        for (int x = 0; x < width; x += 2) {
            if (self.figure[index(x, y)] && !other.figure[index(x, y)])
                ownFigure.emplace_back(x, y);
            if (other.figure[index(x, y)] && !self.figure[index(x, y)])
                otherFigure.emplace_back(x, y);
        }
    }
    const auto nearest = [](const std::vector<std::pair<int, int>>& points, int x, int y) {
        long best = std::numeric_limits<long>::max();
        for (const auto& [px, py] : points)
            best = std::min(best, static_cast<long>(px - x) * (px - x) + static_cast<long>(py - y) * (py - y));
        return best;
    };
    Moved moved;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!self.shadow[index(x, y)] || other.shadow[index(x, y)] || nearFigure(other, x, y))
                continue;
            ++moved.shadow;
            if (nearest(ownFigure, x, y) < nearest(otherFigure, x, y))
                ++moved.byItsOwnFeet;
        }
    }
    return moved;
}

class DemoFigureShadowGl : public ::testing::TestWithParam<const char*> {};

TEST_P(DemoFigureShadowGl, TheFigureCastsTheShadowOfThePoseItIsDrawnIn)
{
    std::string whyNot;
    const std::optional<gfx::DisplayMode> desktop = apptest::desktopMode(whyNot);
    if (!desktop)
        GTEST_SKIP() << whyNot;
    // Declared first: the game's release may still read the clocks.
    apptest::CounterClocks clocks;
    apptest::GameRun game;
    apptest::ReleaseGlDemo release;
    // Without the bloom, on by default at high details: its glow around the
    // figure and the floor's edge differs between the frames compared.
    apptest::startDemoOverDesktop(game, *desktop, 60.0f, false,
                                  std::string("details=high\r\npp_bloom=no\r\nshadows=") + GetParam() + "\r\n");
    if (HasFatalFailure())
        return;
    GameCore& core = GameCore::instance();
    ASSERT_FALSE(core.video().device().isFixedPipeline());
    clocks.install();
    Scene* scene = nullptr;
    apptest::enterDemoScene(scene);
    if (HasFatalFailure())
        return;
    core.visible_rain(false);
    // The models take the shadow lamp's light set at every time of day.
    lua_State* L = core.scripts().engine().state();
    for (int mode = 0; mode < 4; ++mode)
        ASSERT_EQ(testsupport::evalLua(L, "world:setLightSet('demo_shadow', " + std::to_string(mode) + ")"), "true");

    // The figure stands at (1.5, -1, -0.5) facing -z, the shadow lamp at
    // (3, 4, 0) to its right: the observer looks from the figure's front left,
    // where its shadow falls, down at its feet.
    const auto* figure = dynamic_cast<Model*>(core.findObject(Figure, true).get());
    ASSERT_NE(figure, nullptr);
    const Vector at = figure->world.translation();
    const Vector eye{at.x - 1.2f, at.y + 1.4f, at.z - 1.4f};
    const Vector target{at.x - 0.3f, at.y, at.z - 0.1f};
    const Vector back = (eye - target).normalized();
    const Vector right = cross(back, Vector{0.0f, 1.0f, 0.0f}).normalized();
    Matrix43 view;
    view.axis(0) = right;
    view.axis(1) = cross(right, back);
    // The view looks along the third row negated.
    view.axis(2) = back;
    view.translation() = eye;
    core.input().observerView.setPose(view);

    std::array<Masks, 2> shots;
    for (std::size_t k = 0; k < Strides.size(); ++k) {
        shoot(clocks, Strides[k], shots[k]);
        if (HasFatalFailure())
            return;
    }
    for (std::size_t k = 0; k < shots.size(); ++k) {
        SCOPED_TRACE(Strides[k]);
        const std::size_t shadow =
            static_cast<std::size_t>(std::count(shots[k].shadow.begin(), shots[k].shadow.end(), true));
        // The figure's shadow lies on the ground in view.
        ASSERT_GE(shadow * 100, shots[k].shadow.size()) << shadow << " of " << shots[k].shadow.size();
        // Where a foot is drawn forward or back, its shadow goes with it: a
        // part of the shadow is this pose's alone, and most of that part lies
        // by the feet where this pose alone draws them. A shadow cast in the
        // pose the mesh was made in stays where it is in both poses.
        const Moved moved = movedShadow(shots[k], shots[1 - k]);
        EXPECT_GE(moved.shadow * 50, shadow) << moved.shadow << " of the shadow's " << shadow << " pixels moved";
        EXPECT_GE(moved.byItsOwnFeet * 3, moved.shadow * 2)
            << moved.byItsOwnFeet << " of " << moved.shadow << " moved pixels lie by this pose's feet";
    }
}

INSTANTIATE_TEST_SUITE_P(HardAndSoft, DemoFigureShadowGl, ::testing::Values("yes", "soft"));

} // namespace figureshadow
