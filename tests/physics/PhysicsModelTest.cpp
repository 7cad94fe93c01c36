// Physics models on real Bullet with test owners: their parts made at the
// owner's pose and bones, the kind bits, the owner's flag bits and controller
// kinds, a controller without owner, and rescaling. The rules, failures,
// visibility and the refusals inside a fetch run on real models
// (PhysicsModelOwnerTest).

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
using physicstest::revolute;
using physicstest::rigit;
using physicstest::TestOwner;
using testsupport::LogWatch;
namespace layer = platform::physics;
using namespace physicstest::rigitflag;

// The tests address rigits by their place in these lists, and records come out in the same order,
// so inserting or reordering a rigit shifts the indices in the tests below.
std::vector<ModelFiles> testModels()
{
    std::vector<ModelFiles> all;
    // The joint names its two rigits by index, 0 for the lid and 1 for the base. Neither has an
    // offset, so both parts stand exactly at the owner.
    all.push_back({"crate",
                   {rigit("lid", 0, {0.5f, 0.1f, 0.5f}), rigit("base", 0, {0.5f, 0.5f, 0.5f}, Static)},
                   {revolute(0, 1)}});
    all.push_back(
        {"walker", {rigit("body", 0, {0.3f, 0.9f, 0.3f}, Controller), rigit("bag", 0, {0.2f, 0.2f, 0.2f})}, {}});
    // Elements 9 to 11 of the matrix are its translation, so this puts the bag 2 along x. With the
    // owner at x = 2 it must stand at x = 4.
    all.back().rigits[1].rigit2parent[9] = 2.0f;
    all.push_back({"cart", {rigit("frame", 0, {1, 1, 1}, ModelLink)}, {}});
    // Static with ModelLink makes a slave, ModelLink alone the master. This model has two slaves
    // and no master, so no rigit is selected.
    all.push_back({"rack",
                   {rigit("left", 0, {1, 1, 1}, Static | ModelLink), rigit("right", 0, {1, 1, 1}, Static | ModelLink),
                    rigit("hand", 0, {0.1f, 0.1f, 0.1f}, Static), rigit("arm", 0, {0.1f, 0.1f, 0.1f})},
                   {}});
    // These names must match the entries a test puts in its owner's bones, since the part takes
    // its pose from the bone of that name.
    all.back().rigits[2].bone = "bip01 hand";
    all.back().rigits[3].bone = "bip01 arm";
    // The pathfind flags work as a pair: OverwritePathfind alone turns the obstacle bit off, and
    // with LockPathfind beside it the bit stays on. The two static rigits differ only in mass.
    all.push_back({"posts",
                   {rigit("free", 0, {1, 1, 1}), rigit("locked", 0, {1, 1, 1}, OverwritePathfind | LockPathfind),
                    rigit("open", 0, {1, 1, 1}, OverwritePathfind), rigit("wall", 0, {1, 1, 1}, Static),
                    rigit("weight", 0, {1, 1, 1}, Static)},
                   {}});
    // Mass on a static rigit that follows neither owner nor bone must not turn it into an
    // obstacle.
    all.back().rigits[4].mass = 2.0f;
    all.push_back({"gate", {rigit("leaf", 0, {1, 1, 1}, Static | ModelLink | OverwritePathfind)}, {}});
    return all;
}

// Googletest builds a new fixture for each test, so world, owner and models start fresh and no
// test sees the flags or actors another one left.
class PhysicsModels : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, which lets the tests use world.scene without
    // checking it again.
    void SetUp() override
    {
        ASSERT_TRUE(world.packagesReady);
        ASSERT_TRUE(world.initialized);
    }

    // The result may be null and is passed on unchecked, so callers assert on it before use. The
    // scene deletes the model, not the caller.
    PhysicsModel* create(const char* name, TestOwner& holder)
    {
        return world.scene->createModelForObject(name, holder);
    }

    ModelWorld world{testModels()};
    TestOwner owner{"barrel", {1, 1, 1}};
};

TEST_F(PhysicsModels, PartsStandAtTheOwnerWithTheLinkAndTheJointBetweenThem)
{
    // The owner must be placed before the model is made, because the parts take their pose during
    // creation.
    owner.matrix.translation() = {10, 0, 0};
    PhysicsModel* model = create("crate", owner);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->records().size(), 2u);
    const PhysicsModelRecord& lid = model->records()[0];
    const PhysicsModelRecord& base = model->records()[1];
    // The whole flag word is compared, so an unexpected extra bit fails too. The base is static
    // and has no obstacle bit.
    EXPECT_EQ(lid.flags, PhysicsModelRecord::CreatedBit | PhysicsModelRecord::ObstacleBit);
    EXPECT_EQ(base.flags, PhysicsModelRecord::CreatedBit | PhysicsModelRecord::StaticBit);
    ASSERT_NE(lid.actor, nullptr);
    EXPECT_EQ(lid.actor->userData, model->linkOf(0));
    // The link word holds the model's handle index in its low bits and the rigit's number from bit
    // 24 up. For rigit 1 that is the index plus 0x01000000.
    EXPECT_EQ(base.actor->userData, model->handle().index() | 1u << 24);
    EXPECT_EQ(lid.actor->getName(), "barrel");
    EXPECT_EQ(lid.actor->getGlobalPose().t, (layer::Vec3{10, 0, 0}));
    ASSERT_EQ(model->joints().size(), 1u);
    ASSERT_NE(model->joints()[0], nullptr);
    // Joint 0 carries the same link word as part 0, so the word alone does not tell a joint from
    // an actor.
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
    // Without an owner the model takes the scene's placement in place of an owner's matrix, so
    // that has to be set before creation.
    world.hall.placement.translation() = {0, 3, 0};
    PhysicsModel* model = world.scene->createModel("crate");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->records()[1].actor->getGlobalPose().t, (layer::Vec3{0, 3, 0}));
}

TEST_F(PhysicsModels, KindBitsOwnerBitsAndTheSelectedRigit)
{
    // The field modelBits lists the kind bits the model must have, ownerSet the flag bits the
    // owner must gain beside the unrelated bit 1u it starts with.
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
        // A new holder per row keeps the flags and controller set by one model from leaking into
        // the next row.
        TestOwner holder("holder", {1, 1, 1});
        holder.bones = {{"bip01 hand", Matrix43::identity()}, {"bip01 arm", Matrix43::identity()}};
        // The master bit is cleared when the model has no master.
        holder.flags = PhysicsModelOwner::MasterFlag | 1u;
        PhysicsModel* model = create(c.model, holder);
        ASSERT_NE(model, nullptr);
        // The mask covers the five kind bits, so a kind missing from the row's expectation fails,
        // while other model flags are ignored.
        constexpr uint32_t kinds = PhysicsModel::ControllerBit | PhysicsModel::MasterBit | PhysicsModel::SlavesBit |
                                   PhysicsModel::BoneStaticBit | PhysicsModel::BoneDynamicBit;
        EXPECT_EQ(model->flags & kinds, c.modelBits);
        // Starting from MasterFlag | 1u, the crate's owner must end at 1u and the cart's at 1u |
        // MasterFlag. Bit 1u surviving shows that the owner's other flags are left alone.
        EXPECT_EQ(holder.flags, 1u | c.ownerSet);
        EXPECT_EQ(model->selected(), c.selected);
        // The model is deleted while its holder still exists, as the holder goes out of scope at
        // the end of this iteration.
        world.scene->deleteModel(model);
    }
}

TEST_F(PhysicsModels, BonesPlaceTheirRigitsAndMarkTheirRecords)
{
    // The two bones get different translations, so a part placed on the wrong bone or at the owner
    // shows up in the poses.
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

// Every actor with a body is an obstacle, the kinematic ones that follow the
// owner or a bone too; a plain static one is none; the pathfind flags overrule.
TEST_F(PhysicsModels, ObstacleBitsFollowTheBodyAndThePathfindFlags)
{
    // The kind text goes only into the failure trace and has no effect on the check.
    struct Row {
        const char* model;
        std::size_t rigit;
        const char* kind;
        bool obstacle;
    };
    const Row rows[] = {
        {"posts", 0, "dynamic", true},
        {"posts", 1, "dynamic, locked by its pathfind flags", true},
        {"posts", 2, "dynamic, opened by its pathfind flags", false},
        {"posts", 3, "static", false},
        {"posts", 4, "static with mass, placed, not following", false},
        {"rack", 0, "slave, following the owner", true},
        {"rack", 1, "slave, following the owner", true},
        {"rack", 2, "static on a bone, following it", true},
        {"rack", 3, "dynamic on a bone", true},
        {"gate", 0, "slave, opened by its pathfind flags", false},
        {"walker", 0, "character controller", true},
    };
    // The rack takes its hand and arm from these bones; the other models in the table name none.
    owner.bones = {{"bip01 hand", Matrix43::identity()}, {"bip01 arm", Matrix43::identity()}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.model) + " " + std::to_string(row.rigit) + ": " + row.kind);
        PhysicsModel* model = create(row.model, owner);
        ASSERT_NE(model, nullptr);
        // Using at() makes a wrong rigit number in the table throw instead of reading past the
        // records.
        const PhysicsModelRecord& record = model->records().at(row.rigit);
        // A part that was not made could pass the rows that expect no obstacle bit, so creation is
        // checked as well.
        EXPECT_TRUE(record.created());
        EXPECT_EQ((record.flags & PhysicsModelRecord::ObstacleBit) != 0, row.obstacle);
        world.scene->deleteModel(model);
    }
}

TEST_F(PhysicsModels, ACharacterControllerAsksTheOwnerForACharacter)
{
    owner.matrix.translation() = {2, 0, 0};
    PhysicsModel* model = create("walker", owner);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(owner.controller, PhysicsModelOwner::CharacterController);
    EXPECT_EQ(owner.controllerRequests, 1);
    const PhysicsModelRecord& body = model->records()[0];
    // The obstacle bit is masked out because the obstacle table covers it; the remaining bits must
    // match exactly.
    EXPECT_EQ(body.flags & ~PhysicsModelRecord::ObstacleBit,
              PhysicsModelRecord::CreatedBit | PhysicsModelRecord::ControllerBit);
    ASSERT_NE(body.controller, nullptr);
    // 0.05 skin + half the box's height above the owner.
    EXPECT_NEAR(body.controller->getPosition().y, 0.5, 1e-6);
    // A new controller starts with this small step pending, the same one a teleport leaves, and
    // its first move uses it up.
    EXPECT_EQ(body.displacement, (Vector{-0.002f, -0.002f, 0.0f}));
    EXPECT_EQ(body.controller->getActor()->userData, model->linkOf(0));
    // The other part stands at its own offset.
    EXPECT_EQ(model->records()[1].actor->getGlobalPose().t, (layer::Vec3{4, 0, 0}));

    // An owner with a character keeps it.
    TestOwner walking("walking", {1, 1, 1});
    // The kind is already right, so the request count must stay at 0.
    walking.controller = PhysicsModelOwner::CharacterController;
    ASSERT_NE(create("walker", walking), nullptr);
    EXPECT_EQ(walking.controllerRequests, 0);
    TestOwner riding("riding", {1, 1, 1});
    // Here the owner holds the value 2, which making the model must replace with the character
    // kind.
    riding.controller = 2;
    ASSERT_NE(create("walker", riding), nullptr);
    EXPECT_EQ(riding.controller, PhysicsModelOwner::CharacterController);
}

TEST_F(PhysicsModels, AControllerWithoutOwnerLeavesNothing)
{
    // The watch has to exist before the failing call to catch its lines.
    LogWatch log;
    EXPECT_EQ(world.scene->createModel("walker"), nullptr);
    EXPECT_TRUE(log.saw("Expected source model for physics model [hall]"));
    EXPECT_TRUE(log.saw("Cannot initialize physics model [walker] in physics scene [hall]"));
    // The walker also has a bag, an ordinary part, so a count of zero shows that a failed creation
    // leaves no actor of either part behind.
    EXPECT_EQ(world.layer().getNbActors(), 0u);
    // The scene may have no controller manager at this point, which counts as zero controllers.
    EXPECT_EQ(world.scene->controllerManager() ? world.scene->controllerManager()->getNbControllers() : 0u, 0u);
    EXPECT_TRUE(world.scene->models.empty());
}

TEST_F(PhysicsModels, ScaleResizesTheControllers)
{
    PhysicsModel* model = create("walker", owner);
    ASSERT_NE(model, nullptr);
    // Each axis scales on its own: 0.3 × 2 = 0.6, 0.9 × 0.5 = 0.45 and 0.3 × 1 = 0.3.
    EXPECT_TRUE(model->setScale({2, 0.5f, 1}));
    EXPECT_EQ(model->scale(), (Vector{2, 0.5f, 1}));
    EXPECT_EQ(model->records()[0].controller->getExtents(), (layer::Vec3{0.6f, 0.45f, 0.3f}));
    // A rigid part keeps its size.
    EXPECT_EQ(model->records()[1].actor->getShape().getDimensions(), (layer::Vec3{0.2f, 0.2f, 0.2f}));
    // One zero component is enough for the scale to be refused.
    EXPECT_FALSE(model->setScale({0, 1, 1}));
}

TEST_F(PhysicsModels, InitialisingTwiceIsRefused)
{
    PhysicsModel* model = create("crate", owner);
    ASSERT_NE(model, nullptr);
    LogWatch log;
    EXPECT_FALSE(model->initialize({1, 1, 1}, false));
    EXPECT_TRUE(log.saw("Can't initialize physics model [barrel] twice: Release first"));
    // The crate's two actors must still be there, neither released nor doubled by the refused
    // call.
    EXPECT_EQ(world.layer().getNbActors(), 2u);
}

} // namespace
