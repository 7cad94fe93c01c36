// Physics models moving on real Bullet with test owners: the controller's
// sub-step with its constant fall, landing, clamping and masks; teleports and
// pose reads at the height offset; rigits following the owner; forces; and the
// refusals inside a step.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/Time.h"
#include "physics/PhysicsOwners.h"
#include "physics/PhysicsPose.h"
#include "platform/physics/Actor.h"
#include "platform/physics/Controller.h"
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

// It compares unequal to everything, itself included, so it slips through range checks written as
// a plain "greater than limit".
constexpr float Nan = std::numeric_limits<float>::quiet_NaN();
// One sub-step is 0.0125 s, so falling at 9.81 per second covers about 0.1226 in it, and 80
// sub-steps make one second.
constexpr double SubStep = 1.0 / 80.0;
// (height 0.5 + radius) × scale y + skin width × multiplier, for the walker.
constexpr float WalkerOffset = (1.0f * 0.5f + 0.3f) + 0.05f;

// Indices count here as well: position() reads record 0, so the walker's controller must stay the
// first rigit of its model.
std::vector<ModelFiles> motionModels()
{
    std::vector<ModelFiles> all;
    all.push_back({"floor", {rigit("ground", 0, {20, 0.5f, 20}, Static)}, {}});
    // Shape type 1 takes height and radius, here 1.0 and 0.3, while type 0 takes half sizes along
    // the three axes.
    all.push_back({"walker", {rigit("body", 1, {1.0f, 0.3f}, Controller)}, {}});
    all.push_back({"crate", {rigit("box", 0, {0.5f, 0.5f, 0.5f}, ModelLink)}, {}});
    all.back().rigits[0].mass = 1.0f;
    // Element 10 is the y translation. It is set in parent2rigit, not rigit2parent, so it shows up
    // in getWorldPose() and not in where the actor is placed.
    all.back().rigits[0].parent2rigit[10] = 0.5f;
    all.push_back({"shelf", {rigit("board", 0, {0.5f, 0.1f, 0.5f}, Static), rigit("lift", 0, {1, 0.1f, 1}, Static | ModelLink)},
                   {}});
    // This x offset of 2 is in the model's own space, so the owner's scale and rotation both act
    // on it.
    all.back().rigits[0].rigit2parent[9] = 2.0f;
    all.back().rigits[1].mass = 3.0f;
    all.push_back({"rack",
                   {rigit("left", 0, {1, 1, 1}, Static | ModelLink), rigit("hand", 0, {0.1f, 0.1f, 0.1f}, Static)},
                   {}});
    // The z offset of 1 keeps the slave's own place visible: it must survive when the slave
    // follows the owner.
    all.back().rigits[0].rigit2parent[11] = 1.0f;
    all.back().rigits[1].bone = "bip01 hand";
    return all;
}

// Only the game delta is filled in, and the other members keep their defaults.
CurrentTime subStep()
{
    CurrentTime time;
    time.game.delta = SubStep;
    return time;
}

// Valid just for models whose record 0 is a controller. The debug position shows a move at once,
// without updateControllers(). Narrowing to float costs about 4e-6 at height 50, far below the
// tolerances used there.
Vector position(const PhysicsModel& model)
{
    const layer::ExtendedVec3 p = model.records()[0].controller->getDebugPosition();
    return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

// Builds a pose with no rotation, for owners and teleport targets.
Matrix43 at(Vector translation)
{
    Matrix43 m = Matrix43::identity();
    m.translation() = translation;
    return m;
}

class PhysicsMotion : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.packagesReady);
        ASSERT_TRUE(world.initialized);
    }

    // A failure is recorded here without ending the test, so callers still have to stop on a null
    // result.
    PhysicsModel* create(const char* name, TestOwner& holder)
    {
        PhysicsModel* model = world.scene->createModelForObject(name, holder);
        EXPECT_NE(model, nullptr) << name;
        return model;
    }

    // A walker settled on the floor (top at y = 0) at the origin.
    PhysicsModel* landedWalker()
    {
        // The ground box has a half height of 0.5, so its centre goes to -0.5 to bring the top to
        // 0.
        floorOwner.matrix.translation() = {0, -0.5f, 0};
        if (!create("floor", floorOwner))
            return nullptr;
        // The foot starts 0.5 above the floor. At about 0.1226 per sub-step it lands within about
        // five, so the 80 below leave plenty of room to settle.
        walkerOwner.matrix.translation() = {0, 0.5f, 0};
        PhysicsModel* walker = create("walker", walkerOwner);
        // The null check in the loop condition lets a failed creation fall through and return
        // null.
        for (int i = 0; walker && i < 80; ++i)
            walker->moveController(subStep());
        return walker;
    }

    ModelWorld world{motionModels()};
    TestOwner floorOwner{"floor", {1, 1, 1}};
    TestOwner walkerOwner{"walker", {1, 1, 1}};
};

TEST_F(PhysicsMotion, AControllerFallsAConstantSpeedAndZeroesItsDisplacement)
{
    // No floor is made in this test, so nothing can stop the fall.
    walkerOwner.matrix.translation() = {0, 50, 0};
    PhysicsModel* walker = create("walker", walkerOwner);
    ASSERT_NE(walker, nullptr);
    // The first move takes the teleport step it was made with.
    ASSERT_TRUE(walker->moveController(subStep()));
    // Under real acceleration the drop would grow from one pass to the next. Equal drops of 9.81 ×
    // 0.0125 = 0.1226 show that gravity acts as a fixed speed.
    for (int i = 0; i < 3; ++i) {
        const Vector before = position(*walker);
        ASSERT_TRUE(walker->moveController(subStep()));
        EXPECT_NEAR(before.y - position(*walker).y, 9.81 * SubStep, 1e-4) << i;
        // Whatever a move used must be cleared, or the next sub-step would apply it again.
        EXPECT_EQ(walker->records()[0].displacement, Vector{});
        EXPECT_FALSE(walker->isOnGround(false));
    }
}

TEST_F(PhysicsMotion, AControllerLandsAndTheProbeFindsTheGround)
{
    PhysicsModel* walker = landedWalker();
    ASSERT_NE(walker, nullptr);
    // The bit is set by the moves, and isOnGround(false) answers from the last result without a
    // new cast.
    EXPECT_TRUE(walker->records()[0].flags & PhysicsModelRecord::GroundedBit);
    EXPECT_TRUE(walker->isOnGround(false));
    EXPECT_NEAR(position(*walker).y, WalkerOffset, 0.1);

    EXPECT_FLOAT_EQ(walker->controllerHeight(), 1.0f);

    // The probe casts down from the owner's position (beside the capsule here):
    // ground closer than 1.15 heights, a miss counting as two.
    struct Case {
        float y;
        bool ground;
    };
    // With a height of 1 the limit is 1.15, so 1.1 is ground and 1.2 is not. From 30 the cast
    // misses and counts as 2, which is over the limit too.
    for (const Case c : {Case{0.5f, true}, Case{1.1f, true}, Case{1.2f, false}, Case{30.0f, false}}) {
        // Just the owner's matrix changes. The controller stays at the origin, so the answers show
        // that the probe starts from the owner.
        walkerOwner.matrix.translation() = {3, c.y, 0};
        EXPECT_EQ(walker->isOnGround(true), c.ground) << c.y;
    }
}

TEST_F(PhysicsMotion, HeldGravityKeepsAStandingControllerUntilItWalks)
{
    walkerOwner.matrix.translation() = {0, 50, 0};
    PhysicsModel* walker = create("walker", walkerOwner);
    ASSERT_NE(walker, nullptr);
    // This uses up the step left by creation; otherwise the walker would shift by 0.002 despite
    // the hold.
    ASSERT_TRUE(walker->moveController(subStep()));
    walker->flags |= PhysicsModel::HoldGravityBit;
    const Vector still = position(*walker);
    ASSERT_TRUE(walker->moveController(subStep()));
    // Exact equality is right here: with gravity held and no input the controller must not move.
    EXPECT_EQ(position(*walker), still);

    // Horizontal input clears the hold: the same sub-step falls.
    ASSERT_TRUE(walker->move({0.1f, 0, 0}));
    ASSERT_TRUE(walker->moveController(subStep()));
    EXPECT_FALSE(walker->flags & PhysicsModel::HoldGravityBit);
    EXPECT_NEAR(position(*walker).x - still.x, 0.1, 1e-4);
    EXPECT_NEAR(still.y - position(*walker).y, 9.81 * SubStep, 1e-4);
}

TEST_F(PhysicsMotion, AMoveWithoutDisplacementLeavesTheGroundBit)
{
    PhysicsModel* walker = landedWalker();
    ASSERT_NE(walker, nullptr);
    ASSERT_TRUE(walker->isOnGround(false));
    // With gravity held and no input there is no displacement, hence no new contact to set the bit
    // from. The result of the landing has to stay.
    walker->flags |= PhysicsModel::HoldGravityBit;
    ASSERT_TRUE(walker->moveController(subStep()));
    EXPECT_TRUE(walker->isOnGround(false));
}

TEST_F(PhysicsMotion, DisplacementsAreClampedAndUnusableOnesBecomeZero)
{
    walkerOwner.matrix.translation() = {0, 50, 0};
    PhysicsModel* walker = create("walker", walkerOwner);
    ASSERT_NE(walker, nullptr);
    ASSERT_TRUE(walker->moveController(subStep()));
    // Set once before the loop, not per row: the horizontal input of the first row clears it, so
    // the later rows run without the hold.
    walker->flags |= PhysicsModel::HoldGravityBit;
    struct Case {
        Vector displacement;
        Vector expected;
    };
    // Each axis is limited to ±5, so (100, 0, -7) becomes (5, -0.1226, -5), with the fall in y.
    // One NaN component drops the whole displacement: z = 1 is lost, and so is the fall, although
    // the hold was already cleared by the row before.
    const Case cases[] = {
        {{100, 0, -7}, {5, -9.81f * static_cast<float>(SubStep), -5}},
        {{Nan, 0, 1}, {0, 0, 0}},
        // Clamped first, so even a far displacement moves by the clamp.
        {{2000, 0, 0}, {5, -9.81f * static_cast<float>(SubStep), 0}},
    };
    for (const Case& c : cases) {
        // The same walker runs through the rows and keeps drifting, so movement is measured from
        // where the last row left it.
        const Vector before = position(*walker);
        ASSERT_TRUE(walker->move(c.displacement));
        ASSERT_TRUE(walker->moveController(subStep()));
        const Vector moved = position(*walker) - before;
        EXPECT_NEAR(moved.x, c.expected.x, 1e-3);
        EXPECT_NEAR(moved.y, c.expected.y, 1e-3);
        EXPECT_NEAR(moved.z, c.expected.z, 1e-3);
        EXPECT_EQ(walker->records()[0].displacement, Vector{});
    }
}

TEST_F(PhysicsMotion, OwnerBit17MakesGroupFiveBlock)
{
    // The wall is made directly in the layer and belongs to no model, so it stays in place for
    // both passes. With a half width of 0.2 around x = 2 it spans 1.8 to 2.2.
    layer::ActorDesc wall;
    wall.shape.type = layer::ShapeType::Box;
    wall.shape.dimensions = {0.2f, 5, 5};
    wall.shape.group = wall.group = 5;
    wall.globalPose.t = {2, 50, 0};
    ASSERT_NE(world.layer().createActor(wall), nullptr);
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked);
        TestOwner owner("runner", {1, 1, 1});
        // Subtracting the offset of 0.85 puts the capsule's centre at y = 50, level with the
        // middle of the wall.
        owner.matrix.translation() = {0, 50 - WalkerOffset, 0};
        PhysicsModel* walker = create("walker", owner);
        ASSERT_NE(walker, nullptr);
        // The bit is set after the model exists, so this also shows that the owner's flags are
        // read when moving and not fixed at creation.
        if (blocked)
            owner.flags |= 1u << 17;
        walker->flags |= PhysicsModel::HoldGravityBit;
        // A move of 4 stays under the clamp of 5 and is long enough to carry an unblocked walker
        // past the wall. The tolerance of 0.01 leaves room for the 0.002 step still pending from
        // creation.
        ASSERT_TRUE(walker->move({4, 0, 0}));
        ASSERT_TRUE(walker->moveController(subStep()));
        if (blocked)
            EXPECT_LT(position(*walker).x, 2.0f);
        else
            EXPECT_NEAR(position(*walker).x, 4.0f, 0.01);
        world.scene->deleteModel(walker);
    }
}

TEST_F(PhysicsMotion, OnlyControllersMove)
{
    TestOwner owner("box", {1, 1, 1});
    // The crate has a selected rigit but no controller, so being selected is not enough to be
    // moved this way.
    PhysicsModel* crate = create("crate", owner);
    ASSERT_NE(crate, nullptr);
    LogWatch log;
    EXPECT_FALSE(crate->move({1, 0, 0}));
    EXPECT_TRUE(log.saw("Fail to move physics model [box]: Model must be CONTROLLER"));
    EXPECT_FALSE(crate->moveController(subStep()));
    EXPECT_FALSE(crate->isOnGround(false));
    EXPECT_FALSE(crate->isOnGround(true));
    EXPECT_EQ(crate->controllerHeight(), 0.0f);
    // Filled with recognisable values to show that a refused read leaves the caller's matrix
    // untouched.
    Matrix43 matrix = at({7, 7, 7});
    EXPECT_FALSE(crate->getControllerMatrix(matrix));
    EXPECT_EQ(matrix, at({7, 7, 7}));
}

TEST_F(PhysicsMotion, ATeleportRaisesAControllerByItsOffsetAndTakesTheStep)
{
    struct Case {
        Vector scale;
        float offset;
    };
    // Scale y stretches the capsule but not the skin: (0.5 + 0.3) × 2 + 0.05 = 1.65, against 0.85
    // at scale 1.
    const Case cases[] = {{{1, 1, 1}, WalkerOffset}, {{1, 2, 1}, (0.5f + 0.3f) * 2 + 0.05f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale.y);
        TestOwner owner("jumper", c.scale);
        PhysicsModel* walker = create("walker", owner);
        ASSERT_NE(walker, nullptr);
        // Clears the step left by creation, so the one found after the teleport must come from the
        // teleport.
        ASSERT_TRUE(walker->moveController(subStep()));
        ASSERT_TRUE(walker->moveWorldPose(at({3, 1, -2})));
        const Vector p = position(*walker);
        EXPECT_FLOAT_EQ(p.x, 3);
        EXPECT_NEAR(p.y, 1 + c.offset, 1e-5);
        EXPECT_FLOAT_EQ(p.z, -2);
        EXPECT_EQ(walker->records()[0].displacement, (Vector{-0.002f, -0.002f, 0.0f}));

        // Read back after the scene's controller update: the owner's matrix again.
        world.scene->controllerManager()->updateControllers();
        Matrix43 matrix = Matrix43::identity();
        ASSERT_TRUE(walker->getControllerMatrix(matrix));
        // The controller matrix has the offset taken off again, giving the foot at y = 1, while
        // getWorldPose() below keeps it and gives the centre, 1.85 at scale 1.
        EXPECT_NEAR(matrix.translation().y, 1, 1e-5);
        Matrix43 pose;
        ASSERT_TRUE(walker->getWorldPose(pose));
        EXPECT_EQ(pose.axis(0), (Vector{1, 0, 0}));
        EXPECT_NEAR(pose.translation().y, 1 + c.offset, 1e-5);
        world.scene->deleteModel(walker);
    }
}

TEST_F(PhysicsMotion, UnusableTargetsAreRefusedAndChangeNothing)
{
    PhysicsModel* walker = create("walker", walkerOwner);
    TestOwner owner("box", {1, 1, 1});
    PhysicsModel* crate = create("crate", owner);
    ASSERT_NE(walker, nullptr);
    ASSERT_NE(crate, nullptr);
    ASSERT_TRUE(walker->moveController(subStep()));
    const Vector before = position(*walker);
    const layer::Vec3 crateBefore = crate->records()[0].actor->getGlobalPose().t;
    Matrix43 rotated = at({1, 1, 1});
    rotated.axis(1).z = Nan;
    // Both a controller and a rigid model must refuse the same targets: NaN in the translation,
    // NaN in the rotation, and a coordinate beyond 1000 on either side.
    for (const Matrix43& target : {at({Nan, 0, 0}), at({1001, 0, 0}), at({0, 0, -1001}), rotated}) {
        EXPECT_FALSE(walker->moveWorldPose(target));
        EXPECT_FALSE(crate->moveWorldPose(target));
    }
    EXPECT_EQ(position(*walker), before);
    EXPECT_EQ(crate->records()[0].actor->getGlobalPose().t, crateBefore);
    // The controller's offset counts: a foot at 999.5 puts the centre past 1000.
    EXPECT_FALSE(walker->moveWorldPose(at({0, 999.5f, 0})));
    // The crate has no offset, so 999.5 stays within the limit, while the walker's centre would be
    // at 999.5 + 0.85 = 1000.35.
    EXPECT_TRUE(crate->moveWorldPose(at({0, 999.5f, 0})));
}

TEST_F(PhysicsMotion, ATeleportPlacesEveryRigitAtItsPlaceInTheModel)
{
    TestOwner owner("shelves", {2, 2, 2});
    PhysicsModel* shelf = create("shelf", owner);
    ASSERT_NE(shelf, nullptr);
    // A quarter turn about y: x goes to -z.
    Matrix43 turned = at({1, 0, 0});
    // The axes hold where local x and z end up, so local x points to -z and local z to x.
    turned.axis(0) = {0, 0, -1};
    turned.axis(2) = {1, 0, 0};
    ASSERT_TRUE(shelf->moveWorldPose(turned));
    // The board's local (2, 0, 0) turned and scaled by 2.
    const layer::Mat34 board = shelf->records()[0].actor->getGlobalPose();
    // (2, 0, 0) scaled by 2 is (4, 0, 0), the turn makes it (0, 0, -4), and the owner's place adds
    // 1 in x, giving (1, 0, -4).
    EXPECT_NEAR(board.t.x, 1, 1e-5);
    EXPECT_NEAR(board.t.z, -4, 1e-5);
    const Matrix43 boardPose = fromPhysicsPose(board);
    // The axis has length 1, not 2: the scale acts on the offset but must not get into the actor's
    // rotation.
    EXPECT_NEAR(boardPose.axis(0).z, -1, 1e-5);
    // The kinematic lift gets there by its move, at the next step.
    ASSERT_TRUE(shelf->records()[1].flags & PhysicsModelRecord::KinematicBit);
    // Without this step the lift would still be read at its old place, unlike the board, whose
    // pose is read straight after the call.
    world.step();
    EXPECT_NEAR(shelf->records()[1].actor->getGlobalPose().t.x, 1, 1e-4);

    Matrix43 pose;
    // Neither shelf rigit is a controller or a master, so there is none to read a pose from.
    EXPECT_FALSE(shelf->getWorldPose(pose)) << "no selected rigit";
}

TEST_F(PhysicsMotion, TheWorldPoseIsParentToRigitThenThePose)
{
    TestOwner owner("box", {1, 1, 1});
    owner.matrix.translation() = {1, 2, 3};
    PhysicsModel* crate = create("crate", owner);
    ASSERT_NE(crate, nullptr);
    ASSERT_EQ(crate->selected(), 0);
    // The crate's parent2rigit raises it by 0.5.
    Matrix43 pose;
    ASSERT_TRUE(crate->getWorldPose(pose));
    // The actor stands at the owner's y = 2, and the 0.5 from parent2rigit makes it 2.5.
    EXPECT_EQ(pose.translation(), (Vector{1, 2.5f, 3}));
}

TEST_F(PhysicsMotion, FollowingMovesBoneRigitsAndSlavesWhenAsked)
{
    TestOwner owner("holder", {1, 1, 1});
    owner.bones = {{"bip01 hand", Matrix43::identity()}};
    PhysicsModel* rack = create("rack", owner);
    ASSERT_NE(rack, nullptr);
    owner.matrix.translation() = {5, 0, 0};
    // Owner and bone move to different places. The hand ends at (0, 0, 9) and not (5, 0, 9), so
    // bone matrices are used as they are, without adding the owner's.
    owner.bones[0].second.translation() = {0, 0, 9};
    rack->followOwner(false);
    EXPECT_EQ(rack->records()[1].actor->getGlobalPose().t, (layer::Vec3{0, 0, 9}));
    // With false the slave stays at its first place, its own offset of 1 along z. With true it
    // goes to the owner plus that offset, (5, 0, 1).
    EXPECT_EQ(rack->records()[0].actor->getGlobalPose().t, (layer::Vec3{0, 0, 1}));
    rack->followOwner(true);
    EXPECT_EQ(rack->records()[0].actor->getGlobalPose().t, (layer::Vec3{5, 0, 1}));
}

TEST_F(PhysicsMotion, ForcesPushRigidActorsAndRefuseNan)
{
    TestOwner owner("box", {1, 1, 1});
    owner.matrix.translation() = {0, 100, 0};
    PhysicsModel* crate = create("crate", owner);
    PhysicsModel* walker = create("walker", walkerOwner);
    ASSERT_NE(crate, nullptr);
    ASSERT_NE(walker, nullptr);
    layer::Actor& box = *crate->records()[0].actor;

    // NaN is refused in the force, the position and the torque alike. The step that follows would
    // spread an accepted one into the pose.
    EXPECT_FALSE(crate->addForceAtPosition({Nan, 0, 0}, {0, 100, 0}));
    EXPECT_FALSE(crate->addForceAtPosition({1, 0, 0}, {0, Nan, 0}));
    EXPECT_FALSE(crate->addTorque({0, Nan, 0}));
    world.step();
    EXPECT_TRUE(std::isfinite(box.getGlobalPose().t.x));
    EXPECT_EQ(box.getAngularVelocity(), (layer::Vec3{}));

    // The force acts at the box's starting place, so it mainly pushes, and the spin about y comes
    // from the torque. Only the signs are checked, as the amounts depend on mass and shape.
    ASSERT_TRUE(crate->addForceAtPosition({10, 0, 0}, {0, 100, 0}));
    ASSERT_TRUE(crate->addTorque({0, 3, 0}));
    world.step();
    EXPECT_GT(box.getLinearVelocity().x, 0.0f);
    EXPECT_GT(box.getAngularVelocity().y, 0.0f);

    // A controller takes none.
    const layer::Vec3 kinematic = walker->records()[0].controller->getActor()->getLinearVelocity();
    // The calls return true although nothing changes: for a controller they are ignored, not
    // refused.
    EXPECT_TRUE(walker->addForceAtPosition({10, 0, 0}, {0, 0, 0}));
    EXPECT_TRUE(walker->addTorque({0, 3, 0}));
    EXPECT_EQ(walker->records()[0].controller->getActor()->getLinearVelocity(), kinematic);
}

TEST_F(PhysicsMotion, InsideAFetchMotionAndForcesAreRefusedWithTheirPanicLines)
{
    TestOwner owner("box", {1, 1, 1});
    PhysicsModel* crate = create("crate", owner);
    // Placed high up to keep the walker away from the crate.
    walkerOwner.matrix.translation() = {0, 40, 0};
    PhysicsModel* walker = create("walker", walkerOwner);
    ASSERT_NE(crate, nullptr);
    ASSERT_NE(walker, nullptr);
    std::vector<bool> results;
    Matrix43 matrix = Matrix43::identity();
    const Vector before = position(*walker);
    LogWatch log;
    EXPECT_TRUE(world.insideFetch([&] {
        // The outcomes are collected here and checked after the fetch. If the callback did not
        // run, the vector would stay empty and the comparison with five false values would fail.
        results = {walker->moveController(subStep()), walker->moveWorldPose(at({1, 1, 1})),
                   walker->getControllerMatrix(matrix), crate->addTorque({0, 1, 0}),
                   crate->addForceAtPosition({1, 0, 0}, {0, 0, 0})};
    }));
    EXPECT_EQ(results, std::vector<bool>(5, false));
    EXPECT_EQ(position(*walker), before);
    // Five refused calls give four different lines, because torque and force share the impulse
    // one.
    for (const char* line :
         {"PANIC: Try to update physics  physics actor controller while physics simulation in progress. use delayed "
          "actions instead",
          "PANIC: Try to move physics actor while physics simulation in progress. use delayed actions instead",
          "PANIC: Try to get position physics actor while physics simulation in progress. use delayed actions instead",
          "PANIC: Try to apply impulse on actor while physics simulation in progress. use delayed actions instead"})
        EXPECT_TRUE(log.saw(line)) << line;
    // A controller matrix that could not be read leaves the model initialising.
    EXPECT_TRUE(walker->flags & PhysicsModel::InitialisingBit);
}

} // namespace
