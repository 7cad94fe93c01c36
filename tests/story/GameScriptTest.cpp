// The script class "Game" in a real Lua state: its properties, the dir_
// methods' index and variable checks, first_quest and get_ini_var over the
// configuration, tools.ini read and written beside the executable, and the
// [game] keys read at start-up.

#include <gtest/gtest.h>

#include <string>

#include "core/GameCore.h"
#include "core/IniFile.h"
#include "core/PathTable.h"
#include "platform/system/System.h"
#include "render/RenderCore.h"
#include "script/ScriptEngine.h"
#include "story/GameScript.h"
#include "story/SaveGame.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using testsupport::LogWatch;

// The tests run Lua against a Game object built over the session of the GameCore singleton. SetUp
// registers the class with the engine, starts the script state, points the paths at a test folder
// and empties the save list. Because the session, the configuration and the paths are shared by
// the whole process, what a test changes there has to be put back, partly in TearDown and partly
// at the end of the test itself.
class GameScriptTest : public scripttest::ScriptTest {
protected:
    void SetUp() override
    {
        // The lambda captures this and passes game by reference, so the fixture has to outlive the
        // use of the binding.
        engine().addBindings(ScriptEngine::QuestBindings, [this](lua_State* L) { registerGameScript(L, game); });
        start({});
        root.initializePaths(GameCore::instance().paths());
        // The index messages with [0..0] are expected for an empty list, so saves left by earlier
        // tests must go.
        session().saveSlots().clear();
    }
    void TearDown() override
    {
        // The handler name and the first quest stay in the shared session unless they are cleared
        // here.
        session().onProgress.clear();
        session().startQuest.reset();
    }
    static SaveGame& session() { return GameCore::instance().saveGame(); }
    // Reads the path anew on each call, so it must be called after SetUp has initialized the
    // paths.
    std::string toolsIni() const { return GameCore::instance().paths()[PathTable::ToolsIni]; }

    GameScript game{session()};
};

TEST_F(GameScriptTest, PropertiesShowTheSessionAndHandlerNamesAreWritable)
{
    EXPECT_EQ(eval("game:classof()"), "Game");
    EXPECT_EQ(eval("game.model"), "");
    EXPECT_EQ(eval("game.save_file"), "");
    EXPECT_EQ(run("game.onProgress = 'draw_bar'"), "");
    EXPECT_EQ(session().onProgress, "draw_bar");
    EXPECT_EQ(eval("game.onProgress"), "draw_bar");
    EXPECT_EQ(eval("game:isGameMode()"), "true");
    EXPECT_EQ(eval("game:refresh(3)"), "true");
}

TEST_F(GameScriptTest, DirectoryMethodsCheckTheirIndexThenTheirVariable)
{
    // With no saves even index 0 is invalid. dir_id(0, nil) is wrong in both arguments, and the
    // message about the index shows that the index is checked first.
    const struct {
        const char* call;
        const char* result;
        const char* message;
    } cases[] = {
        {"game:dir_name(-1)", "INVALID INDEX", "Can't get save directory name: Invalid index in directory [0..0]"},
        {"game:dir_map(0, 1)", "false", "Can't map save directory texture: Invalid index in directory [0..0]"},
        {"game:dir_id(0, nil)", "false", "Can't set save directory ID: Invalid index in directory [0..0]"},
        {"game:dir_date(2, nil)", "false", "Can't set save directory data: Invalid index in directory [0..0]"},
        {"game:dir_time(0, nil)", "false", "Can't set save directory time: Invalid index in directory [0..0]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        LogWatch log;
        EXPECT_EQ(eval(c.call), c.result);
        EXPECT_TRUE(log.saw(c.message));
    }
    // One save makes index 0 valid, so the same kinds of call now get as far as their second
    // check: slot 4 lies outside 0..3, and the nil variable is reported.
    auto entry = std::make_unique<SaveSlotEntry>();
    entry->name = "first";
    entry->header.title = u"Chapter";
    session().saveSlots().insert(std::move(entry));
    EXPECT_EQ(eval("game:dir_count()"), "1");
    EXPECT_EQ(eval("game:dir_name(0)"), "first");
    LogWatch log;
    EXPECT_EQ(eval("game:dir_map(0, 4)"), "false");
    EXPECT_TRUE(log.saw("Can't map save directory texture: Invalid slot index [0..3]"));
    EXPECT_EQ(eval("game:dir_id(0, nil)"), "false");
    EXPECT_TRUE(log.saw("Can't get directory ID: Variable NULL ptr"));
}

TEST_F(GameScriptTest, FirstQuestAndIniVariablesComeFromTheConfiguration)
{
    IniFile& config = GameCore::instance().config();
    readGameConfig(config, GameCore::instance().render(), session());
    EXPECT_EQ(eval("game:first_quest()"), "nil");
    // Variables read at start-up are fixed in memory; the test sets them anew.
    for (const auto& [key, value] : {std::pair{"start_quest", "prologue"}, std::pair{"screenshot_width", "160x"}}) {
        IniVariable& variable = config.category("game").variable(key, false);
        variable.setFixed(false);
        variable.setText(value);
    }
    // The new texts reach the session and the renderer only through another read.
    readGameConfig(config, GameCore::instance().render(), session());
    EXPECT_EQ(eval("game:first_quest()"), "prologue");
    EXPECT_EQ(GameCore::instance().render().screenshotWidth, 160);
    EXPECT_EQ(GameCore::instance().render().screenshotHeight, 240);
    EXPECT_EQ(eval("game:get_ini_var('never_set_key', 'fallback')"), "fallback");
    const IniCategory* script = config.find("script");
    ASSERT_NE(script, nullptr);
    // Asking for an unknown key returns the fallback and also leaves a variable of that name in
    // the [script] category.
    EXPECT_NE(script->find("never_set_key"), nullptr);
    // The configuration outlives this test, so its two keys get harmless texts again.
    config.category("game").variable("screenshot_width", false).setText("320");
    config.category("game").variable("start_quest", false).setText("");
}

TEST_F(GameScriptTest, ToolsIniIsCreatedWithOneKeyAndReadBack)
{
    // A file left from an earlier run would hide the case of a missing file.
    platform::system::removeFile(toolsIni());
    {
        LogWatch log;
        EXPECT_EQ(eval("game:read_tools_var('editor', 'last', 'none')"), "none");
        EXPECT_TRUE(log.saw("Can't read tools variable: [tools.ini] NOT exist"));
    }
    EXPECT_EQ(eval("game:write_tools_var('editor', 'last', 'harbour')"), "true");
    ASSERT_TRUE(platform::system::isFile(toolsIni()));
    EXPECT_EQ(eval("game:read_tools_var('editor', 'last', 'none')"), "harbour");
    EXPECT_EQ(eval("game:write_tools_var('editor', 'zoom', '2')"), "true");
    // Writing zoom must leave last in place: a write changes one key and keeps the rest of the
    // file.
    EXPECT_EQ(eval("game:read_tools_var('editor', 'last', 'none')"), "harbour");
    EXPECT_EQ(eval("game:read_tools_var('editor', 'zoom', 'none')"), "2");
    EXPECT_EQ(eval("game:read_tools_var('other', 'zoom', 'none')"), "none");
}

} // namespace
