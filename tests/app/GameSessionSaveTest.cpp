// The demo on the null device saves and restores through the script class
// "Game": a queued event saves "Demo" (the engine's own body and checks),
// the file is listed under its lower-cased name with its title, and another
// queued event restores it, the scene coming back current and pushed. A save
// made inside a quest command restores the quest stack owing the commands
// after that one. A dialog that aimed through a name longer than an alias
// holds saves and restores.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <lua.hpp>
#include <unistd.h>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/PathTable.h"
#include "platform/system/System.h"
#include "script/ScriptEvent.h"
#include "story/Dialog.h"
#include "story/QuestLogic.h"
#include "story/SaveFile.h"
#include "story/SaveGame.h"
#include "story/SaveSlotList.h"
#include "tests/app/DemoOnNullDevice.h"
#include "tests/support/LogWatch.h"

namespace {

// A 32 x 32 picture of noise: the save's picture, so that the test does not
// depend on the render targets earlier tests of this process left behind.
ImageBuffer noisePicture()
{
    ImageBuffer image;
    image.setSize(false, 32, 32);
    uint32_t state = 0x2545F491u;
    for (int i = 0; i < 32 * 32 * 3; ++i) {
        state = state * 1664525u + 1013904223u;
        image.pixels()[i] = static_cast<uint8_t>(state >> 24);
    }
    image.rebuildHeader();
    return image;
}

class GameSessionSave : public apptest::DemoOnNullDevice {
protected:
    void SetUp() override
    {
        SaveGame::SaveSteps steps;
        steps.capture = [](ImageBuffer& image) {
            image = noisePicture();
            return true;
        };
        GameCore::instance().saveGame().setSaveSteps(steps);
    }
    void TearDown() override { GameCore::instance().saveGame().setSaveSteps({}); }

    // Defines Lua functions the test queues as events.
    static bool define(const char* code)
    {
        lua_State* L = GameCore::instance().scripts().engine().state();
        return luaL_loadstring(L, code) == 0 && lua_pcall(L, 0, 0, 0) == 0;
    }
    static void runQueued(const char* function)
    {
        ScriptEngine& engine = GameCore::instance().scripts().engine();
        engine.queueEvent(ScriptEvent(function));
        engine.processEvents();
    }
};

TEST_F(GameSessionSave, AQueuedEventSavesTheDemoAndAnotherRestoresIt)
{
    startDemo("");
    if (IsSkipped() || HasFatalFailure())
        return;
    GameCore& core = GameCore::instance();
    ASSERT_TRUE(define("function test_save() saved = game:save('Demo') end\n"
                       "function test_restore() game:restore('DEMO') end\n"
                       "function test_list() game:dir_build() end\n"));
    testsupport::LogWatch log;
    runQueued("test_save");
    const std::string path = std::string(core.paths()[PathTable::UserSaveFolder]) + "/demo.jpg";
    std::string logged;
    for (const std::string& text : log.texts())
        logged += text + "\n";
    ASSERT_TRUE(platform::system::isFile(path)) << logged;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(readSaveFileBytes(path, bytes));
    MemoryStream file(bytes.data(), static_cast<int>(bytes.size()));
    std::u16string title;
    EXPECT_TRUE(checkSaveFooter(file, &title));
    EXPECT_EQ(title, u"Demo");
    runQueued("test_list");
    ASSERT_EQ(core.saveGame().saveSlots().count(), 1);
    EXPECT_EQ(core.saveGame().saveSlots().at(0)->name, "demo");

    runQueued("test_restore");
    EXPECT_TRUE(log.saw("----------------------------------- SUCCESS LOADED GAME [DEMO] "
                        "---------------------------------------------"));
    EXPECT_NE(core.saveGame().flags & SaveGame::LoadedBit, 0u);
    scene = core.saveGame().currentScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_STREQ(scene->name(), "demo");
    EXPECT_NE(scene->flags & Scene::PushedBit, 0u);
    EXPECT_FALSE(core.saveGame().loading());
    EXPECT_FALSE(core.scripts().eventsBlocked());
}

// A save's file is written as "<name>.jpg.<pid>-<n>.tmp" and renamed; a game
// that ended mid-write left that file behind. The next save of the slot
// removes the slot's, the listing every save's; other files stay, and so do
// those of a process that still runs.
TEST_F(GameSessionSave, TemporaryFilesOfUnfinishedSavesGoWithTheNextSaveOrTheListing)
{
    startDemo("");
    if (IsSkipped() || HasFatalFailure())
        return;
    GameCore& core = GameCore::instance();
    ASSERT_TRUE(define("function test_save() saved = game:save('Demo') end\n"
                       "function test_list() game:dir_build() end\n"));
    const std::string folder = core.paths()[PathTable::UserSaveFolder];
    std::filesystem::create_directories(folder);
    // No process has an id this large.
    const std::string ended = "99999999";
    const std::string self = std::to_string(::getpid());
    const std::vector<std::string> slotLeft = {"demo.jpg." + ended + "-0.tmp", "demo.jpg." + self + "-7.tmp"};
    const std::vector<std::string> othersLeft = {"other.jpg." + ended + "-2.tmp", "Upper.JPG." + ended + "-0.tmp"};
    const std::vector<std::string> kept = {"notes.txt." + ended + "-0.tmp",  "demo.jpg.tmp",
                                           "demo.jpg.12a-0.tmp",             "demo.jpg." + ended + "-0.tmp.bak",
                                           "demo.jpg." + ended + "-.tmp",    ".jpg." + ended + "-0.tmp",
                                           // pid 1 always runs: its write may be going on.
                                           "demo.jpg.1-0.tmp"};
    for (const auto* names : {&slotLeft, &othersLeft, &kept}) {
        for (const std::string& name : *names)
            std::ofstream(folder + "/" + name, std::ios::binary) << "partly written";
    }
    std::filesystem::create_directory(folder + "/old.jpg." + ended + "-0.tmp");
    auto present = [&folder](const std::vector<std::string>& names) {
        std::string found;
        for (const std::string& name : names) {
            if (platform::system::isFile(folder + "/" + name))
                found += name + " ";
        }
        return found;
    };

    testsupport::LogWatch log;
    runQueued("test_save");
    ASSERT_TRUE(platform::system::isFile(folder + "/demo.jpg"));
    EXPECT_EQ(present(slotLeft), "");
    EXPECT_TRUE(log.saw("Removed the temporary file of an unfinished save [" + folder + "/" + slotLeft[0] + "]"));
    EXPECT_EQ(present(othersLeft), othersLeft[0] + " " + othersLeft[1] + " ");

    runQueued("test_list");
    EXPECT_EQ(present(othersLeft), "");
    for (const std::string& name : kept)
        EXPECT_TRUE(platform::system::isFile(folder + "/" + name)) << name;
    EXPECT_TRUE(platform::system::isDirectory(folder + "/old.jpg." + ended + "-0.tmp"));
    ASSERT_GE(core.saveGame().saveSlots().count(), 1);
    EXPECT_TRUE(core.saveGame().saveSlots().contains("demo"));
}

TEST_F(GameSessionSave, ARestoreCalledOutsideAQueuedEventWarnsAndStillRuns)
{
    startDemo("");
    if (IsSkipped() || HasFatalFailure())
        return;
    GameCore& core = GameCore::instance();
    ASSERT_TRUE(define("function test_save() game:save('early') end\n"));
    runQueued("test_save");
    testsupport::LogWatch log;
    ASSERT_TRUE(define("game:restore('early')"));
    EXPECT_TRUE(log.saw("Load SAVED GAME NOT enabled from this execution point (called from SCENE object event "
                        "handler), use delayed call instead)"));
    EXPECT_NE(core.saveGame().flags & SaveGame::LoadedBit, 0u);
    scene = core.saveGame().currentScene();
    ASSERT_NE(scene, nullptr);
}

TEST_F(GameSessionSave, ASaveMadeInsideAQuestCommandRestoresTheStackOwingTheCommandsAfterIt)
{
    startDemo("");
    if (IsSkipped() || HasFatalFailure())
        return;
    GameCore& core = GameCore::instance();
    // The story's first step saves once its work is done; without the spoken
    // line ended the stack stops after it, the second step waiting.
    ASSERT_TRUE(define("local step = quest_demo_step\n"
                       "function quest_demo_step()\n"
                       "    step()\n"
                       "    if tonumber(quest:arg1()) == 1 then saved_inside = game:save('inside') end\n"
                       "end\n"
                       "function test_greet() quest:event('greeted') quest:run() end\n"
                       "function test_restore() game:restore('inside') end\n"
                       "function test_run() quest:run() end\n"));
    testsupport::LogWatch log;
    runQueued("test_greet");
    ASSERT_TRUE(log.saw("log():Demo quest [demo] step [1]"));
    lua_State* L = core.scripts().engine().state();
    lua_getglobal(L, "saved_inside");
    const bool saved = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    ASSERT_TRUE(saved);
    // Moved on past the save: the second step runs and the stack is empty.
    runQueued("test_run");
    ASSERT_TRUE(log.saw("log():Demo quest [demo] step [2]"));
    QuestLogic& quest = core.questLogic();
    ASSERT_TRUE(quest.stack().entries().empty());

    testsupport::LogWatch restore;
    runQueued("test_restore");
    ASSERT_TRUE(restore.saw("----------------------------------- SUCCESS LOADED GAME [inside] "
                            "---------------------------------------------"));
    // The restored stack is idle and owes the second step; the first, which
    // saved, is not run again.
    EXPECT_EQ(quest.stack().flags(), 0u);
    ASSERT_EQ(quest.stack().entries().size(), 1u);
    EXPECT_EQ(quest.stack().entries()[0].name, "demo_step");
    EXPECT_EQ(quest.stack().entries()[0].args[0], "2");
    EXPECT_EQ(quest.stack().current().args[0], "1");
    const QuestObjectState* story = quest.findObjectState("demo", "action.story");
    ASSERT_NE(story, nullptr);
    EXPECT_EQ(story->state, 1);
    runQueued("test_run");
    EXPECT_FALSE(restore.saw("log():Demo quest [demo] step [1]"));
    EXPECT_TRUE(restore.saw("log():Demo quest [demo] step [2]"));
    story = quest.findObjectState("demo", "action.story");
    ASSERT_NE(story, nullptr);
    EXPECT_EQ(story->state, 2);
    EXPECT_TRUE(quest.stack().entries().empty());
}

TEST_F(GameSessionSave, ADialogThatAimedThroughALongNameSavesAndRestores)
{
    startDemo("");
    if (IsSkipped() || HasFatalFailure())
        return;
    GameCore& core = GameCore::instance();
    ASSERT_TRUE(define("function test_save()\n"
                       "    local talk = dlg:create('demo.greeting')\n"
                       "    aimed = talk:aim(string.rep('n', 200), 'auto')\n"
                       "    saved = game:save('aimed')\n"
                       "end\n"
                       "function test_restore() game:restore('aimed') end\n"));
    testsupport::LogWatch log;
    runQueued("test_save");
    lua_State* L = core.scripts().engine().state();
    lua_getglobal(L, "aimed");
    lua_getglobal(L, "saved");
    const bool aimed = lua_toboolean(L, -2) != 0;
    const bool saved = lua_toboolean(L, -1) != 0;
    lua_pop(L, 2);
    // No object answers the name: the aim fails, its default alias stays.
    EXPECT_FALSE(aimed);
    EXPECT_TRUE(log.saw("Required object [" + std::string(127, 'n') + "] to execute LOOK dialog command"));
    ASSERT_TRUE(saved);
    EXPECT_FALSE(log.saw("Fail to save game data"));

    runQueued("test_restore");
    ASSERT_TRUE(log.saw("----------------------------------- SUCCESS LOADED GAME [aimed] "
                        "---------------------------------------------"));
    scene = core.saveGame().currentScene();
    ASSERT_NE(scene, nullptr);
    auto* talk = dynamic_cast<Dialog*>(scene->findDialog("demo.greeting").get());
    ASSERT_NE(talk, nullptr);
    const DialogAlias* alias = talk->findAlias(std::string(127, 'n'));
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->object, std::string(127, 'n'));
}

} // namespace
