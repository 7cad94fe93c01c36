// The game executable on fixture data roots: start-up, play, the exit paths and
// the process exit status.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/system/SingleInstance.h"
#include "tests/app/GameRun.h"
#include "tests/support/DataRoot.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/QuestWriter.h"

namespace {

using apptest::GameRun;
using packwriter::VariableNode;

VariableNode globalTree()
{
    VariableNode root("root");
    root.array("demo").number("speed", 1.0f);
    return root;
}

// The title also names the per-user folder, with A-Z lower-cased: "Quest" logs under "quest", the
// folder most tests here read.
VariableNode localeTree(std::u16string_view title)
{
    VariableNode root("root");
    root.array("system").wide("SF_ui_title", title).wide("mm_exit", u"Exit");
    return root;
}

// A game of one script with the standard variables, named `title`.
void writeGame(GameRun& game, const std::string& script, std::u16string_view title = u"Quest")
{
    // Both trees are only borrowed by the call, which writes them into the package before it
    // returns.
    const VariableNode globals = globalTree();
    const VariableNode locales = localeTree(title);
    game.writeGame({{"main", script}}, &globals, &locales);
}

// Counts lines equal to the whole text. expectInOrder passes over extra lines, so a repeated or
// unwanted message has to be caught by this count.
long countOf(const std::vector<std::string>& lines, const std::string& text)
{
    return std::count(lines.begin(), lines.end(), text);
}

TEST(GameRun, PlaysUntilTheScriptsExitAndReleasesInOrder)
{
    GameRun game;
    writeGame(game, apptest::quittingScript(120));
    ASSERT_EQ(game.run(), 0) << game.errorOutput();

    const auto lines = game.logTexts("quest");
    // The reset is logged before the engine's initialization is done, so the scripts already run
    // there, while game_start comes only after the game loop is entered.
    apptest::expectInOrder(lines, {"Enter to game mode",
                                   std::string(44, '-'),
                                   "Data version base = 00000000, runtime = 0000000B",
                                   "log():reset",
                                   "Engine initialization done",
                                   "Play game",
                                   "Enter game loop mode",
                                   "log():started",
                                   "Called exit from script",
                                   "Exit",
                                   "Exit from game",
                                   "Releasing game loop...",
                                   "Release resources...",
                                   "Exit from game."});
    EXPECT_EQ(countOf(lines, "Release resources..."), 1);
    EXPECT_EQ(countOf(lines, "Called exit from script"), 1);
}

TEST(GameRun, TheSplashScreenBesideTheExecutableIsImportedAtStartUp)
{
    GameRun game;
    writeGame(game, apptest::quittingScript(1));
    packwriter::DdsImage splash(packwriter::DdsFormat::A8R8G8B8, 8, 8);
    // 8 by 8 pixels make 64 values of 32 bits each, all of one colour.
    const std::vector<uint32_t> pixels(64, 0xFF336699u);
    splash.levels.push_back(packwriter::ddsLevel(packwriter::DdsFormat::A8R8G8B8, pixels, 8, 8));
    // "game" is the data root's folder, the one that also takes game.ini.
    game.dir().write("game/splash_screen.dds", packwriter::ddsFile(splash));
    ASSERT_EQ(game.run(), 0) << game.errorOutput();
    EXPECT_EQ(countOf(game.logTexts("quest"), "Import external texture [splash_screen.dds]."), 1);
}

TEST(GameRun, TheSoundDeviceStartsAfterTheScriptsAndIsReleased)
{
    GameRun game;
    writeGame(game, apptest::quittingScript(60));
    ASSERT_EQ(game.run(), 0) << game.errorOutput();
    const auto lines = game.logTexts("quest");
    apptest::expectInOrder(lines, {"Initialize sound:", "Set sound primary buffer quality to 44100Hz/16Bit/2Ch",
                                   "Engine initialization done", "Release resources..."});
    // Both texts report a failure, so their absence is the sign that the device was opened and
    // released.
    EXPECT_EQ(countOf(lines, "Sound NOT initialized"), 0);
    EXPECT_EQ(countOf(lines, "Sound device not released."), 0);
}

// The timer's event is the only thing that quits this game. Were the timers not advanced by the
// frames, the run would last until wait() kills it and returns -1.
TEST(GameRun, GlobalTimersRunWithTheFrames)
{
    GameRun game;
    writeGame(game, "function system_reset() end\n"
                    "function game_start()\n"
                    "  timersAPI:getGlobal():create('end', 0.2):setEvent(onAction, 'ended')\n"
                    "end\n"
                    "function ended(timer) log('fired ', timer:id()) world:quitGame() end\n");
    ASSERT_EQ(game.run(), 0) << game.errorOutput();
    apptest::expectInOrder(game.logTexts("quest"), {"Enter game loop mode", "log():fired end",
                                                    "Called exit from script", "Releasing game loop..."});
}

// The colon, the slash and the tab each become one blank and the letters are lower-cased, which
// turns the title into "my game .. two". The dots may stay, being only a part of the name.
TEST(GameRun, TheTitleNamesThePerUserFolderWithoutSeparatorsOrControls)
{
    GameRun game;
    writeGame(game, apptest::quittingScript(1), u"My:Game/..\tTwo");
    ASSERT_EQ(game.run(), 0) << game.errorOutput();
    EXPECT_TRUE(std::filesystem::exists(game.logPath("my game .. two")));
}

// The colon becomes a blank beside the one already in the title, hence the two blanks before the 2
// in the expected path.
TEST(GameRun, TheTitleKeepsTheLettersOfTheGameCodePage)
{
    GameRun game;
    writeGame(game, apptest::quittingScript(1), u"\u0418\u0433\u0440\u0430: 2");
    ASSERT_EQ(game.run(), 0) << game.errorOutput();
    // Windows-1251 bytes of the Cyrillic letters; only A-Z are lower-cased.
    EXPECT_TRUE(std::filesystem::exists(game.logPath("\xC8\xE3\xF0\xE0  2")));
}

// A folder named ".." would put the log beside the Games folder instead of inside it. The title is
// refused with a log line, the default folder "game" is used and the game still ends with status
// 0.
TEST(GameRun, ATitleThatWouldLeaveTheGamesFolderKeepsTheDefault)
{
    GameRun game;
    writeGame(game, apptest::quittingScript(1), u"..");
    ASSERT_EQ(game.run(), 0) << game.errorOutput();
    const auto lines = game.logTexts("game");
    EXPECT_EQ(countOf(lines, "Game title [..] can't name the game's folder"), 1);
}

TEST(GameRun, ASecondInstanceIsRefusedWithoutTouchingTheLog)
{
    GameRun game;
    writeGame(game, apptest::quittingScript(1));

    // The test process takes the instance in the same runtime folder that the child will be given,
    // so the variable is set before acquire(). Both objects live to the end of the test, which
    // keeps the instance held while the game runs.
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", game.runtimeFolder().c_str());
    platform::system::SingleInstance first;
    ASSERT_EQ(first.acquire(), platform::system::SingleInstance::Result::Acquired);

    EXPECT_EQ(game.run(), 1);
    EXPECT_NE(game.errorOutput().find("Other application instance already run"), std::string::npos);
    // Neither the title's folder nor the default one has a log, so the refusal comes before any
    // log file is made.
    EXPECT_FALSE(std::filesystem::exists(game.logPath("quest")));
    EXPECT_FALSE(std::filesystem::exists(game.logPath("game")));
}

// System initialisation fails with status 1 and releases once.
void expectSystemFailure(GameRun& game, const std::string& cause)
{
    ASSERT_EQ(game.run(), 1) << game.errorOutput();
    // These failures come before the title is known, so the log is in the default folder.
    const auto lines = game.logTexts();
    apptest::expectInOrder(lines, {cause, "Can't initialize system resources", "Releasing game loop...",
                                   "Release resources...", "Exit from game."});
    EXPECT_EQ(countOf(lines, "Release resources..."), 1);
    EXPECT_EQ(countOf(lines, "Play game"), 0);
    // The terminal gets one line naming the cause and the log.
    EXPECT_EQ(game.errorOutput(), "Game start-up failed: " + cause + " (log: " + game.logPath() + ")\n");
}

TEST(GameRun, WithoutADataRootSystemInitialisationFails)
{
    // writeGame is not called, so the rules and the package it would write are absent.
    GameRun game;
    expectSystemFailure(game, "Can't initialize game file resources database");
}

TEST(GameRun, BrokenPackageRulesFailSystemInitialisation)
{
    GameRun game;
    writeGame(game, apptest::quittingScript(1));
    // Replaces the rules writeGame wrote; the package itself stays intact. Unlike those rules,
    // these begin with an extension line that stands ahead of the package heading.
    game.root().writeRules(".lua >> scripts\r\n[data/#.pak]\r\n.lua >> scripts\r\n");
    expectSystemFailure(game, "Can't initialize game file resources database");
}

TEST(GameRun, ADamagedPackageLosesTheVariablesAndFailsSystemInitialisation)
{
    GameRun game;
    writeGame(game, apptest::quittingScript(1));
    const std::string package = game.root().file("data/000.pak");
    // The trailing offset of the header block points past the file.
    ASSERT_TRUE(testsupport::overwriteU32(package, testsupport::fileSize(package) - 4, 0x7FFFFFF0u));
    expectSystemFailure(game, "Can't initialize game variables");
}

TEST(GameRun, MissingVariablesFailSystemInitialisation)
{
    GameRun game;
    const VariableNode globals = globalTree();
    // The null leaves the localised tree out while the global one is there, so one missing tree is
    // enough to fail.
    game.writeGame({{"main", apptest::quittingScript(1)}}, &globals, nullptr);
    expectSystemFailure(game, "Can't initialize game variables");
}

TEST(GameRun, AFailedScriptStartEndsEngineInitialisationWithStatus2)
{
    GameRun game;
    // Unlike the other scripts here, this one defines no system_reset. The variables were read by
    // then, so the log is under the title, and the status is 2 where a system failure gives 1.
    writeGame(game, "function game_start() end\n");
    ASSERT_EQ(game.run(), 2) << game.errorOutput();
    const auto lines = game.logTexts("quest");
    apptest::expectInOrder(lines, {"Can't initialize script engine", "Can't initialize engine resources",
                                   "Releasing game loop...", "Release resources...", "Exit from game."});
    EXPECT_EQ(countOf(lines, "Play game"), 0);
    EXPECT_EQ(game.errorOutput(),
              "Game start-up failed: Can't initialize script engine (log: " + game.logPath("quest") + ")\n");
}

TEST(GameRun, AnUnreadableQuestFileEndsEngineInitialisation)
{
    GameRun game;
    const VariableNode globals = globalTree();
    const VariableNode locales = localeTree(u"Quest");
    packwriter::Bytes damaged = packwriter::questFile({{"main", {{"start", {{"first", {}}}}}, {}}});
    // Two bytes short, the file breaks off inside its data.
    damaged.resize(damaged.size() - 2);
    // An intact quest file goes in beside the damaged one, and a single unreadable file still
    // stops the start. The script is a working one, so the scripts are not what fails.
    game.writeGame({{"main", apptest::quittingScript(1)}}, &globals, &locales,
                   {{".quest", "good", packwriter::questFile({{"shared", {}, {}}})}, {".quest", "main", damaged}});
    ASSERT_EQ(game.run(), 2) << game.errorOutput();
    const auto lines = game.logTexts("quest");
    apptest::expectInOrder(lines, {"Input devices initialized", "Can't read resource [main] data",
                                   "Can't initialize quests engine", "Can't initialize engine resources",
                                   "Release resources...", "Exit from game."});
    EXPECT_EQ(countOf(lines, "Play game"), 0);
}

TEST(GameRun, LinesLoggedBeforeTheTitleIsKnownLandInTheTitlesLog)
{
    GameRun game;
    writeGame(game, apptest::quittingScript(1));
    // The resource log writes lines while the packages are read, before the title.
    game.writeIni("[debug]\r\nresource_log = yes\r\n");
    ASSERT_EQ(game.run(), 0) << game.errorOutput();
    const auto lines = game.logTexts("quest");
    apptest::expectInOrder(lines, {"Enter to game mode", "Load package [" + game.root().file("data/000.pak") + "]",
                                   "Engine initialization done", "Exit from game."});
    // From Games/game/log/game.log the two steps up lead to Games/game: the default folder itself
    // must not exist, not just its log.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(game.logPath("game")).parent_path().parent_path()));
}

TEST(GameRun, ThePreviousRunsLogIsKeptUnderItsBackupName)
{
    GameRun game;
    writeGame(game, apptest::quittingScript(1));
    ASSERT_EQ(game.run(), 0) << game.errorOutput();
    // Read before the second run, which puts a new log at this path.
    const std::string firstLog = testsupport::readFile(game.logPath("quest"));
    ASSERT_FALSE(firstLog.empty());
    ASSERT_EQ(game.run(), 0) << game.errorOutput();

    // <log folder>/backup/<start time of the second run>/game.log
    const std::filesystem::path backups = std::filesystem::path(game.logPath("quest")).parent_path() / "backup";
    std::vector<std::filesystem::path> kept;
    // The folder's name is a start time the test can't know, so whatever the backup folder holds
    // is listed and must be exactly one entry.
    for (const auto& run : std::filesystem::directory_iterator(backups))
        kept.push_back(run.path() / "game.log");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(testsupport::readFile(kept[0].string()), firstLog);
    // The new run still starts a log of its own.
    EXPECT_EQ(countOf(game.logTexts("quest"), "Enter to game mode"), 1);
}

TEST(GameRun, WithoutGameStartTheSceneStartFailsAndTheGameReleasesOnce)
{
    GameRun game;
    writeGame(game, "function system_reset() end\n");
    // The failed scene start still gives status 0, unlike the failures during initialization.
    ASSERT_EQ(game.run(), 0) << game.errorOutput();
    const auto lines = game.logTexts("quest");
    // The release of the game loop is logged twice, once on each side of "Exit from game.", yet
    // the resources must be released only once, which the count below checks.
    apptest::expectInOrder(lines, {"Enter game loop mode", "Scene initialization SCRIPT crashed.",
                                   "Releasing game loop...", "Release resources...", "Exit from game.",
                                   "Exit from game", "Releasing game loop..."});
    EXPECT_EQ(countOf(lines, "Release resources..."), 1);
}

TEST(GameRun, ClosingTheWindowRaisesTheScriptEventAndTheScriptsDecide)
{
    GameRun game;
    // The script counts the close requests and quits at the second, so the first one shows that a
    // request alone doesn't end the game.
    const std::string scripts = "closes = 0\n"
                                "function system_reset() end\n"
                                "function game_start() log('waiting') end\n"
                                "function game_close_window()\n"
                                "  closes = closes + 1\n"
                                "  log('close ', closes)\n"
                                "  if closes == 2 then world:quitGame() end\n"
                                "end\n";
    writeGame(game, scripts);
    ASSERT_TRUE(game.start());
    ASSERT_TRUE(game.waitForLog("log():waiting", 30, "quest"));
    // A quit request (here the termination signal) is a close request of the window.
    game.signal(SIGTERM);
    // The second signal waits until the first is handled: pending signals of one kind merge, so
    // two sent in a row could arrive as one.
    ASSERT_TRUE(game.waitForLog("log():close 1", 30, "quest"));
    game.signal(SIGTERM);
    ASSERT_EQ(game.wait(), 0) << game.errorOutput();
    apptest::expectInOrder(game.logTexts("quest"), {"log():close 1",
                                                    "log():close 2",
                                                    "Called exit from script", "Releasing game loop..."});
}

TEST(GameRun, AQuitRequestEndsAScriptCaughtInAnEndlessLoop)
{
    struct Case {
        const char* what;
        int signal;
        std::string scripts;
    };
    const std::string spinInEvent = "function system_reset() end\n"
                                    "function game_start() sendEvent('spin') end\n"
                                    "function spin() log('spinning') while true do end end\n";
    // A script's own pcall does not keep it running.
    const std::string spinUnderPcall = "function system_reset() end\n"
                                       "function game_start() sendEvent('spin') end\n"
                                       "function spin()\n"
                                       "  log('spinning')\n"
                                       "  while true do pcall(function() while true do end end) end\n"
                                       "end\n";
    const Case cases[] = {
        {"SIGTERM in an event", SIGTERM, spinInEvent},
        {"SIGINT in an event", SIGINT, spinInEvent},
        {"SIGTERM under pcall", SIGTERM, spinUnderPcall},
    };
    // The three games run side by side: each run is mostly its start-up and the
    // second the quit request waits, neither of which needs the others done.
    std::vector<std::unique_ptr<GameRun>> games;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameRun& game = *games.emplace_back(std::make_unique<GameRun>());
        writeGame(game, c.scripts);
        ASSERT_TRUE(game.start());
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        // The signal is sent only after the script has logged its line, just before its endless
        // loop, so the request meets a running script.
        ASSERT_TRUE(games[i]->waitForLog("log():spinning", 30, "quest"));
        games[i]->signal(cases[i].signal);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        GameRun& game = *games[i];
        // The requests were all sent before the first wait, so their waiting times overlap. Thirty
        // seconds replace the long default, since a script that isn't stopped would hang for good.
        ASSERT_EQ(game.wait(30), 0) << game.errorOutput();
        const auto lines = game.logTexts("quest");
        apptest::expectInOrder(lines, {"log():spinning", "Script stopped: a quit request waited 1000 ms while it ran",
                                       "Exit", "Releasing game loop...", "Release resources...", "Exit from game."});
        EXPECT_EQ(countOf(lines, "Release resources..."), 1);
        // The log is closed: its last line is the release's.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Exit from game.");
    }
}

TEST(GameRun, ASetupModeTheDisplayLacksFallsBackToAWindow)
{
    GameRun game;
    // The title "Quest" makes "quest" the per-user folder, so the setup file is put there before
    // the game first runs.
    writeGame(game, apptest::quittingScript(1));
    // The headless display offers its desktop mode only.
    game.dir().write("userdata/Games/quest/setup.ini",
                     "[video]\r\nres_width = 813\r\nres_height = 611\r\nwindowMode = NO\r\n");
    ASSERT_EQ(game.run(), 0) << game.errorOutput();
    const auto lines = game.logTexts("quest");
    // Only the beginning is compared, because the window size at the end of the message is the
    // game's own choice.
    const auto fallback = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("setup.ini [video] res_width = 813, res_height = 611, windowMode = NO can't be used: playing in a "
                          "window of ",
                          0) == 0;
    });
    // Has to stop the test here, since the next check reads through the iterator.
    ASSERT_NE(fallback, lines.end()) << ::testing::PrintToString(lines);
    apptest::expectInOrder(lines, {*fallback, "Engine initialization done", "Exit from game."});
}

} // namespace
