// The demo's gate, stepped on the null device on counter clocks: the hero's
// walk pushes the gate's leaf open on the hinge joint of its physics model;
// once the hero is at the gate the camera runs its command sequence, blending
// from the game's view to a close look and over to a wide one, where the
// game's own camera mode takes over; and the watchman, then held by a
// position controller, keeps his post against the walk order the script gives
// him and against a push on his body, also after a restore.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "character/PositionController.h"
#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Time.h"
#include "model/Model.h"
#include "physics/PhysicsModel.h"
#include "physics/PhysicsPose.h"
#include "platform/physics/Actor.h"
#include "scene/Scene.h"
#include "scene/camera/CameraCore.h"
#include "story/SaveGame.h"
#include "tests/app/DemoSteps.h"

namespace {

constexpr const char* HeroAtGate = "log():Demo walk arrived at [gate]";
// Where the leaf hangs, the watchman's post and the sequence's camera poses.
const Vector GateHingeFoot{1.8f, -1.0f, 1.45f};
const Vector WatchmanPost{1.5f, -1.0f, -0.5f};
const Vector GateCloseView{3.6f, 0.6f, 3.8f};
const Vector GateWideView{7.0f, 4.0f, 7.0f};

float apartBy(const Vector& a, const Vector& b)
{
    return (a - b).length();
}

// How far `p` lies off the segment from `a` to `b`, and where along it (0 at
// `a`, 1 at `b`).
struct SegmentPlace {
    float off;
    float along;
};
SegmentPlace placeOnSegment(const Vector& a, const Vector& b, const Vector& p)
{
    const Vector ab = b - a;
    const float along = dot(p - a, ab) / dot(ab, ab);
    return {apartBy(a + ab * along, p), along};
}

class DemoGate : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        enterScene();
        if (IsSkipped() || HasFatalFailure())
            return;
        leaf = model("gate_leaf");
        watchman = model("watchman");
    }

    Model* model(const char* name)
    {
        GameObject* object = scene->findModel(name).get();
        EXPECT_NE(object, nullptr) << name;
        EXPECT_TRUE(object && object->kind() == GameObjectKind::Model) << name;
        return object && object->kind() == GameObjectKind::Model ? static_cast<Model*>(object) : nullptr;
    }

    // The leaf's turn about the upright from the post's frame, in radians:
    // the joint's angle, read from the two boxes the physics model made.
    float hingeAngle() const
    {
        const PhysicsModel* physics = leaf->attachedPhysics();
        const std::vector<PhysicsModelRecord>& records = physics->records();
        const Matrix43 post = fromPhysicsPose(records[0].actor->getGlobalPose());
        const Matrix43 moved = fromPhysicsPose(records[1].actor->getGlobalPose());
        const Vector& a = post.axis(2);
        const Vector& b = moved.axis(2);
        return std::atan2(a.z * b.x - a.x * b.z, a.x * b.x + a.z * b.z);
    }

    Vector cameraPosition() const { return scene->camera()->cameraMatrix().translation(); }

    Model* leaf = nullptr;
    Model* watchman = nullptr;
};

TEST_F(DemoGate, TheHerosWalkPushesTheLeafOpenOnItsHinge)
{
    if (IsSkipped())
        return;
    ASSERT_NE(leaf, nullptr);
    const PhysicsModel* physics = leaf->attachedPhysics();
    ASSERT_NE(physics, nullptr) << "the leaf's physics model is named like it";
    ASSERT_EQ(physics->records().size(), 2u);
    ASSERT_TRUE(physics->records()[0].actor && !physics->records()[0].actor->isDynamic()) << "the post stands";
    ASSERT_TRUE(physics->records()[1].actor && physics->records()[1].actor->isDynamic()) << "the leaf swings";
    ASSERT_EQ(physics->joints().size(), 1u);
    ASSERT_NE(physics->joints()[0], nullptr) << "the hinge joint was made";

    // Closed while the hero is away.
    frames(10);
    EXPECT_NEAR(hingeAngle(), 0.0f, 0.05f);
    float widest = 0.0f;
    bool arrived = false;
    for (int i = 0; i < 300 && !arrived; ++i) {
        step();
        widest = std::max(widest, std::fabs(hingeAngle()));
        arrived = saw(HeroAtGate);
    }
    ASSERT_TRUE(arrived);
    // Pushed aside by more than half a right angle, and still open when the hero stands at the gate.
    EXPECT_GT(widest, 0.9f);
    EXPECT_GT(std::fabs(hingeAngle()), 0.7f);
    // The leaf turned about its hinge, which stayed where it was, and the
    // drawn leaf (the model) turned with it.
    EXPECT_LT(apartBy(leaf->world.translation(), GateHingeFoot), 0.05f);
    const float drawn = std::atan2(leaf->world.axis(2).x, leaf->world.axis(2).z);
    EXPECT_NEAR(drawn, hingeAngle(), 0.05f);
}

TEST_F(DemoGate, AtTheGateTheCameraBlendsThroughItsSequenceAndBack)
{
    if (IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    ASSERT_TRUE(runUntil(HeroAtGate, 300));
    ASSERT_TRUE(saw("log():Demo camera sequence at the gate started"));
    ASSERT_TRUE(core.stateFlags() & stateflags::CameraStackActive);
    // The sequence starts from the view the game's camera had.
    const Vector base = cameraPosition();
    struct Sample {
        double time;
        Vector position;
    };
    std::vector<Sample> samples;
    double time = 0.0;
    for (int i = 0; i < 200 && (core.stateFlags() & stateflags::CameraStackActive); ++i) {
        step();
        time += core.clocks().game.delta;
        samples.push_back({time, cameraPosition()});
    }
    ASSERT_FALSE(core.stateFlags() & stateflags::CameraStackActive) << "the sequence ends";
    // Two seconds in, one held, three across, two held: the sequence runs eight seconds.
    EXPECT_NEAR(samples.back().time, 8.0, 0.2);
    const auto at = [&](double t) {
        return std::min_element(samples.begin(), samples.end(), [t](const Sample& a, const Sample& b) {
                   return std::fabs(a.time - t) < std::fabs(b.time - t);
               })->position;
    };
    // Held on each pose.
    EXPECT_LT(apartBy(at(2.5), GateCloseView), 0.02f);
    EXPECT_LT(apartBy(at(6.5), GateWideView), 0.02f);
    EXPECT_LT(apartBy(at(7.5), GateWideView), 0.02f);
    // On the way it comes ever closer to the pose it blends to.
    for (const auto& [from, to, goal] : {std::tuple{0.1, 2.0, GateCloseView}, std::tuple{3.1, 6.0, GateWideView}}) {
        float last = 1e9f;
        for (const Sample& sample : samples) {
            if (sample.time < from || sample.time > to)
                continue;
            const float left = apartBy(sample.position, goal);
            EXPECT_LE(left, last + 1e-4f) << sample.time;
            last = left;
        }
    }
    // The blends' views in their middle lie between their two ends.
    for (const auto& [t, from, to] : {std::tuple{1.0, base, GateCloseView}, std::tuple{4.5, GateCloseView, GateWideView}}) {
        const SegmentPlace between = placeOnSegment(from, to, at(t));
        EXPECT_LT(between.off, 0.02f) << t;
        EXPECT_GT(between.along, 0.1f) << t;
        EXPECT_LT(between.along, 0.9f) << t;
    }
    // Then the game's own mode is back, the observer's, which takes over the
    // view where the sequence left it.
    EXPECT_EQ(core.effectiveCameraMode(), core.cameraMode());
    frames(5);
    EXPECT_LT(apartBy(cameraPosition(), GateWideView), 0.02f);
}

TEST_F(DemoGate, TheWatchmanHoldsHisPostAgainstAWalkOrderAndAPush)
{
    if (IsSkipped())
        return;
    ASSERT_NE(watchman, nullptr);
    EXPECT_LT(apartBy(watchman->world.translation(), WatchmanPost), 1e-3f);

    // Held once the hero is at the gate, and told to walk there, he stays.
    ASSERT_TRUE(runUntil(HeroAtGate, 300));
    EXPECT_TRUE(saw("log():Demo watchman [watchman] held at his post"));
    EXPECT_TRUE(saw("log():Demo watchman [watchman] stays at his post"));
    ASSERT_NE(watchman->controller(), nullptr);
    ASSERT_EQ(watchman->controller()->getType(), ModelController::PositionControllerType);
    // Where he stood when held: his post, as his standing body settled there.
    const Vector held = watchman->world.translation();
    EXPECT_LT(apartBy(held, WatchmanPost), 0.01f);
    frames(40);
    EXPECT_LT(apartBy(watchman->world.translation(), held), 1e-3f);

    // His body pushed a unit and a half towards the gate, he stays.
    PhysicsModel* body = watchman->attachedPhysics();
    ASSERT_NE(body, nullptr);
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(body->move({0.05f, 0.0f, 0.0f}));
        step();
    }
    Matrix43 pushed = watchman->world;
    ASSERT_TRUE(body->getControllerMatrix(pushed));
    EXPECT_GT(pushed.translation().x, WatchmanPost.x + 1.0f) << "the push moved his body";
    EXPECT_LT(apartBy(watchman->world.translation(), held), 1e-3f);
}

// Saved and restored as the menu does it, the watchman comes back with his
// position controller on his post, and keeps it.
TEST_F(DemoGate, TheWatchmanIsStillHeldAfterARestore)
{
    if (IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    ASSERT_NE(watchman, nullptr);
    ASSERT_TRUE(runUntil(HeroAtGate, 300));
    frames(10);
    ASSERT_TRUE(watchman->controller() &&
                watchman->controller()->getType() == ModelController::PositionControllerType);
    const Vector held = watchman->world.translation();
    ASSERT_TRUE(core.saveGame().save("held", nullptr));
    const int32_t camera = core.cameraMode();
    core.saveGame().flags |= SaveGame::QueuedCallBit;
    core.saveGame().restoreGame("held");
    core.saveGame().flags &= ~SaveGame::QueuedCallBit;
    core.cameraMode() = camera;
    core.applyCameraMode(false, CurrentTime(-1.0));
    collect();
    ASSERT_TRUE(core.saveGame().flags & SaveGame::LoadedBit);
    scene = core.saveGame().currentScene();
    ASSERT_NE(scene, nullptr);
    watchman = model("watchman");
    ASSERT_NE(watchman, nullptr);
    frames(5);
    ASSERT_NE(watchman->controller(), nullptr);
    ASSERT_EQ(watchman->controller()->getType(), ModelController::PositionControllerType)
        << "the restore made his body's controller a walking character again";
    const auto* control = static_cast<PositionController*>(watchman->controller());
    EXPECT_EQ(control->limits, (Vector{0.0f, 0.0f, 0.0f}));
    EXPECT_LT(apartBy(control->baseFrame.translation(), held), 1e-3f);
    EXPECT_LT(apartBy(watchman->world.translation(), held), 1e-3f);
}

} // namespace
