// Physics models on real Bullet with test owners: their parts made at the
// owner's pose and bones, the kind rules and bits, the owner's flag bits and
// controller, failures that leave nothing behind, visibility, rescaling, and
// the refusals while a step is in flight.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/ClothRenderData.h"
#include "physics/PhysicsOwners.h"
#include "platform/physics/Actor.h"
#include "platform/physics/Controller.h"
#include "platform/physics/Joint.h"
#include "tests/physics/PhysicsModelFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using physicstest::ModelFiles;
using physicstest::ModelWorld;
using physicstest::rigit;
using physicstest::TestOwner;
using testsupport::LogWatch;
namespace layer = platform::physics;
using namespace physicstest::rigitflag;


packwriter::PhysicsJoint revolute(int32_t a, int32_t b)
{
    packwriter::PhysicsJoint joint;
    joint.kind = 1;
    joint.name = "hinge";
    joint.index = {a, b};
    joint.maxForce = 1e30f;
    joint.maxTorque = 1e30f;
    joint.block.assign(14, 0);
    return joint;
}

std::vector<ModelFiles> models()
{
    std::vector<ModelFiles> all;
    all.push_back({"crate",
                   {rigit("lid", 0, {0.5f, 0.1f, 0.5f}), rigit("base", 0, {0.5f, 0.5f, 0.5f}, Static)},
                   {revolute(0, 1)}});
    all.push_back(
        {"walker", {rigit("body", 0, {0.3f, 0.9f, 0.3f}, Controller), rigit("bag", 0, {0.2f, 0.2f, 0.2f})}, {}});
    all.back().rigits[1].rigit2parent[9] = 2.0f;
    all.push_back({"mixed", {rigit("body", 1, {1.0f, 0.3f}, Controller), rigit("cart", 0, {1, 1, 1}, ModelLink)}, {}});
    all.push_back({"twins", {rigit("a", 0, {1, 1, 1}, ModelLink), rigit("b", 0, {1, 1, 1}, ModelLink)}, {}});
    all.push_back({"crowd", {rigit("a", 1, {1, 0.3f}, Controller), rigit("b", 1, {1, 0.3f}, Controller)}, {}});
    all.push_back({"cart", {rigit("frame", 0, {1, 1, 1}, ModelLink)}, {}});
    all.push_back({"rack",
                   {rigit("left", 0, {1, 1, 1}, Static | ModelLink), rigit("right", 0, {1, 1, 1}, Static | ModelLink),
                    rigit("hand", 0, {0.1f, 0.1f, 0.1f}, Static), rigit("arm", 0, {0.1f, 0.1f, 0.1f})},
                   {}});
    all.back().rigits[2].bone = "bip01 hand";
    all.back().rigits[3].bone = "bip01 arm";
    all.push_back({"posts",
                   {rigit("free", 0, {1, 1, 1}), rigit("locked", 0, {1, 1, 1}, OverwritePathfind | LockPathfind),
                    rigit("open", 0, {1, 1, 1}, OverwritePathfind), rigit("wall", 0, {1, 1, 1}, Static)},
                   {}});
    all.push_back(
        {"broken", {rigit("a", 0, {1, 1, 1}), rigit("b", 0, {1, 1, 1}), rigit("c", 0, {1, 1, 1})}, {revolute(0, 1)}});
    all.back().rigits[2].collisionGroup = 9;
    ModelFiles many{"many", {}, {}};
    for (int i = 0; i < 257; ++i)
        many.rigits.push_back(rigit(("r" + std::to_string(i)).c_str(), 0, {1, 1, 1}, Static));
    all.push_back(many);
    return all;
}

class PhysicsModels : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.packagesReady);
        ASSERT_TRUE(world.initialized);
    }

    PhysicsModel* create(const char* name, TestOwner& holder)
    {
        return world.scene->createModelForObject(name, holder);
    }

    // The layer actors whose link names the model.
    std::size_t actorsOf(uint32_t modelIndex)
    {
        std::size_t count = 0;
        for (uint32_t i = 0; i < world.layer().getNbActors(); ++i)
            count += (world.layer().getActor(i)->userData & ObjectHandle::IndexMask) == modelIndex;
        return count;
    }

    ModelWorld world{models()};
    TestOwner owner{"barrel", {1, 1, 1}};
};

TEST_F(PhysicsModels, PartsStandAtTheOwnerWithTheLinkAndTheJointBetweenThem)
{
    owner.matrix.translation() = {10, 0, 0};
    PhysicsModel* model = create("crate", owner);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->records().size(), 2u);
    const PhysicsModelRecord& lid = model->records()[0];
    const PhysicsModelRecord& base = model->records()[1];
    EXPECT_EQ(lid.flags, PhysicsModelRecord::CreatedBit | PhysicsModelRecord::ObstacleBit);
    EXPECT_EQ(base.flags, PhysicsModelRecord::CreatedBit | PhysicsModelRecord::StaticBit);
    ASSERT_NE(lid.actor, nullptr);
    EXPECT_EQ(lid.actor->userData, model->linkOf(0));
    EXPECT_EQ(base.actor->userData, model->handle().index() | 1u << 24);
    EXPECT_EQ(lid.actor->getName(), "barrel");
    EXPECT_EQ(lid.actor->getGlobalPose().t, (layer::Vec3{10, 0, 0}));
    ASSERT_EQ(model->joints().size(), 1u);
    ASSERT_NE(model->joints()[0], nullptr);
    EXPECT_EQ(model->joints()[0]->userData, model->linkOf(0));
    EXPECT_EQ(model->selected(), -1);
    EXPECT_TRUE(model->initialised());

    // Deleting releases every part.
    ASSERT_TRUE(world.scene->deleteModel(model));
    EXPECT_EQ(world.layer().getNbActors(), 0u);
    EXPECT_EQ(world.layer().getNbJoints(), 0u);
}

TEST_F(PhysicsModels, TheScenesOwnModelStandsAtTheScenesPlacement)
{
    world.hall.placement.translation() = {0, 3, 0};
    PhysicsModel* model = world.scene->createModel("crate");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->records()[1].actor->getGlobalPose().t, (layer::Vec3{0, 3, 0}));
}

TEST_F(PhysicsModels, KindBitsOwnerBitsAndTheSelectedRigit)
{
    struct Case {
        const char* model;
        uint32_t modelBits;
        uint32_t ownerSet;
        int32_t selected;
    };
    const Case cases[] = {
        {"crate", 0, 0, -1},
        {"walker", PhysicsModel::ControllerBit, PhysicsModelOwner::ControllerFlags, 0},
        {"cart", PhysicsModel::MasterBit, PhysicsModelOwner::MasterFlag, 0},
        {"rack", PhysicsModel::SlavesBit | PhysicsModel::BoneStaticBit | PhysicsModel::BoneDynamicBit, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        TestOwner holder("holder", {1, 1, 1});
        holder.bones = {{"bip01 hand", Matrix43::identity()}, {"bip01 arm", Matrix43::identity()}};
        // The master bit is cleared when the model has no master.
        holder.flags = PhysicsModelOwner::MasterFlag | 1u;
        PhysicsModel* model = create(c.model, holder);
        ASSERT_NE(model, nullptr);
        constexpr uint32_t kinds = PhysicsModel::ControllerBit | PhysicsModel::MasterBit | PhysicsModel::SlavesBit |
                                   PhysicsModel::BoneStaticBit | PhysicsModel::BoneDynamicBit;
        EXPECT_EQ(model->flags & kinds, c.modelBits);
        EXPECT_EQ(holder.flags, 1u | c.ownerSet);
        EXPECT_EQ(model->selected(), c.selected);
        world.scene->deleteModel(model);
    }
}

TEST_F(PhysicsModels, BonesPlaceTheirRigitsAndMarkTheirRecords)
{
    Matrix43 hand = Matrix43::identity();
    hand.translation() = {1, 2, 3};
    Matrix43 arm = Matrix43::identity();
    arm.translation() = {4, 5, 6};
    owner.bones = {{"bip01 hand", hand}, {"bip01 arm", arm}};
    PhysicsModel* model = create("rack", owner);
    ASSERT_NE(model, nullptr);
    const auto& records = model->records();
    EXPECT_TRUE(records[0].flags & PhysicsModelRecord::SlaveBit);
    EXPECT_TRUE(records[2].flags & PhysicsModelRecord::BoneStaticBit);
    EXPECT_TRUE(records[3].flags & PhysicsModelRecord::BoneDynamicBit);
    EXPECT_EQ(records[2].actor->getGlobalPose().t, (layer::Vec3{1, 2, 3}));
    EXPECT_EQ(records[3].actor->getGlobalPose().t, (layer::Vec3{4, 5, 6}));
}

TEST_F(PhysicsModels, ObstacleBitsFollowTheBodyAndThePathfindFlags)
{
    PhysicsModel* model = create("posts", owner);
    ASSERT_NE(model, nullptr);
    const auto& records = model->records();
    EXPECT_TRUE(records[0].flags & PhysicsModelRecord::ObstacleBit);
    EXPECT_TRUE(records[1].flags & PhysicsModelRecord::ObstacleBit);
    EXPECT_FALSE(records[2].flags & PhysicsModelRecord::ObstacleBit);
    EXPECT_FALSE(records[3].flags & PhysicsModelRecord::ObstacleBit);
}

TEST_F(PhysicsModels, ACharacterControllerAsksTheOwnerForACharacter)
{
    owner.matrix.translation() = {2, 0, 0};
    PhysicsModel* model = create("walker", owner);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(owner.controller, PhysicsModelOwner::CharacterController);
    EXPECT_EQ(owner.controllerRequests, 1);
    const PhysicsModelRecord& body = model->records()[0];
    EXPECT_EQ(body.flags & ~PhysicsModelRecord::ObstacleBit,
              PhysicsModelRecord::CreatedBit | PhysicsModelRecord::ControllerBit);
    ASSERT_NE(body.controller, nullptr);
    // 0.05 skin + half the box's height above the owner.
    EXPECT_NEAR(body.controller->getPosition().y, 0.5, 1e-6);
    EXPECT_EQ(body.displacement, (Vector{-0.002f, -0.002f, 0.0f}));
    EXPECT_EQ(body.controller->getActor()->userData, model->linkOf(0));
    // The other part stands at its own offset.
    EXPECT_EQ(model->records()[1].actor->getGlobalPose().t, (layer::Vec3{4, 0, 0}));

    // An owner with a character keeps it.
    TestOwner walking("walking", {1, 1, 1});
    walking.controller = PhysicsModelOwner::CharacterController;
    ASSERT_NE(create("walker", walking), nullptr);
    EXPECT_EQ(walking.controllerRequests, 0);
    TestOwner riding("riding", {1, 1, 1});
    riding.controller = 2;
    ASSERT_NE(create("walker", riding), nullptr);
    EXPECT_EQ(riding.controller, PhysicsModelOwner::CharacterController);
}

TEST_F(PhysicsModels, BrokenRulesAndFailuresLeaveNothingWithTheLink)
{
    struct Case {
        const char* model;
        bool owned;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"mixed",
         true,
         {" Invalid model [barrel]: Physics model can use only (one character) OR (one master) OR (a number of "
          "SLAVE) rigits per model"}},
        {"twins", true, {" Invalid model [barrel]: Required only one model MASTER actor per one physics model"}},
        {"crowd",
         true,
         {" Invalid model [barrel]: Required only one model CHARACTER CONTROLLER actor per one physics model"}},
        {"walker", false, {"Expected source model for physics model [hall]"}},
        {"broken", true, {"Physic rigit [c] has INVALID collision group", "Can't create physics actor [c]"}},
        {"many", true, {"Can't initialize physics model [barrel]: 257 rigits and 0 joints, at most 256 of each"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        LogWatch log;
        PhysicsModel* model = c.owned ? create(c.model, owner) : world.scene->createModel(c.model);
        EXPECT_EQ(model, nullptr);
        for (const std::string& message : c.messages)
            EXPECT_TRUE(log.saw(message)) << message;
        EXPECT_TRUE(log.saw(std::string("Cannot initialize physics model [") + c.model + "] in physics scene [hall]"));
        EXPECT_EQ(world.layer().getNbActors(), 0u);
        EXPECT_EQ(world.layer().getNbJoints(), 0u);
        EXPECT_EQ(world.scene->controllerManager() ? world.scene->controllerManager()->getNbControllers() : 0u, 0u);
        EXPECT_TRUE(world.scene->models.empty());
    }
}

TEST_F(PhysicsModels, VisibilitySwitchesOnePartOrAllOfThem)
{
    PhysicsModel* model = create("crate", owner);
    ASSERT_NE(model, nullptr);
    const uint32_t index = model->handle().index();
    EXPECT_TRUE(model->setVisible(false, "lid"));
    EXPECT_FALSE(model->records()[0].created());
    EXPECT_EQ(model->records()[0].actor, nullptr);
    EXPECT_EQ(actorsOf(index), 1u);
    {
        LogWatch log;
        EXPECT_TRUE(model->setVisible(false, "lid"));
        EXPECT_TRUE(log.texts().empty());
    }
    EXPECT_TRUE(model->setVisible(true, "lid"));
    EXPECT_TRUE(model->setVisible(true, "lid"));
    EXPECT_EQ(actorsOf(index), 2u);
    EXPECT_TRUE(model->records()[0].created());

    LogWatch log;
    EXPECT_FALSE(model->setVisible(true, "ghost"));
    EXPECT_TRUE(log.saw("Can't find physics element [ghost] in model [barrel]"));
    EXPECT_TRUE(model->setVisible(false, nullptr));
    EXPECT_EQ(actorsOf(index), 0u);
    EXPECT_TRUE(model->setVisible(true, nullptr));
    EXPECT_EQ(actorsOf(index), 2u);
}

TEST_F(PhysicsModels, ScaleResizesTheControllers)
{
    PhysicsModel* model = create("walker", owner);
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->setScale({2, 0.5f, 1}));
    EXPECT_EQ(model->scale(), (Vector{2, 0.5f, 1}));
    EXPECT_EQ(model->records()[0].controller->getExtents(), (layer::Vec3{0.6f, 0.45f, 0.3f}));
    // A rigid part keeps its size.
    EXPECT_EQ(model->records()[1].actor->getShape().getDimensions(), (layer::Vec3{0.2f, 0.2f, 0.2f}));
    EXPECT_FALSE(model->setScale({0, 1, 1}));
}

TEST_F(PhysicsModels, InsideAFetchEveryChangeIsRefusedWithItsPanicLine)
{
    PhysicsModel* crate = create("crate", owner);
    TestOwner other("other", {1, 1, 1});
    PhysicsModel* walker = create("walker", other);
    ASSERT_NE(crate, nullptr);
    ASSERT_NE(walker, nullptr);
    ASSERT_TRUE(crate->setVisible(false, "lid"));
    PhysicsModel::DataSlot& slot = world.core.modelData().request("crate", false);
    PhysicsModel fresh(slot, world.scene.get(), &owner);

    std::vector<bool> results;
    LogWatch log;
    EXPECT_TRUE(world.insideFetch([&] {
        EXPECT_TRUE(world.scene->stepping());
        results = {crate->setVisible(true, "lid"), crate->setVisible(false, "base"), fresh.initialize({1, 1, 1}, false),
                   walker->reportSceneChanges(), walker->setScale({2, 2, 2})};
        crate->release();
    }));
    EXPECT_EQ(results, std::vector<bool>(5, false));
    const std::vector<std::string> panics = {
        "PANIC: Try to create physics actor while physics in progress. use delayed actions instead",
        "PANIC: Try to release physics actor while physics simulation in progress. use delayed actions instead",
        "PANIC: Try to report scene changes for physics actor while physics simulation in progress. use delayed "
        "actions instead",
        "PANIC: Try to move physics actor while physics simulation in progress. use delayed actions instead",
        "PANIC: Try to initialize physics joint until physics scene simulation in progress",
    };
    for (const std::string& panic : panics)
        EXPECT_TRUE(log.saw(panic)) << panic;
    EXPECT_EQ(walker->records()[0].controller->getExtents(), (layer::Vec3{0.3f, 0.9f, 0.3f}));

    // Between steps the same calls go through.
    world.layer().setTriggerReport(nullptr);
    EXPECT_TRUE(fresh.initialize({1, 1, 1}, false));
    EXPECT_TRUE(walker->setScale({2, 2, 2}));
    EXPECT_TRUE(fresh.setVisible(false, "base"));
    EXPECT_TRUE(fresh.release());
}

TEST_F(PhysicsModels, InitialisingTwiceIsRefused)
{
    PhysicsModel* model = create("crate", owner);
    ASSERT_NE(model, nullptr);
    LogWatch log;
    EXPECT_FALSE(model->initialize({1, 1, 1}, false));
    EXPECT_TRUE(log.saw("Can't initialize physics model [barrel] twice: Release first"));
    EXPECT_EQ(world.layer().getNbActors(), 2u);
}

} // namespace
