// The demo game started inside the test program on the OpenGL backend of an
// offscreen window, on the shader path of the demo's shader package, and
// walked into its scene. Everything but the posed figure "watchman" (a skinned
// model, one bone a vertex) is hidden and the observer looks at the figure's
// side that faces the lamp. The figure's pixels (those that differ from the
// frame without it) show its picture lit by the lamp, not black.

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
#include "tests/app/DesktopMode.h"
#include "tests/app/GameRun.h"
#include "tests/render/GlFixture.h"

namespace demofigure {

namespace gfx = platform::gfx;

constexpr int32_t ParticleList = 0;
constexpr int32_t ModelList = 1;
constexpr const char* Figure = "watchman";
// A channel sum that tells the figure from the sky behind it.
constexpr int Differs = 24;
// The least channel sum of a lit pixel of the figure: its picture is a light
// tan, lit by the lamp at a slant; black stays far below.
constexpr int Lit = 60;

struct ReleaseGlDemo {
    ~ReleaseGlDemo()
    {
        GameCore& core = GameCore::instance();
        core.release();
        core.video().settingsInForce() = VideoSettings{};
        core.video().device().flags = AdapterFlags{};
    }
};

int channelSum(uint32_t colour)
{
    return static_cast<int>((colour >> 16) & 0xFFu) + static_cast<int>((colour >> 8) & 0xFFu) +
           static_cast<int>(colour & 0xFFu);
}

std::unique_ptr<gfx::Surface> frameWithFigure(bool shown)
{
    GameCore& core = GameCore::instance();
    EXPECT_TRUE(core.customizeObject(nullptr, core.findObject(Figure, true), shown));
    for (int i = 0; i < 3; ++i)
        core.mainLoop().frame();
    return gltest::readBackBuffer(*core.video().device().device());
}

TEST(DemoFigureGl, TheSkinnedFigureIsLitByTheLampOnTheShaderPath)
{
    std::string whyNot;
    const std::optional<gfx::DisplayMode> desktop = apptest::desktopMode(whyNot);
    if (!desktop)
        GTEST_SKIP() << whyNot;
    apptest::GameRun game;
    ReleaseGlDemo release;
    apptest::startDemoOverDesktop(game, *desktop, 60.0f, false, "details=high\r\n");
    if (HasFatalFailure())
        return;
    GameCore& core = GameCore::instance();
    ASSERT_FALSE(core.video().device().isFixedPipeline());
    ASSERT_TRUE(core.scripts().engine().run("game_start"));
    core.scripts().engine().processEvents();
    Scene* scene = core.saveGame().currentScene();
    ASSERT_NE(scene, nullptr);
    ASSERT_STREQ(scene->name(), "demo");

    for (const int32_t kind : {ModelList, ParticleList}) {
        const IntArray* list = core.objectList(kind);
        ASSERT_NE(list, nullptr);
        for (const int32_t value : list->items) {
            const ObjectHandle handle(static_cast<uint32_t>(value));
            GameObject* object = handle.empty() ? nullptr : handle.get();
            if (object && std::strcmp(object->name(), Figure) != 0)
                EXPECT_TRUE(core.customizeObject(nullptr, handle, false)) << object->name();
        }
    }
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

    const std::unique_ptr<gfx::Surface> without = frameWithFigure(false);
    const std::unique_ptr<gfx::Surface> with = frameWithFigure(true);
    ASSERT_TRUE(without && with);
    const gfx::SurfaceDesc desc = with->desc();
    std::size_t sampled = 0;
    std::size_t figure = 0;
    std::size_t lit = 0;
    for (uint32_t y = 0; y < desc.height; y += 2) {
        for (uint32_t x = 0; x < desc.width; x += 2) {
            ++sampled;
            const int shown = channelSum(gfx::readPixel(*with, x, y).value_or(0));
            const int hidden = channelSum(gfx::readPixel(*without, x, y).value_or(0));
            if (std::abs(shown - hidden) < Differs)
                continue;
            ++figure;
            if (shown >= Lit)
                ++lit;
        }
    }
    // The figure takes a good part of the view.
    EXPECT_GE(figure * 50, sampled) << figure << " of " << sampled;
    EXPECT_GE(lit * 10, figure * 8) << lit << " of " << figure << " pixels of the figure are lit";
}

} // namespace demofigure
