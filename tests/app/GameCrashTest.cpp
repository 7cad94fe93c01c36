// The game executable's crash report: a fault in the first frame, with the
// symbol tables loading on their own thread since start-up, is reported with
// the names of the game's own functions.

#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "tests/app/GameRun.h"
#include "tests/support/TempDir.h"

namespace {

using apptest::GameRun;

TEST(GameCrash, AFaultInTheFirstFrameGetsTheSymbolisedReport)
{
    GameRun game;
    packwriter::VariableNode globals("root");
    globals.array("demo").number("speed", 1.0f);
    packwriter::VariableNode locales("root");
    locales.array("system").wide("SF_ui_title", u"Quest");
    // The first frame's events spin until the fault comes.
    game.writeGame({{"main", "function system_reset() end\n"
                             "function game_start() sendEvent('spin') end\n"
                             "function spin() log('spinning') while true do end end\n"}},
                   &globals, &locales);
    ASSERT_TRUE(game.start());
    ASSERT_TRUE(game.waitForLog("log():spinning", 30, "quest"));
    game.signal(SIGSEGV);
    EXPECT_EQ(game.wait(30), -1) << "ended by the signal";

    const std::string log = testsupport::readFile(game.logPath("quest"));
    const std::size_t phase = log.find(" SysError | Exception at main loop\r\n");
    const std::size_t signal = log.find(" SysError | Signal: [SIGSEGV] sent by another process (");
    const std::size_t walk = log.find(" Info     | #00 0x");
    ASSERT_NE(phase, std::string::npos) << log;
    EXPECT_LT(phase, signal) << log;
    ASSERT_LT(signal, walk) << log;
    // The frame loop is named from the executable's symbol table: the dynamic
    // loader knows none of the game's own functions.
    EXPECT_NE(log.find("MainLoop", walk), std::string::npos) << log.substr(walk);
}

} // namespace
