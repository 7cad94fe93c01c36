// A scene load whose own script event ends the game: the scenes listed before
// the load are gone when it comes back, so a listed scene is no longer there to
// be made current ("Scene not created.") and a new scene whose push fails has
// no scene before it to go back to. Either way none is current afterwards.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GameCore.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "story/GameScript.h"
#include "story/SaveGame.h"
#include "tests/story/SessionFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using sessiontest::session;
using testsupport::LogWatch;

ScriptEngine& gameScripts()
{
    return GameCore::instance().scripts().engine();
}

// The game's script engine with the class "Game" and the packaged handler
// "end_game", which ends the game from inside the load.
class SessionLoadEvents : public sessiontest::SessionScenes {
protected:
    void addFiles(packwriter::Package& package) override
    {
        package.add(".lua", "", "session",
                    "function system_script_precompilation() end\n"
                    "function system_reset() end\n"
                    "function end_game() game:gameOver() end\n");
    }

    void SetUp() override
    {
        SessionScenes::SetUp();
        // The engine keeps its bindings for the whole program: the object they
        // bind lives as long.
        static GameScript game(session());
        static const bool bound = [] {
            gameScripts().addBindings(ScriptEngine::QuestBindings, [](lua_State* L) { registerGameScript(L, game); });
            return true;
        }();
        ASSERT_TRUE(bound);
        ASSERT_TRUE(gameScripts().initialize(GameCore::instance().packages(), GameCore::instance().variables()));
    }

    void TearDown() override
    {
        session().onStartProgress.clear();
        gameScripts().release();
        SessionScenes::TearDown();
    }
};

TEST_F(SessionLoadEvents, AGameEndedByTheLoadsOwnEventLeavesNoSceneCurrent)
{
    // "inn" is listed when its load begins; "cave" is made by its load and
    // cannot be pushed, and the index of the scene before names it by then.
    const struct {
        std::vector<const char*> before;
        const char* name;
        const char* message;
        std::size_t listed;
    } cases[] = {
        {{"inn", "attic"}, "inn", "Scene not created.", 0},
        {{"inn"}, "cave", "Fail push current game scene", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* loaded : c.before)
            ASSERT_NE(session().loadScene(loaded), nullptr);
        session().onStartProgress = "end_game";
        LogWatch log;
        EXPECT_EQ(session().loadScene(c.name), nullptr);
        session().onStartProgress.clear();
        EXPECT_TRUE(log.saw("----------------- Finalize current game ----------------------"));
        EXPECT_TRUE(log.saw(c.message));
        EXPECT_EQ(session().flags & SaveGame::LoadedBit, 0u);
        EXPECT_EQ(session().currentScene(), nullptr);
        EXPECT_EQ(session().currentIndex(), -1);
        EXPECT_EQ(session().scenes().size(), c.listed);
        EXPECT_FALSE(session().loading());
        EXPECT_EQ(session().flags & SaveGame::ProgressBit, 0u);
        EXPECT_FALSE(GameCore::instance().scripts().eventsBlocked());
        session().releaseScenes();
    }
}

} // namespace
