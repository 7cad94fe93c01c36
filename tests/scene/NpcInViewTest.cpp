// The periodic re-randomisation of background characters against what the
// camera sees, in a scene made from written data, current while it
// initialises: its "$crowd" poses become characters whose visibility test is
// run against the view.
// The main loop's rule re-creates a character only once it has been drawn and
// while it is out of view; the forced rules reach further.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "core/Time.h"
#include "model/Model.h"
#include "model/ModelDataManager.h"
#include "render/RenderCore.h"
#include "scene/LightSetLibrary.h"
#include "scene/Scene.h"
#include "scene/SceneContext.h"
#include "scene/SceneDataManager.h"
#include "scene/SkyDataManager.h"
#include "scene/WaypointData.h"
#include "scene/camera/CameraCore.h"
#include "script/VariablesCore.h"
#include "story/SaveGame.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/model/ModelFixture.h"
#include "tests/scene/CameraFixture.h"
#include "tests/scene/PoseSceneFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/AnimationWriter.h"
#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/SkyWriter.h"
#include "tools/packwriter/VariableWriter.h"

namespace {

// The camera mode in which the camera keeps the matrix it is given.
constexpr int32_t MovieCameraMode = 5;
constexpr const char* Characters[] = {"ahead", "behind", "aside"};

class NpcInView : public objecttest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        releaseData();
        GameCore& core = GameCore::instance();
        savedMode = core.cameraMode();
        core.cameraMode() = MovieCameraMode;
        packwriter::Package package;
        for (const char* model : {"guard", "monk"}) {
            const packwriter::ModelRecord record = modeltest::oneElementModel(modeltest::simpleMesh());
            package.add(".mh4", "", model, packwriter::modelHeader(record), packwriter::BlockMode::Raw);
            package.add(".mx4", "", model, packwriter::modelData(record), packwriter::BlockMode::Raw);
        }
        package.add(".amap", "", "default", packwriter::animationMapFile({{"root", {1, 1, 1, 0, 0}}}),
                    packwriter::BlockMode::Raw);
        package.add(".ms4", "", "town", packwriter::sceneDataFile({.name = "town"}));
        package.add(".sky", "", "town", packwriter::skyFile(packwriter::SkySpec()));
        package.add(".ls", "", "town_default", packwriter::lightSetFile({}));
        // "ahead" stands in the camera's second view, "behind" in its first,
        // "aside" in neither.
        package.add(".wp", "", "town",
                    packwriter::waypointFile({posetest::modelPose("ahead", "$crowd", posetest::placedAt(0, 0, -10)),
                                              posetest::modelPose("behind", "$crowd", posetest::placedAt(0, 0, 10)),
                                              posetest::modelPose("aside", "$crowd", posetest::placedAt(100, 0, 0))}),
                    packwriter::BlockMode::Raw);
        root.writeRules("[pak/s#.pak]\r\n.ms4 >> scenes\r\n.sky >> scenes\r\n.wp >> waypoints\r\n.ls >> scenes\r\n"
                        ".mh4 >> models\r\n.mx4 >> models\r\n.amap >> anims\r\n");
        root.writePackage("pak/s#.pak", 0, package);
        root.initializePaths(core.paths());
        ASSERT_TRUE(core.packages().initialize());
        loadCrowd();
        town = SceneContext::createScene(sceneDataManager(core.render())->request("town", true));
        ASSERT_NE(town, nullptr);
        // Its poses make their objects in the current scene.
        core.saveGame().setCurrentScene(town.get());
        ASSERT_TRUE(town->initialize(Matrix43::identity()));
        // Pushing its characters fails for want of their texture, which the
        // visibility test does without; the scene is pushed all the same.
        town->push();
        ASSERT_NE(town->flags & Scene::PushedBit, 0u);
    }

    void TearDown() override
    {
        GameCore& core = GameCore::instance();
        core.saveGame().setCurrentScene(nullptr);
        if (town)
            town->release();
        town.reset();
        core.variables().globals().release();
        core.cameraMode() = savedMode;
        releaseData();
        core.lightSets().reset();
        ObjectTest::TearDown();
    }

    static void releaseData()
    {
        RenderCore& render = GameCore::instance().render();
        sceneDataManager(render)->releaseAll();
        modelDataManager(render)->releaseAll();
        GameCore::instance().skyData().releaseAll();
        GameCore::instance().waypoints().releaseAll();
    }

    // The group's table of two variants for every light mode, in the game's
    // script variables.
    static void loadCrowd()
    {
        packwriter::VariableNode scene("town");
        for (const char* mode : {"morning", "day", "evening", "nighttime"})
            posetest::addNpcTable(scene, "crowd", mode,
                                  {{"guard", "walk_g", 0, "face_g", 1}, {"monk", "walk_m", 0, "face_m", 1}});
        packwriter::VariableNode tree("root");
        tree.array("npcrandomization").children.push_back(scene);
        const packwriter::Bytes bytes = packwriter::variableTree(tree);
        MemoryStream stream;
        stream.write(bytes.data(), static_cast<int>(bytes.size()));
        stream.setPosition(0);
        ASSERT_GT(GameCore::instance().variables().globals().readSingleFile(stream, "globals", 0), 0);
    }

    // The character of the pose `name`, which bears its name.
    Model& character(const char* name)
    {
        auto* model = dynamic_cast<Model*>(town->findNamed(Scene::List::Models, name).get());
        EXPECT_NE(model, nullptr) << name;
        return *model;
    }

    // A frame with the camera at the origin looking along `forward`: the
    // scene's phases, then each character's visibility test of the view, as
    // the render context runs it for the models it holds.
    void look(const Vector& forward)
    {
        now += 0.04;
        CurrentTime time;
        time.game = time.world = time.real = {now, 0.04, 0.0};
        CameraCore& camera = *town->camera();
        camera.setMatrix(cameratest::looking({0.0f, 1.0f, 0.0f}, forward), time);
        town->updateFrame(time, 0);
        town->updateSubStep(time, 0);
        town->updateSubStepLate(time, 0);
        town->updateRender(time, 0);
        for (const char* name : Characters)
            character(name).updateVisibility();
    }

    // Marks each character with a walk distance no new model has: a mark
    // that is gone tells a re-created character.
    void mark()
    {
        for (const char* name : Characters)
            character(name).walkDistance = 77.0f;
    }

    bool remade(const char* name) { return character(name).walkDistance != 77.0f; }

    double now = 1.0;
    int32_t savedMode = 0;
    std::unique_ptr<Scene> town;
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
};

TEST_F(NpcInView, TheMainLoopsRuleRemakesOnlyCharactersSeenBeforeAndOutOfViewNow)
{
    struct Case {
        const char* rule;
        bool evenInView;
        bool all;
        bool ahead, behind, aside; // remade
    };
    const Case cases[] = {
        {"main loop (false, false)", false, false, false, true, false},
        {"even in view (true, false)", true, false, true, true, false},
        {"all (true, true)", true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // "behind" is seen first, then "ahead", which is in view as the rule runs.
        look({0.0f, 0.0f, 1.0f});
        look({0.0f, 0.0f, -1.0f});
        ASSERT_TRUE(character("ahead").hasFlag(modelflag::InView));
        ASSERT_FALSE(character("ahead").hasFlag2(modelflag2::Unseen));
        ASSERT_FALSE(character("behind").hasFlag(modelflag::InView));
        ASSERT_FALSE(character("behind").hasFlag2(modelflag2::Unseen));
        ASSERT_TRUE(character("aside").hasFlag2(modelflag2::Unseen));
        mark();
        if (!c.evenInView && !c.all) {
            // The main loop's own call, once its period has passed.
            CurrentTime time;
            const double due = town->lastNpcRandomize + sceneNpcConfig().randomizerPeriod;
            time.game = time.world = time.real = {due, 0.04, 0.0};
            town->updateNpcPeriod(time);
            EXPECT_EQ(town->lastNpcRandomize, due);
        } else {
            town->updateNpcRandomizer(c.evenInView, c.all);
        }
        EXPECT_EQ(remade("ahead"), c.ahead);
        EXPECT_EQ(remade("behind"), c.behind);
        EXPECT_EQ(remade("aside"), c.aside);
    }
}

} // namespace
