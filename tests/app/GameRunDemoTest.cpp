// The demo game as the build writes it, run headless with its timer shortened:
// it walks into its scene, plays its looping scene sound and ends by the
// scene's timer. A script's os.exit in the demo's menu ends it at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/app/GameRun.h"

namespace {

TEST(GameRunDemo, TheDemoEntersItsSceneLoopsItsSoundAndEndsByTheScenesTimer)
{
    apptest::GameRun game;
    ASSERT_TRUE(apptest::writeDemoGame(game, 0.2f));
    ASSERT_EQ(game.run(), 0) << game.errorOutput();
    const auto lines = game.logTexts("engine demo");
    apptest::expectInOrder(lines, {"Play game", "log():Demo scene [demo] entered", "log():Demo sound [hum] loops",
                                   "log():Demo timer [demo_end] fired", "Called exit from script",
                                   "Release resources..."});
    // The script lists the scene's models through the World and switches the camera mode there and back:
    // those of the scene data, then those of its waypoints, the background
    // character last (the end of the scene's load makes it again).
    apptest::expectInOrder(lines, {"log():Demo scene [demo] entered",
                                   "log():Demo objects [crate, box, ground, hero, companion, gate_post, gate_leaf, pond, "
                                   "boat, banner, yard_frame, yard_lantern, yard_weight, yard_bucket, yard_shelf, "
                                   "yard_stone, yard_ring, lantern, fence_1, fence_2, fence_3, fence_4, flagstone, "
                                   "shed, shed_door, shed_chest, watchman, villager]",
                                   "log():Demo camera mode [4]", "log():Demo camera mode [0]"});
    // The scene's main dialog plays its one phrase, calling the demo's "dlg_" function.
    apptest::expectInOrder(lines, {"log():Demo dialog [demo.greeting] started",
                                   "log():Demo dialog [demo.greeting] of [demo] greets [crate] at [hero]",
                                   "log():Demo dialog [demo.greeting] finished", "log():Demo timer [demo_end] fired"});
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("CRITICAL"), std::string::npos) << line;
        EXPECT_EQ(line.find("Can't push scene"), std::string::npos) << line;
        EXPECT_EQ(line.find("Demo scene not loaded"), std::string::npos) << line;
    }
}

// A script ends the process through Lua's os.exit while the menu's still-frame
// items hold their textures: the game ends at once with the script's status and
// a line in the log, and no core is torn down out of the release order.
TEST(GameRunDemo, AScriptsOsExitInTheMenuEndsTheGameAtOnceWithItsStatus)
{
    apptest::GameRun game;
    ASSERT_TRUE(apptest::writeDemoGame(game, 600.0f, true));
    game.dir().write("stage/data/000.pak/zz_exit.lua", "local show = demo_menu_show\n"
                                                       "function demo_menu_show(screen)\n"
                                                       "  show(screen)\n"
                                                       "  sendEvent('zz_exit')\n"
                                                       "end\n"
                                                       "function zz_exit() log('exit now') os.exit(3) end\n");
    ASSERT_TRUE(apptest::packDemoStage(game));
    EXPECT_EQ(game.run(), 3) << game.errorOutput();
    const auto lines = game.logTexts("engine demo");
    apptest::expectInOrder(lines, {"Play game", "log():Demo menu shown", "log():exit now",
                                   "Process exit (status 3) while the game runs: it ends without releasing"});
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Release resources..."), 0);
    EXPECT_EQ(game.errorOutput().find("Sanitizer"), std::string::npos) << game.errorOutput();
}

} // namespace
