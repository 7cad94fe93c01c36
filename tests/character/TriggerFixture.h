#pragma once
// Scene triggers over real Bullet and the game's real Lua state: the scene
// "hall" linked to a physics scene holding a walking character's physics
// model, scripts whose trigger handlers note each call, and the walk of a
// model's controller along x, one physics step at a time; a crate's physics
// model besides.

#include <gtest/gtest.h>

#include <functional>
#include <lua.hpp>
#include <string>
#include <vector>

#include "character/TriggerStatic.h"
#include "character/TriggersCore.h"
#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "physics/PhysicsModel.h"
#include "physics/PhysicsScene.h"
#include "scene/Scene.h"
#include "script/ScriptCore.h"
#include "script/VariablesCore.h"
#include "story/SaveGame.h"
#include "tests/physics/PhysicsModelFixture.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/PackWriter.h"

namespace triggertest {

// Handlers that note each call with its arguments.
inline constexpr const char* Handlers = R"(calls = ""
function entered(model, trigger) calls = calls .. "enter(" .. model .. "," .. trigger .. ") " end
function left(model, trigger) calls = calls .. "leave(" .. model .. "," .. trigger .. ") " end
)";

inline std::vector<physicstest::ModelFiles> walkerModels()
{
    using namespace physicstest::rigitflag;
    std::vector<physicstest::ModelFiles> all;
    all.push_back({"walker", {physicstest::rigit("body", 1, {1.0f, 0.3f}, Controller)}, {}});
    all.push_back({"crate", {physicstest::rigit("box", 0, {0.5f, 0.5f, 0.5f})}, {}});
    all.back().rigits[0].mass = 1.0f;
    return all;
}

// A box of half size (0.5, 2, 2) standing at x.
inline Matrix43 boxAt(float x)
{
    Matrix43 frame = Matrix43::identity();
    frame.translation() = {x, 0.0f, 0.0f};
    return frame;
}
inline constexpr Vector BoxSize{0.5f, 2.0f, 2.0f};

class TriggerWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.packagesReady);
        ASSERT_TRUE(world.initialized);
        hall().physicsScene = world.scene->handle();
        GameCore& core = GameCore::instance();
        root.writeRules("[pak/s#.pak]\r\n.lua >> scripts\r\n");
        packwriter::Package package;
        package.add(".lua", "", "handlers", Handlers);
        package.add(".lua", "", "entry", scripttest::EntryFunctions);
        root.writePackage("pak/s#.pak", 0, package);
        root.initializePaths(core.paths());
        ASSERT_TRUE(core.packages().initialize());
        ASSERT_TRUE(core.scripts().engine().initialize(core.packages(), core.variables()));
        core.saveGame().setCurrentScene(&hall());
    }

    void TearDown() override
    {
        GameCore& core = GameCore::instance();
        core.saveGame().setCurrentScene(nullptr);
        core.scripts().setEventsBlocked(false);
        core.scripts().triggers() = SceneTriggers{};
        core.scripts().engine().clearEvents();
        core.scripts().release();
        // The triggers go before the physics scene they stand in.
        hall().triggers.release();
    }

    Scene& hall() { return world.hall; }
    ScriptEngine& engine() { return GameCore::instance().scripts().engine(); }

    // Runs a chunk of Lua; false (with the message) when it fails.
    ::testing::AssertionResult lua(const std::string& code)
    {
        lua_State* L = engine().state();
        if (luaL_dostring(L, code.c_str()) == 0)
            return ::testing::AssertionSuccess();
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return ::testing::AssertionFailure() << message;
    }
    // The value of a Lua expression as text.
    std::string luaValue(const std::string& expression)
    {
        lua_State* L = engine().state();
        if (luaL_dostring(L, ("return tostring(" + expression + ")").c_str()) != 0) {
            std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
            lua_pop(L, 1);
            return "error: " + message;
        }
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return text;
    }

    // The character's physics model, owned by `owner`.
    PhysicsModel* character(physicstest::TestOwner& owner)
    {
        PhysicsModel* made = world.scene->createModelForObject("walker", owner);
        EXPECT_NE(made, nullptr);
        return made;
    }
    // Walks the controller 0.05 along x each step, the upward part cancelling
    // the fall; `atStep` runs after each step.
    void walk(PhysicsModel& walker, int steps, const std::function<void(int)>& atStep = {})
    {
        CurrentTime time;
        time.game.delta = PhysicsScene::StepSeconds;
        for (int i = 0; i < steps; ++i) {
            walker.move({0.05f, 0.0125f * 9.81f, 0});
            ASSERT_TRUE(walker.moveController(time));
            world.step();
            if (atStep)
                atStep(i);
        }
    }

    physicstest::ModelWorld world{walkerModels()};
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
};

} // namespace triggertest
