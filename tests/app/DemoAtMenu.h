#pragma once
// The demo game started inside the test program at its main menu, on the
// OpenGL backend of the offscreen window, its clocks stepped by the test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/GameCore.h"
#include "core/PathTable.h"
#include "platform/window/Window.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/GameRun.h"

namespace apptest {

// Writes the demo game with its menu, the demo's shader package and a
// 640 x 480 window into the run's data root, starts the game core on it with
// the world and real clocks reading the counter, and runs its "game_start".
// The test is skipped where no video can be had.
inline void startDemoAtMenu(const GameRun& game, CounterClocks& clocks)
{
    platform::window::Window probe;
    if (!probe.startVideo())
        GTEST_SKIP() << "no video";
    ASSERT_TRUE(writeDemoGame(game, 600.0f, true));
    std::filesystem::copy_file(DEMO_SHADER_PACKAGE, game.root().file("shaders.0050"));
    std::ifstream demoIni(game.root().file("game.ini"), std::ios::binary);
    std::stringstream settings;
    settings << demoIni.rdbuf() << "\r\n[video]\r\nwindowMode=true\r\nres_width=640\r\nres_height=480\r\n";
    game.writeIni(settings.str());

    GameCore& core = GameCore::instance();
    const int mode = game.root().initializePaths(core.paths());
    ASSERT_EQ(mode, PathTable::ModeGame);
    ASSERT_TRUE(core.initializeSystem(mode));
    ASSERT_TRUE(core.initializeEngine());
    // Every frame lasts what the test says, however loaded the machine.
    clocks.install();
    ASSERT_TRUE(core.scripts().engine().run("game_start"));
}

} // namespace apptest
