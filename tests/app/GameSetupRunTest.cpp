// The options inside the started game: the script global "setup" reaches the
// game's own input, sound core, video device and per-user setup.ini.

#include <gtest/gtest.h>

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

} // namespace
