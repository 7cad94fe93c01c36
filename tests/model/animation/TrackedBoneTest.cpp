// Bone trackers and look targets on models with skeletons: the hands factor,
// the turn toward the look target with its weight, hands factor, angle limit,
// look distance and smoothing, the look target's point by range and phase, and
// the look and look-away phases toward a scene's nearest model.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

#include "core/Time.h"
#include "model/Model.h"
#include "model/ModelScene.h"
#include "model/animation/AnimationCore.h"
#include "tests/model/animation/SkeletonFixture.h"

namespace {

using namespace skeletontest;

// The third rotation row of a pose: where its z axis points.
Vector zAxis(const BoneTransform& pose)
{
    return referenceMatrix(pose).rows[2];
}

// The angle of a unit rotation, in radians.
float angleOf(const Quaternion& q)
{
    return 2.0f * std::acos(std::fmin(std::fabs(q.w), 1.0f));
}

// A scene whose nearest model is the one given.
class NearScene final : public InertGameObject, public ModelScene {
public:
    NearScene() : InertGameObject("near") {}
    GameObjectKind kind() const override { return GameObjectKind::Scene; }
    const char* name() const override { return nameField(); }
    ObjectHandle ownerHandle() const override { return {}; }
    GameObject& sceneObject() override { return *this; }
    int32_t skyLightMode() const override { return 0; }
    ObjectHandle modelNamed(std::string_view) const override { return {}; }
    ObjectHandle findNearestModel(const GameObject&) const override { return nearest; }

    ObjectHandle nearest;
};

class TrackedBoneTest : public SkeletonTest {
protected:
    // A neck at (0, 1, 0) carrying a head 0.5 above it (tracked with map weight
    // `weight`), hands 10 and 20 above the neck and a loose tail.
    void pack(float weight = 1.0f)
    {
        addMap("default", {{"bip01 head", {1, 1, 1, 0, weight}}, {"eyel", {1, 1, 1, 1, 1}}});
        addModel("man", meshOf({bone("bip01 head", word(0, 4), pose({}, {0, 0.5f, 0})),
                                bone("bip01 l hand", word(0, 4), pose({}, {0, 10, 0})),
                                bone("bip01 r hand", word(0, 4), pose({}, {0, 20, 0})),
                                bone("bip01 neck", word(0, 0), pose({}, {0, 1, 0})),
                                bone("eyel", word(0, 0))}));
        start();
    }
    Model& posed(const char* name = "hero")
    {
        Model& model = make("man", name);
        model.flags |= modelflag::ForceAnimationUpdate;
        model.animation.evaluate(step(0.0), false, false);
        return model;
    }
    BoneTracker& headTracker(Model& model)
    {
        const SkeletonBone& head = model.animation.skeleton.bones[0];
        return *model.animation.skeleton.trackers[static_cast<std::size_t>(head.tracker)];
    }
    // The head's bind pose tracked once at time t with hands factor h; false when
    // the tracker refused.
    BoneTransform track(Model& model, float h, double t = 0.0, bool* applied = nullptr)
    {
        const SkeletonBone& head = model.animation.skeleton.bones[0];
        BoneTransform pose = head.bind;
        CurrentTime time = step(0.04);
        time.game.time = t;
        const bool ok = headTracker(model).apply(model.animation, pose, head.bind, 0, time, h);
        if (applied)
            *applied = ok;
        return pose;
    }
    // Where the head's z axis goes for a target at `point` (the head sits at
    // (0, 1.5, 0), unturned): away from the target, bent by the head's noise at t.
    Vector aim(const Vector& point, float t = 0.0f)
    {
        Vector direction = -(point - Vector{0, 1.5f, 0});
        direction.normalize();
        const Vector noise = trackerNoise(core.tracker(), 1, t);
        direction.x += noise.x;
        direction.y += noise.y;
        return direction.normalized();
    }
    static void lookAt(Model& model, const Vector& point)
    {
        LookTarget& target = model.animation.lookTarget;
        target.valid = true;
        target.useDistance = true;
        target.point = point;
        target.lookTimer = 0.0;
    }
};

TEST_F(TrackedBoneTest, TheNearestHandDecidesHowFarABoneTracks)
{
    pack();
    const ModelSkeleton& skeleton = posed().animation.skeleton;
    struct Case {
        float y;
        float factor;
    };
    // The left hand at y 11, the right one at y 21.
    const Case cases[] = {{11.3f, 0.0f}, {11.2f, 0.0f}, {11.45f, 1.0f}, {11.375f, 0.5f},
                          {20.7f, 0.0f}, {16.0f, 1.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(skeleton.handsFactor({0, c.y, 0}), c.factor, 1e-3f) << c.y;
}

TEST_F(TrackedBoneTest, AHeadTurnsTowardItsTargetByTheHandsFactorAndItsWeight)
{
    pack(0.5f);
    Model& full = posed();
    headTracker(full).smoother.resize(0, 0.0f, 0.0f);
    // A target behind the head: a small turn.
    const Vector target{0.0f, 1.7f, -2.0f};
    lookAt(full, target);
    const BoneTransform half = track(full, 1.0f);
    // Weight 0.5 (the map's 0.5 times the head's 1.0): half way from the bind pose.
    const float halfAngle = angleOf(half.rotation);
    EXPECT_GT(halfAngle, 0.01f);

    EXPECT_NEAR(angleOf(track(full, 0.0f).rotation), 0.0f, 1e-5f);
    BoneTransform quarter = track(full, 0.5f);
    EXPECT_NEAR(angleOf(quarter.rotation), halfAngle / 2, 1e-3f);

    // With the whole weight the z axis goes where the formula sends it.
    headTracker(full).weight = 1.0f;
    const BoneTransform whole = track(full, 1.0f);
    expectNear(zAxis(whole), aim(target), 1e-4f);
    EXPECT_NEAR(angleOf(whole.rotation), 2 * halfAngle, 1e-3f);
}

TEST_F(TrackedBoneTest, ATurnPastTheAngleLimitIsDroppedNotClamped)
{
    pack();
    Model& model = posed();
    headTracker(model).smoother.resize(0, 0.0f, 0.0f);
    // In front of the head the turn is half a circle, past 0.4 pi.
    lookAt(model, {0.0f, 1.5f, 2.0f});
    EXPECT_EQ(track(model, 1.0f).rotation, identityQuaternion());
    // To the side and behind, about 60 degrees, under the limit.
    lookAt(model, {1.7f, 1.5f, -1.0f});
    const BoneTransform taken = track(model, 1.0f);
    EXPECT_GT(angleOf(taken.rotation), 0.9f);
    EXPECT_LT(angleOf(taken.rotation), 0.4f * 3.1415927f);
    // To the side and a little behind, about 80 degrees: dropped.
    lookAt(model, {2.0f, 1.5f, -0.35f});
    EXPECT_EQ(track(model, 1.0f).rotation, identityQuaternion());
}

TEST_F(TrackedBoneTest, WithoutAPointTheBoneFollowsOnlyItsNoise)
{
    pack();
    Model& model = posed();
    headTracker(model).smoother.resize(0, 0.0f, 0.0f);
    lookAt(model, {0.0f, 1.7f, -2.0f});
    // A look distance of 0 gives no point; nor does a target out of range.
    for (const float distance : {0.0f, 1.0f}) {
        model.lookDistance = distance;
        const Vector noise = trackerNoise(core.tracker(), 1, 2.0f);
        expectNear(zAxis(track(model, 1.0f, 2.0)), Vector{noise.x, noise.y, 1.0f}.normalized(), 1e-4f);
    }
    // In range (4 x 0.7) it aims again.
    model.lookDistance = 4.0f;
    expectNear(zAxis(track(model, 1.0f, 2.0)), aim({0.0f, 1.7f, -2.0f}, 2.0f), 1e-4f);
}

TEST_F(TrackedBoneTest, ABoneWhoseParentCannotBePlacedKeepsItsPose)
{
    pack();
    Model& model = posed();
    lookAt(model, {0.0f, 1.7f, -2.0f});
    // The eye hangs on no bone.
    const SkeletonBone& eye = model.animation.skeleton.bones[4];
    ASSERT_STREQ(eye.name, "eyel");
    BoneTracker& tracker = *model.animation.skeleton.trackers[static_cast<std::size_t>(eye.tracker)];
    BoneTransform pose = eye.bind;
    pose.translation = {1, 2, 3};
    const BoneTransform before = pose;
    EXPECT_FALSE(tracker.apply(model.animation, pose, eye.bind, 4, step(0.04), 1.0f));
    EXPECT_EQ(pose, before);
}

TEST_F(TrackedBoneTest, TheSmootherLetsTheTurnLagAndAResetJumpsToTheAnimatedPose)
{
    pack();
    Model& model = posed();
    const Vector target{0.0f, 1.7f, -2.0f};
    lookAt(model, target);
    // The first frame starts the smoother at the animated pose.
    EXPECT_NEAR(angleOf(track(model, 1.0f, 0.0).rotation), 0.0f, 1e-4f);
    BoneTransform later;
    for (int frame = 1; frame <= 200; ++frame)
        later = track(model, 1.0f, frame * 0.04);
    expectNear(zAxis(later), aim(target, 8.0f), 0.02f);

    // A reset request clears every tracker's start; evaluation clears the request.
    model.animation.flags |= ModelAnimation::TrackerReset;
    model.animation.evaluate(step(0.04), false, false);
    EXPECT_FALSE(model.animation.flags & ModelAnimation::TrackerReset);
    EXPECT_TRUE(headTracker(model).flags & BoneTracker::SmootherInitialised);
}

TEST_F(TrackedBoneTest, TheLookTargetGivesItsPointByPhaseAndRange)
{
    pack();
    Model& model = posed();
    LookTarget& target = model.animation.lookTarget;
    struct Case {
        const char* what;
        bool valid;
        bool useDistance;
        double lookTimer;
        float range;
        bool found;
    };
    // The point lies 3 from the bone.
    const Case cases[] = {
        {"not valid", false, true, 0.0, 10.0f, false},
        {"a dialog's point, whatever the range", true, false, -1.0, 0.0f, true},
        {"in range", true, true, 2.0, 3.5f, true},
        {"range 0", true, true, 2.0, 0.0f, false},
        {"out of range", true, true, 2.0, 2.5f, false},
        {"looking away", true, true, -1.0, 10.0f, false},
        {"no camera for a negative range", true, true, 0.0, -1.0f, false},
    };
    for (const Case& c : cases) {
        target.valid = c.valid;
        target.useDistance = c.useDistance;
        target.lookTimer = c.lookTimer;
        target.point = {0, 0, 3};
        Vector out{9, 9, 9};
        EXPECT_EQ(target.getPoint(out, {0, 0, 0}, c.range), c.found) << c.what;
        if (c.found)
            EXPECT_EQ(out, (Vector{0, 0, 3})) << c.what;
    }
    EXPECT_EQ(target.distance, 3.0f);
}

TEST_F(TrackedBoneTest, ACharacterLooksAtItsNeighbourThenAwayThenBack)
{
    pack();
    NearScene scene;
    models.push_back(std::make_unique<Model>(&scene, fixture.slot("man"), "looker"));
    Model& looker = *models.back();
    looker.animation.setCore(core);
    ASSERT_TRUE(looker.initialize(Matrix43::identity(), 0));
    looker.push();
    Model& other = posed("other");
    other.setWorldMatrix([] {
        Matrix43 m = Matrix43::identity();
        m.translation() = {0, 0, 4};
        return m;
    }());
    scene.nearest = other.handle();

    LookTarget& target = looker.animation.lookTarget;
    target.choose(step(0.1));
    ASSERT_TRUE(target.valid);
    // The other's head: its neck 1 up, the head 0.5 above, placed 4 along z.
    expectNear(target.point, {0, 1.5f, 4});

    // As the tracked bones stored it: 4 away, so s = 4.
    std::vector<double> phases;
    bool away = false;
    double since = 0.0;
    for (int frame = 0; frame < 400 && phases.size() < 3; ++frame) {
        target.distance = 4.0f;
        target.choose(step(0.1));
        since += 0.1;
        if ((target.lookTimer < 0.0) != away) {
            away = !away;
            phases.push_back(since);
            since = 0.0;
        }
    }
    ASSERT_EQ(phases.size(), 3u);
    EXPECT_GE(phases[0], 5.0 - 0.15);
    EXPECT_LE(phases[0], 8.0 + 0.15);
    EXPECT_GE(phases[1], 3.0 + 1.0 - 0.15);
    EXPECT_LE(phases[1], 5.0 + 1.0 + 0.15);
    EXPECT_GE(phases[2], 1.0 + 7.5 / 4 - 0.15);
    EXPECT_LE(phases[2], 2.0 + 7.5 / 4 + 0.15);

    // A target closer than 1.5 keeps the look phase going.
    for (int frame = 0; frame < 200; ++frame) {
        target.distance = 1.0f;
        target.choose(step(0.1));
        EXPECT_GE(target.lookTimer, 0.0);
    }
    // Out of view there is no target.
    looker.flags &= ~modelflag::InView;
    looker.animation.updateLookTarget(step(0.1), false);
    EXPECT_FALSE(target.valid);
}

} // namespace
