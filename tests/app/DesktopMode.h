#pragma once
// The desktop's display mode on the OpenGL backend, for the tests that run the
// game windowed over the whole desktop, and the demo started so. The probe's
// window goes before the game starts its own.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/IntArray.h"
#include "core/Matrix43.h"
#include "core/PathTable.h"
#include "input/InputCore.h"
#include "model/ModelDataManager.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/gl/GlApi.h"
#include "platform/window/Window.h"
#include "render/RenderCore.h"
#include "render/VideoDevice.h"
#include "render/VideoSystem.h"
#include "scene/Scene.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "story/SaveGame.h"
#include "tests/app/GameRun.h"
#include "tests/app/ReleaseGame.h"

namespace apptest {

// The desktop's mode; none without video or without a mode, `whyNot` then
// saying which.
inline std::optional<platform::gfx::DisplayMode> desktopMode(std::string& whyNot)
{
    platform::window::Window probe;
    if (!probe.startVideo()) {
        whyNot = "no video: " + probe.lastError();
        return std::nullopt;
    }
    platform::gfx::DisplayMode desktop;
    if (platform::gfx::gl::createApi()->adapterDisplayMode(0, desktop) != platform::gfx::Result::Ok) {
        whyNot = "no desktop mode";
        return std::nullopt;
    }
    return desktop;
}

// Runs the started demo's game_start and its events, which load its scene;
// `scene` is then the current scene, "demo". A failure is fatal to the caller.
inline void enterDemoScene(Scene*& scene)
{
    GameCore& core = GameCore::instance();
    ASSERT_TRUE(core.scripts().engine().run("game_start"));
    core.scripts().engine().processEvents();
    scene = core.saveGame().currentScene();
    ASSERT_NE(scene, nullptr);
    ASSERT_STREQ(scene->name(), "demo");
}

// Puts the observer four units above and nine behind `point` (along -z),
// looking down at it.
inline void lookDownAt(const Vector& point)
{
    const float down = 5.0f / std::sqrt(106.0f);
    const float ahead = 9.0f / std::sqrt(106.0f);
    Matrix43 view;
    view.axis(0) = {1.0f, 0.0f, 0.0f};
    view.axis(1) = {0.0f, ahead, down};
    // The view looks along the third row negated.
    view.axis(2) = {0.0f, down, -ahead};
    view.translation() = {point.x, point.y + 4.0f, point.z - 9.0f};
    GameCore::instance().input().observerView.setPose(view);
}

// Hides every model and particle of the current scene that `keep` does not
// name, so a picture shows only what a test looks at.
inline void hideModelsAndParticlesBut(const std::function<bool(const GameObject&)>& keep)
{
    constexpr int32_t particleList = 0, modelList = 1;
    GameCore& core = GameCore::instance();
    for (const int32_t kind : {modelList, particleList}) {
        const IntArray* list = core.objectList(kind);
        ASSERT_NE(list, nullptr);
        for (const int32_t value : list->items) {
            const ObjectHandle handle(static_cast<uint32_t>(value));
            GameObject* object = handle.empty() ? nullptr : handle.get();
            if (object && !keep(*object))
                EXPECT_TRUE(core.customizeObject(nullptr, handle, false)) << object->name();
        }
    }
}

// Writes the demo (`seconds` of play, with or without its menu) with its
// shader package, windowed over the desktop with `videoLines` added to its
// video settings, and starts the engine on it with an OpenGL device; the
// scripts' start is the caller's. A failure is fatal to the calling test.
inline void startDemoOverDesktop(GameRun& game, const platform::gfx::DisplayMode& desktop, float seconds, bool menu,
                                 const std::string& videoLines)
{
    ASSERT_TRUE(writeDemoGame(game, seconds, menu));
    std::filesystem::copy_file(DEMO_SHADER_PACKAGE, game.root().file("shaders.0050"));
    std::ifstream demoIni(game.root().file("game.ini"), std::ios::binary);
    std::stringstream settings;
    settings << demoIni.rdbuf() << "\r\n[video]\r\nwindowMode=true\r\nres_width=" << desktop.width
             << "\r\nres_height=" << desktop.height << "\r\n"
             << videoLines;
    game.writeIni(settings.str());

    GameCore& core = GameCore::instance();
    // Model data an earlier test of this process left loaded belongs to its device.
    if (ModelDataManager* models = modelDataManager(core.render()))
        models->releaseAll();
    const int mode = game.root().initializePaths(core.paths());
    ASSERT_EQ(mode, PathTable::ModeGame);
    ASSERT_TRUE(core.initializeSystem(mode));
    ASSERT_TRUE(core.initializeEngine());
    ASSERT_NE(core.video().device().device(), nullptr);
}

// Releases the game's cores while the window still holds the GL context, as
// `releaseGame` does.
struct ReleaseGlDemo {
    ~ReleaseGlDemo() { releaseGame(); }
};

} // namespace apptest
