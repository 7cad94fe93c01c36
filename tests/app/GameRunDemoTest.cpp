// The demo game as the build writes it, run headless with its timer shortened:
// it walks into its scene, plays its looping scene sound and ends by the
// scene's timer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/app/GameRun.h"
#include "tools/packwriter/VariableWriter.h"

namespace {

namespace fs = std::filesystem;

// The demo's staged sources with `seconds` for its timer, packed into the
// game's data root beside its settings; false when datapack failed.
bool writeDemo(const apptest::GameRun& game, float seconds)
{
    const std::string stage = game.dir().file("stage");
    fs::copy(DEMO_STAGE, stage, fs::copy_options::recursive);
    packwriter::VariableNode globals("root");
    globals.array("demo").text("name", "demo").number("seconds", seconds);
    game.dir().write("stage/data/000.pak/var/globals.ptxt4", packwriter::variableTree(globals));
    const std::string command =
        std::string(DATAPACK_PATH) + " --quiet --time 0 '" + stage + "' '" + game.root().path() + "'";
    if (std::system(command.c_str()) != 0)
        return false;
    fs::copy_file(std::string(DEMO_ROOT) + "/game.ini", game.root().file("game.ini"),
                  fs::copy_options::overwrite_existing);
    return true;
}

TEST(GameRunDemo, TheDemoEntersItsSceneLoopsItsSoundAndEndsByTheScenesTimer)
{
    apptest::GameRun game;
    ASSERT_TRUE(writeDemo(game, 0.2f));
    ASSERT_EQ(game.run(), 0) << game.errorOutput();
    const auto lines = game.logTexts("engine demo");
    apptest::expectInOrder(lines, {"Play game", "log():Demo scene [demo] entered", "log():Demo sound [hum] loops",
                                   "log():Demo timer [demo_end] fired", "Called exit from script",
                                   "Release resources..."});
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("CRITICAL"), std::string::npos) << line;
        EXPECT_EQ(line.find("Can't push scene"), std::string::npos) << line;
        EXPECT_EQ(line.find("Demo scene not loaded"), std::string::npos) << line;
    }
}

} // namespace
