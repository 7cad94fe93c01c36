// The depth of field's focus target: models of the scene made from written
// model files and pushed, the characters among them known by the "bip01" bone
// of their skeletons, searched in the view of the scene's first camera, and the
// focus a camera takes from the target it finds, with its limits and smoothing.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "model/Model.h"
#include "model/animation/AnimationCore.h"
#include "tests/model/ModelFixture.h"
#include "tests/render/TextureFixture.h"
#include "tests/scene/CameraFixture.h"
#include "tools/packwriter/AnimationWriter.h"

namespace {

using cameratest::CameraTest;
using cameratest::looking;
using cameratest::near;

// A model of one element whose level 0 carries these bones.
packwriter::ModelRecord skeletonModel(const std::vector<std::string>& bones)
{
    packwriter::MeshRecord mesh = modeltest::simpleMesh();
    mesh.bones.clear();
    for (const std::string& bone : bones)
        mesh.bones.push_back({bone, 0});
    return modeltest::oneElementModel(mesh);
}

class FocusTarget : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        files.extraRules = ".amap >> anims\r\n";
        files.package.add(".dds", "", "rock", texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4, 0xFF808080u),
                          packwriter::BlockMode::Raw);
        files.package.add(".amap", "", "default", packwriter::animationMapFile({{"bip01 head", {1, 1, 1, 0, 1}}}));
        // A character's skeleton, and a thing's.
        files.add("guard", skeletonModel({"bip01"}));
        files.add("statue", skeletonModel({"root"}));
        ASSERT_TRUE(files.start());
        // The first camera stands at the origin looking along -z.
        camera().setMatrix(looking({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}), at(1.0));
    }

    void TearDown() override
    {
        dropModels();
        CameraTest::TearDown();
    }

    // The scene pops and deletes every model; deleted, a model drops out of its search.
    void dropModels()
    {
        for (Model* model : models)
            EXPECT_TRUE(scene->deleteModel(model));
        models.clear();
    }

    // A model of `data` in the scene at `at`, pushed unless `pushed` is false.
    // It is drawn in view: the visibility update that would find it so is not
    // part of these tests.
    Model& guard(const Vector& at, const char* name = "guard", const char* data = "guard", bool pushed = true)
    {
        auto model = std::make_unique<Model>(nullptr, files.slot(data), name);
        model->animation.setCore(animations);
        Matrix43 placement = Matrix43::identity();
        placement.translation() = at;
        EXPECT_TRUE(model->initialize(placement, 0));
        if (pushed)
            EXPECT_TRUE(model->push());
        model->flags |= modelflag::InView;
        models.push_back(&scene->addModel(std::move(model)));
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
    AnimationCore animations{files.services};
    // The scene's models this test made.
    std::vector<Model*> models;
};

TEST_F(FocusTarget, OneModelIsATargetInFrontWithinTheAimDistanceAndAngle)
{
    struct Case {
        const char* what;
        Vector at;
        bool found;
        uint32_t clearedFlags = 0;
        uint32_t clearedFlags2 = 0;
        const char* name = "guard";
        const char* data = "guard";
        bool pushed = true;
    };
    const Vector ahead{0.0f, 0.0f, -10.0f};
    const Case cases[] = {
        {.what = "straight ahead", .at = ahead, .found = true},
        {.what = "at the aim distance", .at = {0.0f, 0.0f, -20.0f}, .found = true},
        {.what = "past the aim distance", .at = {0.0f, 0.0f, -20.5f}, .found = false},
        {.what = "above, steep enough", .at = {0.0f, 4.0f, -10.0f}, .found = true},
        {.what = "aside, just steep enough (0.38)", .at = {10.0f, 0.0f, -4.0f}, .found = true},
        {.what = "aside, too flat (0.29)", .at = {10.0f, 0.0f, -3.0f}, .found = false},
        {.what = "90 degrees off the axis", .at = {10.0f, 0.0f, 0.0f}, .found = false},
        {.what = "behind", .at = {0.0f, 0.0f, 10.0f}, .found = false},
        {.what = "hidden", .at = ahead, .found = false, .clearedFlags = modelflag::Shown},
        {.what = "not in view", .at = ahead, .found = false, .clearedFlags = modelflag::InView},
        {.what = "inactive", .at = ahead, .found = false, .clearedFlags2 = modelflag2::Active},
        {.what = "an NPC", .at = ahead, .found = false, .name = "npc_guard"},
        {.what = "an NPC of the second group", .at = ahead, .found = false, .name = "pb_npc2_guard"},
        {.what = "a name with npc_ inside", .at = ahead, .found = true, .name = "guard_npc_"},
        {.what = "no bip01 bone", .at = ahead, .found = false, .data = "statue"},
        {.what = "never pushed", .at = ahead, .found = false, .pushed = false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        Model& model = guard(test.at, test.name, test.data, test.pushed);
        model.flags &= ~test.clearedFlags;
        model.flags2 &= ~test.clearedFlags2;
        Vector point;
        ASSERT_EQ(target(point), test.found);
        if (test.found)
            EXPECT_TRUE(near(point, test.at));
        dropModels();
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
