#pragma once
// The script classes' tests on the game's own Lua state, over a current scene
// made from the package a test writes. The fixture adds the scene's sky, its
// default light set and an entry script that does nothing, writes the package
// under the rules every such test takes and the test's own, starts the
// packages and the script engine and pushes the scene; tear-down lets go of the
// scene, the script engine and the data they loaded.

#include <gtest/gtest.h>

#include <lua.hpp>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "core/GameCore.h"
#include "core/Matrix43.h"
#include "render/RenderCore.h"
#include "scene/Scene.h"
#include "scene/SceneContext.h"
#include "scene/SceneDataManager.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "story/SaveGame.h"
#include "tests/app/SceneDataRelease.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/LuaChunks.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/SkyWriter.h"

namespace apptest {

class SceneScriptTest : public objecttest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        releaseSceneData();
    }

    void TearDown() override
    {
        GameCore& core = GameCore::instance();
        core.scripts().release();
        core.saveGame().setCurrentScene(nullptr);
        if (scene)
            scene->release();
        scene.reset();
        releaseSceneData();
        ObjectTest::TearDown();
    }

    // Adds the sky of the scene `name`, its light set "<name>_default" and the
    // entry script to `package`, writes it as the data root's one package under
    // the rules for scenes, waypoints, light sets and scripts and `moreRules`,
    // starts the packages and the script engine, and pushes the scene as the
    // current scene.
    void startScene(packwriter::Package& package, const std::string& name, std::string_view moreRules)
    {
        package.add(".sky", "", name, packwriter::skyFile(packwriter::SkySpec()));
        packwriter::LightSetFileSpec lights;
        lights.set.name = name + "_default";
        package.add(".ls", "", lights.set.name, packwriter::lightSetFile(lights));
        package.add(".lua", "", "entry", "function system_script_precompilation() end\nfunction system_reset() end\n");
        root.writeRules("[pak/s#.pak]\r\n.ms4 >> scenes\r\n.sky >> scenes\r\n.wp >> waypoints\r\n.ls >> lightsets\r\n"
                        ".lua >> scripts\r\n" +
                        std::string(moreRules));
        root.writePackage("pak/s#.pak", 0, package);
        GameCore& core = GameCore::instance();
        root.initializePaths(core.paths());
        ASSERT_TRUE(core.packages().initialize());
        ASSERT_TRUE(core.scripts().engine().initialize(core.packages(), core.variables()));
        scene = SceneContext::createScene(sceneDataManager(core.render())->request(name.c_str(), true));
        ASSERT_NE(scene, nullptr);
        testsupport::LogWatch made;
        ASSERT_TRUE(scene->initialize(Matrix43::identity())) << testing::PrintToString(made.texts());
        ASSERT_TRUE(scene->push()) << testing::PrintToString(made.texts());
        core.saveGame().setCurrentScene(scene.get());
    }

    static lua_State* state() { return GameCore::instance().scripts().engine().state(); }

    // Runs a chunk; the error text, empty when it ran.
    static std::string run(std::string_view code) { return testsupport::runLua(state(), code); }
    // tostring() of a Lua expression; an error gives "error: " and its text.
    static std::string eval(std::string_view expression) { return testsupport::evalLua(state(), expression); }

    // A Lua expression and the text of its value.
    struct Answer {
        std::string expression;
        std::string value;
    };
    // Evaluates the rows in turn: each one's value.
    static void expectAnswers(std::initializer_list<Answer> rows)
    {
        for (const Answer& row : rows)
            EXPECT_EQ(eval(row.expression), row.value) << row.expression;
    }

    // How a row's text is looked for in the log.
    enum class Logged { Seen, AsError };
    // A Lua expression, the text of its value and, unless empty, a text the
    // log holds once it was evaluated.
    struct LoggedAnswer {
        std::string expression;
        std::string value;
        std::string logged;
    };
    // Evaluates the rows in turn under `log`: each one's value, and its text
    // in the log, looked for as `how` says.
    static void expectAnswers(const testsupport::LogWatch& log, Logged how, std::initializer_list<LoggedAnswer> rows)
    {
        for (const LoggedAnswer& row : rows) {
            SCOPED_TRACE(row.expression);
            EXPECT_EQ(eval(row.expression), row.value);
            if (!row.logged.empty())
                EXPECT_TRUE(how == Logged::AsError ? log.asError(row.logged) : log.saw(row.logged)) << row.logged;
        }
    }

    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    std::unique_ptr<Scene> scene;
};

} // namespace apptest
