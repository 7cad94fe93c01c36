// The options inside the started game: the script global "setup" reaches the
// game's own input, sound core, video device and per-user setup.ini.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/GameCore.h"
#include "core/IniFile.h"
#include "core/PathTable.h"
#include "input/InputCore.h"
#include "render/VideoSystem.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "sound/SoundCore.h"
#include "tests/app/DemoOnNullDevice.h"
#include "tests/support/LuaChunks.h"

namespace {

class GameSetupRun : public apptest::DemoOnNullDevice {};

TEST_F(GameSetupRun, OptionsAppliedFromScriptsReachTheGameAndItsSetupFile)
{
    startDemo("");
    if (testing::Test::IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    lua_State* L = core.scripts().engine().state();
    EXPECT_EQ(testsupport::evalLua(L, "setup:classof()"), "GameSetup");
    // Pushed at start-up: the default sensitivities and the shader adapter's details.
    EXPECT_FLOAT_EQ(core.input().virtualDevices.setup.cursorSpeedX, 50.0f * 0.014f + 0.1f);
    EXPECT_EQ(testsupport::evalLua(L, "setup:maxGDetails()"), "2");
    EXPECT_NE(testsupport::evalLua(L, "setup:VResCount()"), "0");

    ASSERT_EQ(testsupport::runLua(L, "setup:init()"), "");
    EXPECT_EQ(testsupport::evalLua(L, "setup:setMouse(30)"), "true");
    EXPECT_EQ(testsupport::evalLua(L, "setup:setVolume(5, 25)"), "true");
    EXPECT_EQ(testsupport::evalLua(L, "setup:setVGamma(60)"), "true");
    EXPECT_EQ(testsupport::evalLua(L, "setup:apply()"), "true");

    EXPECT_FLOAT_EQ(core.input().virtualDevices.setup.cursorSpeedX, 30.0f * 0.014f + 0.1f);
    EXPECT_FLOAT_EQ(core.sound().volumes().channels[4].option, 0.25f);
    EXPECT_FLOAT_EQ(core.video().settings(1).gamma, 0.1f);
    IniFile written;
    ASSERT_GT(written.read(core.paths().get(PathTable::SetupIni), false), 0);
    const IniCategory* mouse = written.find("mouse");
    ASSERT_NE(mouse, nullptr);
    ASSERT_NE(mouse->find("sense"), nullptr);
    EXPECT_EQ(mouse->find("sense")->value(), "30.00");
    const IniCategory* sound = written.find("sound");
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(sound->find("music"), nullptr);
    EXPECT_EQ(sound->find("music")->value(), "0.25");
}

// setup.ini holds the player's options only: a comment of the game's own
// configuration (game.ini's lines above a section) never reaches it, even in
// a section both files share.
TEST_F(GameSetupRun, TheSetupFileWrittenByTheOptionsTakesNoCommentOfTheGamesConfiguration)
{
    startDemo("");
    if (testing::Test::IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    lua_State* L = core.scripts().engine().state();
    ASSERT_EQ(testsupport::runLua(L, "setup:init()"), "");
    EXPECT_EQ(testsupport::evalLua(L, "setup:apply()"), "true");

    std::ifstream setupFile(core.paths().get(PathTable::SetupIni), std::ios::binary);
    ASSERT_TRUE(setupFile.is_open());
    const std::string written((std::istreambuf_iterator<char>(setupFile)), std::istreambuf_iterator<char>());
    // The options of the section "game", which the game's configuration has too.
    EXPECT_NE(written.find("[game]\r\nsubtitles"), std::string::npos) << written;

    std::ifstream gameIni(std::string(DEMO_ROOT) + "/game.ini");
    ASSERT_TRUE(gameIni.is_open());
    int comments = 0;
    for (std::string line; std::getline(gameIni, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind(';', 0) != 0)
            continue;
        ++comments;
        EXPECT_EQ(written.find(line), std::string::npos) << line;
    }
    EXPECT_GT(comments, 0);
}

} // namespace
