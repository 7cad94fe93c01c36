// The depth of field's focus target: models of the scene made from written
// model files, searched in the view of the scene's first camera, and the focus
// a camera takes from the target it finds, with its limits and smoothing.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "model/Model.h"
#include "tests/model/ModelFixture.h"
#include "tests/scene/CameraFixture.h"

namespace {

using cameratest::CameraTest;
using cameratest::looking;
using cameratest::near;

constexpr uint32_t TargetFlags = modelflag::InView | modelflag::NonNpcCharacter;

class FocusTarget : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        files.add("guard", modeltest::oneElementModel(modeltest::simpleMesh()));
        ASSERT_TRUE(files.start(false));
        // The first camera stands at the origin looking along -z.
        camera().setMatrix(looking({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}), at(1.0));
    }

    void TearDown() override
    {
        models.clear();
        CameraTest::TearDown();
    }

    // A guard of the scene at `at`, drawn in view as a story character.
    Model& guard(const Vector& at, const char* name = "guard")
    {
        auto model = std::make_unique<Model>(nullptr, files.slot("guard"), name);
        Matrix43 placement = Matrix43::identity();
        placement.translation() = at;
        EXPECT_TRUE(model->initialize(placement, 0));
        model->flags |= TargetFlags;
        scene->addModel(*model);
        models.push_back(std::move(model));
        return *models.back();
    }

    // The target's position, or nothing.
    bool target(Vector& point)
    {
        Matrix43 out = Matrix43::identity();
        if (!GameCore::instance().findFocusTarget(out, true))
            return false;
        point = out.translation();
        return true;
    }

    modeltest::ModelFixture files;
    std::vector<std::unique_ptr<Model>> models;
};

TEST_F(FocusTarget, OneModelIsATargetInFrontWithinTheAimDistanceAndAngle)
{
    struct Case {
        const char* what;
        Vector at;
        uint32_t clearedFlags;
        uint32_t clearedFlags2;
        bool found;
    };
    const Case cases[] = {
        {"straight ahead", {0.0f, 0.0f, -10.0f}, 0, 0, true},
        {"at the aim distance", {0.0f, 0.0f, -20.0f}, 0, 0, true},
        {"past the aim distance", {0.0f, 0.0f, -20.5f}, 0, 0, false},
        {"above, steep enough", {0.0f, 4.0f, -10.0f}, 0, 0, true},
        {"aside, just steep enough (0.38)", {10.0f, 0.0f, -4.0f}, 0, 0, true},
        {"aside, too flat (0.29)", {10.0f, 0.0f, -3.0f}, 0, 0, false},
        {"90 degrees off the axis", {10.0f, 0.0f, 0.0f}, 0, 0, false},
        {"behind", {0.0f, 0.0f, 10.0f}, 0, 0, false},
        {"hidden", {0.0f, 0.0f, -10.0f}, modelflag::Shown, 0, false},
        {"not in view", {0.0f, 0.0f, -10.0f}, modelflag::InView, 0, false},
        {"an NPC", {0.0f, 0.0f, -10.0f}, modelflag::NonNpcCharacter, 0, false},
        {"inactive", {0.0f, 0.0f, -10.0f}, 0, modelflag2::Active, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        Model& model = guard(test.at);
        model.flags &= ~test.clearedFlags;
        model.flags2 &= ~test.clearedFlags2;
        Vector point;
        ASSERT_EQ(target(point), test.found);
        if (test.found)
            EXPECT_TRUE(near(point, test.at));
        // A deleted model drops out of the scene's search.
        models.clear();
    }
}

TEST_F(FocusTarget, AHeadInTheSteepConeWinsOverADeeperOneAsideAndTiesKeepTheFirst)
{
    Vector point;
    // Aside at the angle 0.59: a candidate, but outside the steep cone of 0.75.
    guard({15.0f, 0.0f, -10.0f}, "aside");
    guard({-12.0f, 0.0f, -8.0f}, "shallower");
    ASSERT_TRUE(target(point));
    EXPECT_TRUE(near(point, {15.0f, 0.0f, -10.0f})) << "the deepest of the flat ones";
    guard({0.0f, 0.0f, -5.0f}, "ahead");
    ASSERT_TRUE(target(point));
    EXPECT_TRUE(near(point, {0.0f, 0.0f, -5.0f})) << "in the cone, though nearer";
    guard({0.0f, 1.0f, -5.0f}, "twin");
    ASSERT_TRUE(target(point));
    EXPECT_TRUE(near(point, {0.0f, 0.0f, -5.0f})) << "equal depth: the earlier model";
}

TEST_F(FocusTarget, TheFreeThreeDimensionalCameraFocusesOnNoOneUnlessASequencePlays)
{
    GameCore& core = GameCore::instance();
    guard({0.0f, 0.0f, -10.0f});
    Vector point;
    core.cameraMode() = 10;
    EXPECT_FALSE(target(point));
    // A camera sequence puts the Player mode in force.
    core.stateFlags() = stateflags::CameraStackActive;
    EXPECT_TRUE(target(point));
}

TEST_F(FocusTarget, TheSearchLooksThroughTheFirstCameraOnly)
{
    guard({0.0f, 0.0f, -10.0f});
    auto side = std::make_unique<CameraCore>(scene.get(), "side");
    side->setMatrix(looking({0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}), at(1.0));
    scene->cameras.push_back(std::move(side));
    scene->currentCamera = 1;
    Vector point;
    EXPECT_TRUE(target(point));
    camera().setMatrix(looking({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}), at(1.0));
    EXPECT_FALSE(target(point));
}

class FocusOnTarget : public FocusTarget {
protected:
    void SetUp() override
    {
        FocusTarget::SetUp();
        VideoSettings& display = GameCore::instance().video().settingsInForce();
        display.ppDepth = 1;
        display.details = 2;
        GameCore::instance().depthOfField() = {0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.01f, 2.0f, 0.05f};
    }

    float focus() { return GameCore::instance().depthOfField()[1]; }
};

TEST_F(FocusOnTarget, ATargetStraightAheadAtFiftyWithAMaximumOfTwentyGivesTwenty)
{
    cameraClipConfig().dofMaximumFocusAimDistance = 100.0f;
    guard({0.0f, 0.0f, -50.0f});
    camera().update(at(1.0, 0.1));
    EXPECT_FLOAT_EQ(focus(), 20.0f);
    const std::array<float, 8>& block = GameCore::instance().depthOfField();
    EXPECT_FLOAT_EQ(block[0], 0.5f + 0.01f * 400.0f);
}

TEST_F(FocusOnTarget, PastTheAimDistanceNoTargetAndNoCharacterFocusTheCameraItself)
{
    guard({0.0f, 0.0f, -50.0f});
    camera().update(at(1.0, 0.1));
    EXPECT_FLOAT_EQ(focus(), cameraClipConfig().dofMinimalFocusDistance);
}

TEST_F(FocusOnTarget, ATargetFarOffThisCamerasAxisKeepsThePreviousFocus)
{
    // The first camera finds the guard straight ahead; a second camera at the
    // same place measures the focus along its own axis.
    Model& target = guard({0.0f, 0.0f, -10.0f});
    auto second = std::make_unique<CameraCore>(scene.get(), "second");
    CameraCore& side = *second;
    scene->cameras.push_back(std::move(second));
    side.setMatrix(looking({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}), at(1.0));
    side.update(at(1.0, 0.1));
    ASSERT_FLOAT_EQ(focus(), 10.0f);

    Matrix43 moved = target.world;
    moved.translation() = {0.0f, 0.0f, -15.0f};
    target.setWorldMatrix(moved);
    struct Case {
        const char* what;
        Vector forward;
    };
    const Case turns[] = {
        {"90 degrees", {1.0f, 0.0f, 0.0f}},
        {"80 degrees (cosine 0.17)", {0.9848f, 0.0f, -0.1736f}},
        {"behind", {0.0f, 0.0f, 1.0f}},
    };
    double seconds = 1.0;
    for (const Case& turn : turns) {
        SCOPED_TRACE(turn.what);
        side.setMatrix(looking({0.0f, 0.0f, 0.0f}, turn.forward), at(seconds += 0.1));
        side.update(at(seconds, 0.1));
        EXPECT_FLOAT_EQ(focus(), 10.0f);
    }
    // 60 degrees off (cosine 0.5) follows the target again, smoothed.
    side.setMatrix(looking({0.0f, 0.0f, 0.0f}, {0.866f, 0.0f, -0.5f}), at(seconds += 0.1));
    side.update(at(seconds, 0.1));
    EXPECT_GT(focus(), 10.0f);
    EXPECT_LT(focus(), 15.0f);
}

} // namespace
