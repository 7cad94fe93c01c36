// Scenes made from written scene data and sky files: the scene context makes
// them (a debug scene without a ".ms4", none without a valid ".sky"), pushes
// and pops them into their entry and the render context, the session pops the
// scene before when it loads another, and the script "game:load" loads only
// from a queued event.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsScene.h"
#include "scene/camera/CameraCore.h"
#include "render/RenderCore.h"
#include "scene/Scene.h"
#include "scene/SceneContext.h"
#include "scene/LightSetLibrary.h"
#include "scene/SceneDataManager.h"
#include "scene/SceneSky.h"
#include "scene/SkyDataManager.h"
#include "scene/WaypointData.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "script/ScriptEvent.h"
#include "script/VariablesCore.h"
#include "story/GameScript.h"
#include "story/SaveGame.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/SkyWriter.h"

namespace {

using testsupport::LogWatch;

// Writes one package whose scenes are complete to different degrees, and each test picks the one
// it needs. "inn" has data, a sky and a door pose; "attic" has the same with an empty pose list;
// "cave" has no pose file; "cellar" has no sky; "nowhere" has no scene data at all, just a light
// set.
class SceneLoad : public objecttest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        packwriter::Package package;
        package.add(".ms4", "", "inn", packwriter::sceneDataFile({.name = "inn"}));
        package.add(".sky", "", "inn", packwriter::skyFile(packwriter::SkySpec()));
        packwriter::PoseSpec door;
        door.name = "door";
        package.add(".wp", "", "inn", packwriter::waypointFile({door}), packwriter::BlockMode::Raw);
        package.add(".wp", "", "attic", packwriter::waypointFile({}), packwriter::BlockMode::Raw);
        package.add(".ms4", "", "cave", packwriter::sceneDataFile({.name = "cave"}));
        package.add(".sky", "", "cave", packwriter::skyFile(packwriter::SkySpec()));
        package.add(".ms4", "", "cellar", packwriter::sceneDataFile({.name = "cellar"}));
        package.add(".ms4", "", "attic", packwriter::sceneDataFile({.name = "attic"}));
        package.add(".sky", "", "attic", packwriter::skyFile(packwriter::SkySpec()));
        // Every scene initialises with its default light set.
        for (const char* set : {"inn_default", "attic_default", "cave_default", "nowhere_default"})
            package.add(".ls", "", set, packwriter::lightSetFile({}));
        package.add(".lua", "", "entry", scripttest::EntryFunctions);
        package.add(".lua", "", "loads", "function go() game:load('inn') end\nfunction bad() game:load('cellar') end\n");
        // The rules and the package use the same pattern, "pak/s#.pak", and both are on disk
        // before the paths and the package system are initialised, since the lookup is built from
        // them.
        root.writeRules("[pak/s#.pak]\r\n.ms4 >> scenes\r\n.sky >> scenes\r\n.wp >> waypoints\r\n.lua >> scripts\r\n.ls >> scenes\r\n");
        root.writePackage("pak/s#.pak", 0, package);
        root.initializePaths(GameCore::instance().paths());
        ASSERT_TRUE(GameCore::instance().packages().initialize());
    }

    void TearDown() override
    {
        // The scenes go first, those made by the test and then those of the session, because they
        // still refer to the scene, sky and waypoint data released after them. GameCore is one
        // instance for the whole process, so whatever stays here, the session's flags included,
        // would reach the next test.
        made.clear();
        session().releaseScenes();
        session().flags = 0;
        scenes().releaseAll();
        GameCore::instance().skyData().releaseAll();
        GameCore::instance().waypoints().releaseAll();
        // The scenes that pointed into the library are gone.
        GameCore::instance().lightSets().reset();
        ObjectTest::TearDown();
    }

    static SaveGame& session() { return GameCore::instance().saveGame(); }
    static SceneDataManager& scenes() { return *sceneDataManager(GameCore::instance().render()); }

    // A scene of the entry, released when the test ends.
    Scene* create(const char* name)
    {
        // Returns null when the context refuses to make the scene. Otherwise the pointer is moved
        // into `made`, whose deleter also releases the scene, and the caller gets a borrowed
        // pointer that is valid until TearDown.
        std::unique_ptr<Scene> scene = SceneContext::createScene(scenes().request(name, true));
        if (!scene)
            return nullptr;
        made.emplace_back(scene.release());
        return made.back().get();
    }

    // A scene has to be released before it is deleted; the default deleter of a unique_ptr would
    // skip that first step.
    struct Released {
        void operator()(Scene* scene) const
        {
            scene->release();
            delete scene;
        }
    };
    std::vector<std::unique_ptr<Scene, Released>> made;
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
};

TEST_F(SceneLoad, ASceneOfValidDataHasItsSkyAndIsRegisteredWhilePushed)
{
    Scene* scene = create("inn");
    ASSERT_NE(scene, nullptr);
    EXPECT_STREQ(scene->name(), "inn");
    ASSERT_NE(scene->sky(), nullptr);
    EXPECT_STREQ(scene->sky()->entry().entry.name, "inn");
    // The entry belongs to the scene data manager and not to the scene. Its count follows pushes
    // and not existence: it is 1 while the scene is pushed and 0 again after the pop, although the
    // scene still lives.
    SceneDataSlot& data = *scene->sceneData();
    // A scene pushes its physics scene: it is made by the initialisation.
    ASSERT_TRUE(scene->initialize(Matrix43::identity()));
    EXPECT_TRUE(scene->push());
    EXPECT_EQ(data.references(), 1);
    ASSERT_NE(data.renderEntry.context, nullptr);
    EXPECT_EQ(data.renderEntry.context->kind(), 6);
    {
        LogWatch log;
        // The refused push must leave no trace: the single pop below brings the count back to 0,
        // which it could not do if this call had added a second reference.
        EXPECT_FALSE(scene->push());
        EXPECT_TRUE(log.saw("Can't push scene [inn]: Already on stack"));
    }
    EXPECT_TRUE(scene->pop(0));
    EXPECT_EQ(data.references(), 0);
    EXPECT_EQ(data.renderEntry.context, nullptr);
    LogWatch log;
    EXPECT_FALSE(scene->pop(0));
    EXPECT_TRUE(log.saw("Can't pop scene [inn]: push first"));
}

TEST_F(SceneLoad, TwoScenesOfOneEntryShareItsContextUntilTheLastIsPopped)
{
    Scene* first = create("inn");
    Scene* second = create("inn");
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->initialize(Matrix43::identity()));
    ASSERT_TRUE(second->initialize(Matrix43::identity()));
    ASSERT_TRUE(first->push());
    ASSERT_TRUE(second->push());
    // Both scenes come from one request name and so share one entry and one context. The reference
    // must not be used after the second pop, when the entry has let go of its context.
    auto& context = static_cast<SceneContext&>(*first->sceneData()->renderEntry.context);
    EXPECT_EQ(context.scenes.size(), 2u);
    EXPECT_TRUE(first->pop(0));
    // One scene is still pushed, so the entry keeps its context; the pop of the second one clears
    // it.
    EXPECT_NE(second->sceneData()->renderEntry.context, nullptr);
    EXPECT_TRUE(second->pop(0));
    EXPECT_EQ(second->sceneData()->renderEntry.context, nullptr);
    // A later push makes a new context.
    EXPECT_TRUE(first->push());
    EXPECT_NE(first->sceneData()->renderEntry.context, nullptr);
    EXPECT_TRUE(first->pop(0));
}

TEST_F(SceneLoad, WithoutItsSkyAValidSceneIsRefused)
{
    LogWatch log;
    EXPECT_EQ(create("cellar"), nullptr);
    EXPECT_TRUE(log.saw("sky data[cellar]: Q7Sky [cellar] resource is invalid"));
    EXPECT_TRUE(log.saw("Required sky settings sky for scene [cellar]"));
}

TEST_F(SceneLoad, WithoutItsDataASceneIsADebugSceneThatPushesAlone)
{
    LogWatch log;
    Scene* scene = create("nowhere");
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(log.saw("Can't find resource for scene [nowhere]. Create debug scene"));
    EXPECT_TRUE(SceneContext::isDebugScene(*scene->sceneData()));
    // A debug scene has its timers although no data stands behind it, and it can be pushed without
    // the call to initialize that a scene with data needs first.
    ASSERT_TRUE(scene->timers()->create("alarm", 1.0f));
    EXPECT_TRUE(scene->push());
    EXPECT_NE(scene->flags & Scene::PushedBit, 0u);
    EXPECT_TRUE(scene->pop(0));
}

TEST_F(SceneLoad, TheSessionPopsTheSceneBeforeAndReleasesAllItsScenesTogether)
{
    // Loading makes the scene, initialises it and pushes it in one call, so its entry already
    // counts one reference.
    Scene* inn = session().loadScene("inn");
    ASSERT_NE(inn, nullptr);
    EXPECT_EQ(session().currentScene(), inn);
    EXPECT_EQ(session().sceneName(), "inn");
    SceneDataSlot& innData = *inn->sceneData();
    EXPECT_EQ(innData.references(), 1);
    Scene* attic = session().loadScene("attic");
    ASSERT_NE(attic, nullptr);
    // The scene before is popped but not released: both stay in the session's list, and `inn`
    // drops to 0 references.
    EXPECT_EQ(session().scenes().size(), 2u);
    EXPECT_EQ(session().currentScene(), attic);
    EXPECT_EQ(innData.references(), 0);
    // A scene that cannot be made leaves the current one.
    EXPECT_EQ(session().loadScene("cellar"), nullptr);
    EXPECT_EQ(session().currentScene(), attic);
    // Releases the popped scene together with the current one, so both `inn` and `attic` are
    // unusable from here on.
    session().releaseScenes();
    EXPECT_EQ(session().currentScene(), nullptr);
    EXPECT_TRUE(session().scenes().empty());
}

TEST_F(SceneLoad, TheScriptLoadsOnlyFromAQueuedEvent)
{
    VariablesCore variables;
    ScriptCore scripts;
    GameScript game(session());
    ScriptEngine& engine = scripts.engine();
    // The binding captures `game` by reference, so that object has to live as long as scripts can
    // call into it. It is added before the engine is initialised.
    engine.addBindings(ScriptEngine::QuestBindings, [&game](lua_State* L) { registerGameScript(L, game); });
    // Gives the engine the address of the session's flags and the bit that stands for a queued
    // call. This is how game:load can tell the two ways of running the same script function apart.
    engine.setQueuedCallFlag(&session().flags, SaveGame::QueuedCallBit);
    ASSERT_TRUE(engine.initialize(GameCore::instance().packages(), variables));
    {
        LogWatch log;
        // The direct call itself succeeds, since the script runs to its end; it is the load inside
        // it that is refused with a log line. The temporary event lives until the end of the full
        // expression, long enough for the call.
        EXPECT_TRUE(engine.callEventNow(*std::make_unique<ScriptEvent>("go"), "now"));
        EXPECT_TRUE(log.saw("Load NOT enabled from this script execution point (called from SCENE object event "
                            "handler), use delayed call instead)"));
        EXPECT_EQ(session().currentScene(), nullptr);
    }
    engine.queueEvent(ScriptEvent("go"));
    engine.processEvents();
    ASSERT_NE(session().currentScene(), nullptr);
    EXPECT_STREQ(session().currentScene()->name(), "inn");
    // The whole word is compared, so this also shows that the bit for a queued call is off again
    // once the events have been processed.
    EXPECT_EQ(session().flags, SaveGame::LoadedBit);
    LogWatch log;
    engine.queueEvent(ScriptEvent("bad"));
    engine.processEvents();
    EXPECT_TRUE(log.saw("Can't load scene [cellar]"));
    // The earlier load had set LoadedBit. A load that fails clears it, so the flag speaks for the
    // latest attempt.
    EXPECT_EQ(session().flags, 0u);
    // Takes the address of the session's flags out of the engine before the test's local objects
    // go away.
    engine.setQueuedCallFlag(nullptr, 0);
}

// The physics scene the loaded scene made, registered with the physics core
// while the scene is pushed, or null.
PhysicsScene* registeredPhysics(const Scene& scene)
{
    // Searches the physics core's own list by handle. The scene keeps its handle after a pop, so
    // asking the handle alone would not tell whether the physics scene is registered.
    for (PhysicsScene* physics : GameCore::instance().physics().scenes().scenes()) {
        if (physics->handle() == scene.physicsScene)
            return physics;
    }
    return nullptr;
}

TEST_F(SceneLoad, ALoadedSceneHasItsPhysicsSceneAndDefaultCameraUntilReleased)
{
    Scene* inn = session().loadScene("inn");
    ASSERT_NE(inn, nullptr);
    ASSERT_FALSE(inn->physicsScene.empty());
    GameObject* physics = inn->physicsScene.get();
    ASSERT_NE(physics, nullptr);
    EXPECT_EQ(physics->kind(), GameObjectKind::PhysicsScene);
    EXPECT_EQ(physics->ownerHandle(), inn->handle());
    // The handle and the list of the physics core must lead to the same object, not just to two
    // that look alike.
    EXPECT_EQ(registeredPhysics(*inn), physics);
    // The data holds no static physics model named like the scene: that is no failure.
    EXPECT_TRUE(inn->physicsModel.empty());
    ASSERT_EQ(inn->cameras.size(), 1u);
    EXPECT_STREQ(inn->cameras[0]->name(), "default");
    // An index into `cameras`, so 0 is the default camera checked above.
    EXPECT_EQ(inn->currentCamera, 0);
    EXPECT_NE(inn->flags & Scene::PreRollBit, 0u);
    // Its poses came with it and are held while it is pushed.
    ASSERT_NE(inn->waypoints, nullptr);
    EXPECT_TRUE(inn->waypoints->registered());
    EXPECT_NE(inn->findWaypointOfType("door", 7, true), nullptr);

    // A pop takes the physics scene and the waypoints out of their registers but destroys neither.
    // The push that follows registers the same physics object again, which is why the pointer
    // taken earlier can be compared.
    EXPECT_TRUE(inn->pop(0));
    EXPECT_EQ(registeredPhysics(*inn), nullptr);
    EXPECT_FALSE(inn->waypoints->registered());
    EXPECT_TRUE(inn->push());
    EXPECT_EQ(registeredPhysics(*inn), physics);

    // The handle is copied because `inn` is gone after the release and must not be read then. A
    // copied handle gives null once its object no longer exists, while the plain `physics` pointer
    // would dangle.
    const ObjectHandle handle = inn->physicsScene;
    session().releaseScenes();
    EXPECT_EQ(handle.get(), nullptr);
    EXPECT_TRUE(GameCore::instance().physics().scenes().scenes().empty());
}

// "cave" has valid data and a sky, so it can be made and initialised; the failure comes later, in
// the push, because its pose file cannot be loaded. That differs from "cellar", which is refused
// before a scene exists.
TEST_F(SceneLoad, ASceneWhosePushFailsStaysListedButIsNotCurrent)
{
    LogWatch log;
    EXPECT_EQ(session().loadScene("cave"), nullptr);
    EXPECT_TRUE(log.saw("Waypoints initialize: Can't load WP [cave] data"));
    EXPECT_TRUE(log.saw("Can't push scene [cave] waypoints data"));
    EXPECT_TRUE(log.saw("Fail push current game scene"));
    EXPECT_EQ(session().currentScene(), nullptr);
    EXPECT_EQ(session().flags & SaveGame::LoadedBit, 0u);
    ASSERT_EQ(session().scenes().size(), 1u);
    // loadScene returned null, so the scene has to be fetched from the session's list, which still
    // owns it and releases it in TearDown.
    auto* cave = static_cast<Scene*>(session().scenes()[0].get());
    ASSERT_NE(cave, nullptr);
    // The rest of the scene was pushed all the same.
    EXPECT_NE(cave->flags & Scene::PushedBit, 0u);
    EXPECT_NE(registeredPhysics(*cave), nullptr);
    // Without loaded poses the search must end with null.
    EXPECT_EQ(cave->findWaypointOfType("door", 7, false), nullptr);
}

TEST_F(SceneLoad, ADebugScenePushesWithoutItsPhysicsScene)
{
    Scene* scene = create("nowhere");
    ASSERT_NE(scene, nullptr);
    ASSERT_TRUE(scene->initialize(Matrix43::identity()));
    // The initialisation makes a physics scene for a debug scene too, but the push leaves it out
    // of the physics core.
    EXPECT_FALSE(scene->physicsScene.empty());
    EXPECT_TRUE(scene->push());
    EXPECT_EQ(registeredPhysics(*scene), nullptr);
    // Started after the push, so it sees the messages of the pop alone. The pop must not complain
    // about a physics scene that was never registered.
    LogWatch log;
    EXPECT_TRUE(scene->pop(0));
    EXPECT_FALSE(log.saw(" Cannot pop physics scene [nowhere]"));
}

} // namespace
