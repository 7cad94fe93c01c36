// The demo's yard, stepped on the null device on counter clocks: from the
// gallows' beam the lantern, made level with its hook, swings down on its
// ball joint and its damper brings it to rest hanging under the hook; the
// weight, made at its hook, drops until its elastic rope catches it within
// the rope's length, bounces and comes to hang where the rope's spring holds
// it; and the counterweight sinking in the tower hauls the bucket up over
// the pulley, the rope between them keeping its length. A stone drops onto
// the shelf, and a moment later the shelf gives way under it: its plank
// loses its collision in the scene's own physics model and its drawn model
// is hidden, and the stone drops on to the ground. A ring made high on its
// pole slides down along it to the ground.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/Matrix43.h"
#include "core/Vector.h"
#include "model/Model.h"
#include "physics/PhysicsModel.h"
#include "physics/PhysicsPose.h"
#include "platform/physics/Actor.h"
#include "tests/app/DemoSteps.h"

namespace {

// As the demo's data places them: the yard, the hooks and the pulley's
// wheels from the yard's place, and where each body is made.
const Vector Yard{5.5f, -1.0f, -1.5f};
const Vector LanternHook = Yard + Vector{-1.0f, 2.1f, 0.0f};
const Vector WeightHook = Yard + Vector{1.0f, 2.1f, 0.0f};
const Vector BucketWheel = Yard + Vector{-0.1f, 2.1f, 0.0f};
const Vector CounterweightWheel = Yard + Vector{0.2f, 2.1f, 0.0f};
constexpr float LanternArm = 0.6f;
// The weight's rope: its length, and where its spring holds the weight (the
// spring's own rest, 0.9, stretched by the weight's weight).
constexpr float RopeLength = 1.2f;
constexpr float RopeHolds = 0.9f + 9.81f / 60.0f;
constexpr float WeightTop = 0.25f;
const Vector BucketMade = BucketWheel - Vector{0.0f, 1.6f, 0.0f};
const Vector CounterweightMade = CounterweightWheel - Vector{0.0f, 0.9f, 0.0f};
constexpr float BucketTop = 0.12f;
constexpr float ShelfTop = 0.6f;
constexpr float StoneRadius = 0.12f;
const Vector StonePlace = Yard + Vector{1.65f, 1.6f, 0.0f};
const Vector PoleFoot = Yard + Vector{0.0f, 0.0f, 0.8f};
constexpr float RingMade = 1.4f;
constexpr float RingHalfHeight = 0.04f;
constexpr float CounterweightTop = 0.1f;
// The pulley rope's length: both bodies' tops as made, to their wheels.
constexpr float PulleyRope = (1.6f - BucketTop) + (0.9f - CounterweightTop);

class DemoYard : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        enterScene();
        if (IsSkipped() || HasFatalFailure())
            return;
        lantern = sceneModel("yard_lantern");
        weight = sceneModel("yard_weight");
        bucket = sceneModel("yard_bucket");
        ASSERT_TRUE(lantern && weight && bucket);
        ASSERT_NE(sceneModel("yard_frame"), nullptr);
    }

    // Where the moving body of `model`'s physics model is, and where the
    // drawn model says it is: the model's frame carried to the body's place.
    static Vector body(const Model& model, std::size_t record)
    {
        const PhysicsModel* physics = model.attachedPhysics();
        return fromPhysicsPose(physics->records()[record].actor->getGlobalPose()).translation();
    }
    static Vector drawn(const Model& model, const Vector& made)
    {
        return rotated(made - Yard, model.world) + model.world.translation();
    }

    Model* lantern = nullptr;
    Model* weight = nullptr;
    Model* bucket = nullptr;
};

TEST_F(DemoYard, TheLanternSwingsDownOnItsBallJointAndComesToRestHanging)
{
    if (IsSkipped())
        return;
    const PhysicsModel* physics = lantern->attachedPhysics();
    ASSERT_NE(physics, nullptr);
    ASSERT_EQ(physics->joints().size(), 1u);
    ASSERT_NE(physics->joints()[0], nullptr) << "the ball joint was made";
    const Vector made = LanternHook - Vector{LanternArm, 0.0f, 0.0f};
    EXPECT_LT(body(*lantern, 1).x, LanternHook.x - LanternArm / 2) << "still on the side it was made on";

    // It swings down through the bottom of its arc and up the other side,
    // staying on its arm's length from the hook, in the plane across the beam.
    float lowest = made.y;
    float farthest = made.x;
    for (int i = 0; i < 30; ++i) {
        step();
        const Vector at = body(*lantern, 1);
        lowest = std::min(lowest, at.y);
        farthest = std::max(farthest, at.x);
        EXPECT_NEAR((at - LanternHook).length(), LanternArm, 0.05f) << "frame " << i;
        EXPECT_NEAR(at.z, LanternHook.z, 0.05f) << "frame " << i;
    }
    EXPECT_LT(lowest, LanternHook.y - LanternArm + 0.05f);
    EXPECT_GT(farthest, LanternHook.x + 0.1f) << "it swung past the bottom";

    // Damped, it comes to rest hanging under its hook, and the drawn lantern with it.
    frames(150);
    const Vector hanging = LanternHook - Vector{0.0f, LanternArm, 0.0f};
    const Vector rest = body(*lantern, 1);
    EXPECT_LT((rest - hanging).length(), 0.05f);
    frames(10);
    EXPECT_LT((body(*lantern, 1) - rest).length(), 0.01f);
    EXPECT_LT((drawn(*lantern, made) - rest).length(), 0.05f);
}

TEST_F(DemoYard, TheWeightDropsUntilItsElasticRopeCatchesItAndHangsOnIt)
{
    if (IsSkipped())
        return;
    const PhysicsModel* physics = weight->attachedPhysics();
    ASSERT_NE(physics, nullptr);
    ASSERT_EQ(physics->joints().size(), 1u);
    ASSERT_NE(physics->joints()[0], nullptr) << "the rope was made";
    const Vector made = WeightHook - Vector{0.0f, WeightTop, 0.0f};
    // The rope runs from the hook to the weight's top.
    const auto rope = [&] { return (WeightHook - (body(*weight, 1) + Vector{0.0f, WeightTop, 0.0f})).length(); };

    // It falls, the rope never letting it farther than its length, and the
    // rope's spring throws it back up.
    float longest = 0.0f;
    float lowest = made.y;
    float risen = 0.0f;
    for (int i = 0; i < 40; ++i) {
        step();
        longest = std::max(longest, rope());
        lowest = std::min(lowest, body(*weight, 1).y);
        risen = std::max(risen, body(*weight, 1).y - lowest);
    }
    EXPECT_GT(longest, RopeHolds + 0.05f) << "it fell past where it will hang";
    EXPECT_LT(longest, RopeLength + 0.05f);
    EXPECT_GT(risen, 0.05f) << "the rope bounced it";

    // It comes to hang under the hook where the spring holds it, drawn where it is.
    frames(100);
    const Vector rest = body(*weight, 1);
    EXPECT_NEAR(rope(), RopeHolds, 0.05f);
    EXPECT_LT(std::hypot(rest.x - WeightHook.x, rest.z - WeightHook.z), 0.05f);
    frames(10);
    EXPECT_LT((body(*weight, 1) - rest).length(), 0.01f);
    EXPECT_LT((drawn(*weight, made) - rest).length(), 0.05f);
}

TEST_F(DemoYard, TheSinkingCounterweightHaulsTheBucketUpOverThePulley)
{
    if (IsSkipped())
        return;
    const PhysicsModel* physics = bucket->attachedPhysics();
    ASSERT_NE(physics, nullptr);
    ASSERT_EQ(physics->records().size(), 2u);
    ASSERT_EQ(physics->joints().size(), 1u);
    ASSERT_NE(physics->joints()[0], nullptr) << "the pulley was made";
    const auto rope = [&] {
        return (BucketWheel - (body(*bucket, 0) + Vector{0.0f, BucketTop, 0.0f})).length() +
               (CounterweightWheel - (body(*bucket, 1) + Vector{0.0f, CounterweightTop, 0.0f})).length();
    };

    // The counterweight, twice the bucket's mass, sinks to the ground and
    // the bucket rises as far; the rope is never longer than it was made.
    for (int i = 0; i < 80; ++i) {
        step();
        EXPECT_LT(rope(), PulleyRope + 0.05f) << "frame " << i;
    }
    const float sunk = CounterweightMade.y - body(*bucket, 1).y;
    EXPECT_NEAR(body(*bucket, 1).y, Yard.y + CounterweightTop, 0.02f) << "the counterweight on the ground";
    EXPECT_NEAR(body(*bucket, 0).y - BucketMade.y, sunk, 0.05f);
    EXPECT_NEAR(rope(), PulleyRope, 0.05f) << "taut again once it came to rest";
    // The bucket hangs under its wheel, and the drawn bucket is where it is.
    EXPECT_LT(std::hypot(body(*bucket, 0).x - BucketWheel.x, body(*bucket, 0).z - BucketWheel.z), 0.05f);
    EXPECT_LT((drawn(*bucket, BucketMade) - body(*bucket, 0)).length(), 0.05f);
}

TEST_F(DemoYard, TheShelfGivesWayAndTheStoneOnItDropsToTheGround)
{
    if (IsSkipped())
        return;
    Model* shelf = sceneModel("yard_shelf");
    Model* stone = sceneModel("yard_stone");
    ASSERT_TRUE(shelf && stone);
    ASSERT_NE(stone->attachedPhysics(), nullptr);
    // The plank is the scene's own physics model's only part, a triangle mesh.
    GameObject* object = scene->physicsModel.empty() ? nullptr : scene->physicsModel.get();
    ASSERT_NE(object, nullptr) << "the scene's physics model named like the scene";
    auto* plank = dynamic_cast<PhysicsModel*>(object);
    ASSERT_NE(plank, nullptr);
    ASSERT_EQ(plank->records().size(), 1u);
    ASSERT_TRUE(plank->records()[0].created());
    const auto stoneAt = [&] { return body(*stone, 0); };

    // The stone lands on the shelf and lies there while it holds.
    const float onShelf = Yard.y + ShelfTop + StoneRadius;
    for (int i = 0; i < 20 && stoneAt().y > onShelf + 0.01f; ++i)
        step();
    frames(4);
    ASSERT_FALSE(saw("log():Demo yard shelf [yard_shelf] gives way"));
    EXPECT_NEAR(stoneAt().y, onShelf, 0.01f);
    EXPECT_LT(std::hypot(stoneAt().x - StonePlace.x, stoneAt().z - StonePlace.z), 0.05f);
    EXPECT_FALSE(shelf->isHidden());

    ASSERT_TRUE(runUntil("log():Demo yard shelf [yard_shelf] gives way", 60)) << ::testing::PrintToString(lines);
    EXPECT_FALSE(plank->records()[0].created()) << "the plank lost its collision";
    EXPECT_TRUE(shelf->isHidden());
    // With nothing under it, the stone falls to the ground, drawn where it is.
    frames(30);
    EXPECT_NEAR(stoneAt().y, Yard.y + StoneRadius, 0.03f);
    EXPECT_LT((drawn(*stone, StonePlace) - stoneAt()).length(), 0.05f);
}

TEST_F(DemoYard, TheRingSlidesDownItsPoleToTheGround)
{
    if (IsSkipped())
        return;
    Model* ring = sceneModel("yard_ring");
    ASSERT_NE(ring, nullptr);
    const PhysicsModel* physics = ring->attachedPhysics();
    ASSERT_NE(physics, nullptr);
    ASSERT_EQ(physics->joints().size(), 1u);
    ASSERT_NE(physics->joints()[0], nullptr) << "the pole's joint was made";
    const Vector made = PoleFoot + Vector{0.0f, RingMade, 0.0f};

    // It drops along the pole, never leaving it, and comes to lie at its foot.
    float highest = -100.0f;
    for (int i = 0; i < 30; ++i) {
        step();
        const Vector at = body(*ring, 1);
        highest = std::max(highest, at.y);
        EXPECT_LT(std::hypot(at.x - PoleFoot.x, at.z - PoleFoot.z), 0.01f) << "frame " << i;
    }
    EXPECT_LE(highest, made.y + 0.01f);
    EXPECT_NEAR(body(*ring, 1).y, PoleFoot.y + RingHalfHeight, 0.02f);
    EXPECT_LT((drawn(*ring, made) - body(*ring, 1)).length(), 0.05f);
}

} // namespace
