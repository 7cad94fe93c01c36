// The World's "link_objects" and "unlink_object" on the game's own Lua state,
// over a current scene made from written data: the models "rider" and "horse"
// of one model whose root bone is "pelvis" and whose physics model is a
// controller capsule and whose animation rules are "box" alone and "box&box"
// linked to another, the horse lit by the light set "ranch_dusk" through its
// light rules. Each effect of a link is looked for in the model it names, and a
// model linked through its own script object is unlinked by the World and walks.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "character/Character.h"
#include "core/GameCore.h"
#include "core/Quaternion.h"
#include "core/Time.h"
#include "model/Model.h"
#include "physics/PhysicsModel.h"
#include "scene/Scene.h"
#include "tests/app/SceneScriptFixture.h"
#include "tests/model/ModelFixture.h"
#include "tests/physics/PhysicsModelFixture.h"
#include "tests/render/TextureFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/AnimationWriter.h"
#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/ModelWriter.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/SceneDataWriter.h"

namespace {

using testsupport::LogWatch;

CurrentTime frameAt(double time)
{
    CurrentTime t;
    t.game.time = time;
    t.game.delta = 0.04;
    t.world = t.game;
    return t;
}

class WorldLink : public apptest::SceneScriptTest {
protected:
    void SetUp() override
    {
        SceneScriptTest::SetUp();
        packwriter::Package package;
        packwriter::MeshRecord mesh = modeltest::simpleMesh();
        mesh.bones[0].name = "pelvis";
        const packwriter::ModelRecord box = modeltest::oneElementModel(mesh);
        package.add(".mh4", "", "box", packwriter::modelHeader(box), packwriter::BlockMode::Raw);
        package.add(".mx4", "", "box", packwriter::modelData(box), packwriter::BlockMode::Raw);
        package.add(".amap", "", "default", packwriter::animationMapFile({{"pelvis", {1, 1, 1, 0, 0}}}),
                    packwriter::BlockMode::Raw);
        // The rules of a rider on its own and of one riding a model of "box": empty.
        for (const char* rules : {"box", "box&box"}) {
            packwriter::AnimRulesSpec spec;
            spec.name = rules;
            package.add(".adb", "", rules, packwriter::animationRulesFile(spec));
        }
        // The physics model of "box": a controller capsule, height 1, radius 0.3.
        const std::vector<packwriter::PhysicsRigit> capsule = {
            physicstest::rigit("body", 1, {1.0f, 0.3f}, physicstest::rigitflag::Controller)};
        package.add(".fh4", "", "box", packwriter::physicsModelHeader(capsule, {}));
        package.add(".fx4", "", "box", packwriter::physicsModelData(capsule));
        packwriter::LightSetFileSpec dusk;
        dusk.set.name = "ranch_dusk";
        package.add(".ls", "", dusk.set.name, packwriter::lightSetFile(dusk));
        packwriter::SceneDataSpec ranch;
        ranch.name = "ranch";
        for (const char* instance : {"rider", "horse"}) {
            packwriter::ModelPlacementSpec placement;
            placement.instance = instance;
            placement.model = "box";
            ranch.models.push_back(placement);
        }
        ranch.models[0].world[9] = 3.0f;
        ranch.models[0].world[11] = 4.0f;
        ranch.models[1].properties.lightRules = {"ranch_dusk", "ranch_dusk", "ranch_dusk", "ranch_dusk"};
        package.add(".ms4", "", "ranch", packwriter::sceneDataFile(ranch));
        package.add(".wp", "", "ranch", packwriter::waypointFile({}), packwriter::BlockMode::Raw);
        package.add(".dds", "", "rock", texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4),
                    packwriter::BlockMode::Raw);
        startScene(package, "ranch",
                   ".mh4 >> models\r\n.mx4 >> models\r\n.amap >> anims\r\n.adb >> anims\r\n.dds >> textures\r\n"
                   ".fh4 >> physics\r\n.fx4 >> physics\r\n");
    }

    Model& model(const char* name) const
    {
        auto* found = dynamic_cast<Model*>(scene->findModel(name).get());
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    // The animation rules the model's character controller plays by.
    static std::string rules(const Model& model)
    {
        const auto* character = dynamic_cast<const Character*>(model.controller());
        return character ? character->animator.control.rulesName : "no character";
    }
    static bool controllerPhysics(const Model& model)
    {
        const PhysicsModel* physics = model.attachedPhysics();
        return physics && (physics->flags & PhysicsModel::ControllerBit);
    }
};

TEST_F(WorldLink, ALinkTakesTheRootBoneDetachesTheCapsuleSetsTheRulesAndLightsAsTheParent)
{
    Model& rider = model("rider");
    Model& horse = model("horse");
    ASSERT_EQ(run("world:object('rider'):add_control('character')"), "");
    ASSERT_TRUE(controllerPhysics(rider));
    ASSERT_EQ(rules(rider), "box");
    ASSERT_STRNE(rider.lightSet, "ranch_dusk");
    ASSERT_STREQ(horse.lightSet, "ranch_dusk");

    EXPECT_EQ(eval("world:link_objects('rider', 'horse', '')"), "true");
    EXPECT_EQ(rider.link.target, horse.handle());
    EXPECT_STREQ(rider.link.bone, "pelvis") << "the model's own root bone";
    EXPECT_EQ(rider.attachedPhysics(), nullptr) << "the controller capsule would fight the link";
    EXPECT_EQ(rules(rider), "box&box");
    EXPECT_STREQ(rider.lightSet, "ranch_dusk") << "lit as its parent";

    EXPECT_EQ(eval("world:unlink_object('rider')"), "true");
    EXPECT_TRUE(rider.link.target.empty());
    EXPECT_STREQ(rider.link.bone, "");
    EXPECT_TRUE(controllerPhysics(rider)) << "attached again";
    EXPECT_EQ(rules(rider), "box");
}

TEST_F(WorldLink, AMissingParentIsTheObjectsOwnMessageAndChangesNothing)
{
    Model& rider = model("rider");
    LogWatch log;
    EXPECT_EQ(eval("world:link_objects('rider', 'ghost', 'pelvis')"), "false");
    EXPECT_TRUE(log.asError("Can't find game object with name [ghost]"));
    EXPECT_TRUE(log.asError("Object  [rider] link: Can't find parent object [ghost] to link"));
    EXPECT_TRUE(rider.link.target.empty());
    EXPECT_TRUE(controllerPhysics(rider));
}

TEST_F(WorldLink, AModelLinkedByItsObjectIsUnlinkedByTheWorldAndWalksAgain)
{
    Model& rider = model("rider");
    Model& horse = model("horse");
    ASSERT_EQ(run("rider = world:object('rider'); rider:add_control('character')"), "");
    ASSERT_EQ(eval("rider:link_object('horse')"), "true");
    ASSERT_EQ(rider.attachedPhysics(), nullptr);
    // Linked frames: the rider is carried to the horse.
    double now = 1.0;
    for (int i = 0; i < 3; ++i) {
        now += 0.04;
        rider.updateSubStep(frameAt(now), 0);
        rider.updateSubStepLate(frameAt(now), 0);
    }
    EXPECT_EQ(rider.world.translation(), horse.world.translation());

    EXPECT_EQ(eval("world:unlink_object('rider')"), "true");
    ASSERT_TRUE(controllerPhysics(rider));
    EXPECT_EQ(rules(rider), "box");
    // A step of the walk's root motion reaches the capsule; the rider keeps its controller.
    LogWatch log;
    const Vector before = rider.attachedPhysics()->records()[0].displacement;
    rider.controller()->addLocalMove(Vector{0.1f, 0.0f, 0.0f}, identityQuaternion());
    EXPECT_TRUE(rider.updateController(frameAt(now + 0.04)));
    ASSERT_NE(rider.controller(), nullptr);
    EXPECT_FALSE(log.saw(" Try to walk model [rider] without physics: Movement encoder failed"));
    EXPECT_GT((rider.attachedPhysics()->records()[0].displacement - before).length(), 0.0f);
}

} // namespace
