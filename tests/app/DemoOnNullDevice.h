#pragma once
// The demo game started inside the test program on the null graphics device of
// a shader-model-2 adapter, with the demo's shader package, and walked into its
// scene by its queued event. The device's call log shows what its frames draw.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/MainLoop.h"
#include "core/GameCore.h"
#include "core/PathTable.h"
#include "model/ModelDataManager.h"
#include "platform/gfx/null/NullGfx.h"
#include "platform/window/Window.h"
#include "render/RenderContext.h"
#include "render/RenderCore.h"
#include "render/VideoDevice.h"
#include "render/VideoSettings.h"
#include "render/VideoSystem.h"
#include "scene/ParticleData.h"
#include "scene/Scene.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "story/SaveGame.h"
#include "tests/app/GameRun.h"
#include "tests/app/ReleaseGame.h"
#include "tests/render/VideoFixture.h"

namespace apptest {

// The demo's game released as `releaseGame` does.
inline void releaseDemoOnNullDevice()
{
    releaseGame();
}

struct ReleaseDemoOnNullDevice {
    ~ReleaseDemoOnNullDevice() { releaseDemoOnNullDevice(); }
};

// The render context's items of this frame for the data slot, over the
// camera.
inline std::size_t queuedItems(const ParticleDataSlot& slot, const Matrix43& camera)
{
    RenderContext& context = GameCore::instance().render().context();
    context.update(&camera);
    std::size_t count = 0;
    for (const RenderQueueGroup& group : context.queue(0).groups()) {
        for (int32_t i = 0; i < group.count; ++i)
            count += group.items[static_cast<std::size_t>(i)].entry == &slot.renderEntry ? 1 : 0;
    }
    return count;
}


class DemoOnNullDevice : public ::testing::Test {
protected:
    // Writes the demo with its shader package and the [video] lines
    // `videoLines` (each ending in CR LF, after windowMode=true), starts it and
    // walks it into its scene, or with `menu` leaves it at its main menu.
    // Skips without video.
    void startDemo(const std::string& videoLines, bool menu = false)
    {
        platform::window::Window probe;
        if (!probe.startVideo())
            GTEST_SKIP() << "no video";
        ASSERT_TRUE(writeDemoGame(game, 60.0f, menu));
        std::filesystem::copy_file(DEMO_SHADER_PACKAGE, game.root().file("shaders.0050"));
        std::ifstream demoIni(game.root().file("game.ini"), std::ios::binary);
        std::stringstream settings;
        settings << demoIni.rdbuf() << "\r\n[video]\r\nwindowMode=true\r\n" << videoLines;
        game.writeIni(settings.str());
        if (menu)
            startGame();
        else
            enterDemo();
    }

    // Starts the written demo and walks it into its scene.
    void enterDemo()
    {
        startGame();
        if (HasFatalFailure())
            return;
        scene = GameCore::instance().saveGame().currentScene();
        ASSERT_NE(scene, nullptr);
        ASSERT_STREQ(scene->name(), "demo");
    }

    // Starts the written demo and runs the events its start queues.
    void startGame()
    {
        GameCore& core = GameCore::instance();
        // Model data an earlier test of this process left loaded belongs to its device.
        if (ModelDataManager* models = modelDataManager(core.render()))
            models->releaseAll();
        core.setGraphicsApi([control = control] { return platform::gfx::null::createApi(control); });
        const int mode = game.root().initializePaths(core.paths());
        ASSERT_EQ(mode, PathTable::ModeGame);
        ASSERT_TRUE(core.initializeSystem(mode));
        ASSERT_TRUE(core.initializeEngine());
        ASSERT_TRUE(core.scripts().engine().run("game_start"));
        core.scripts().engine().processEvents();
    }

    // One frame of the main loop; the device's calls of that frame.
    std::vector<std::string> frame()
    {
        control->clearLog();
        GameCore::instance().mainLoop().frame();
        return control->log();
    }

    std::shared_ptr<platform::gfx::null::Control> control = std::make_shared<platform::gfx::null::Control>(
        platform::gfx::null::Config{{videotest::adapter("Null Graphics Adapter", videotest::commonModes(), true)}});
    GameRun game;
    ReleaseDemoOnNullDevice release;
    Scene* scene = nullptr;
};

} // namespace apptest
