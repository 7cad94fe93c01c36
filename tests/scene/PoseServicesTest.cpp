// The small pose services: the height above a volume's floor, the kind of a
// camera pose, the screen position without a camera, the name lists of the
// packages and the scene, and the default animation of a character model.

#include <gtest/gtest.h>

#include <cmath>

#include "core/StringHelper.h"
#include "core/VectorArray.h"
#include "scene/Q7Pose.h"
#include "tests/scene/PoseSceneFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using testsupport::LogWatch;

// A square floor outline of half-width 2 around the origin, its centre 2 below
// the test points, the first edge's corners 0.3 and 0.8 below them.
void makeSquareVolume(Q7Pose_Volume& volume)
{
    volume.matrix = Matrix43::identity();
    volume.matrix.translation() = {0, -2.0f, 0};
    volume.polygon.items = {{2, -0.3f, -2}, {2, -0.8f, 2}, {-2, -0.3f, 2}, {-2, -0.3f, -2}};
}

TEST(PoseServices, HeightAboveTheFloorOfAVolume)
{
    Q7Pose_Volume volume;
    makeSquareVolume(volume);
    struct Case {
        Vector point;
        float min, max;
        float expected;
    } cases[] = {
        // Over the first fan triangle: its corners 0.3, 0.8 and 2.0 below.
        {{1.5f, 0, 0}, -0.5f, 1.5f, 0.3f},
        // Outside the outline.
        {{5, 0, 0}, -0.5f, 1.5f, -1.0f},
        // Every corner too far below: no triangle qualifies.
        {{1.5f, 9, 0}, -0.5f, 1.5f, -1.0f},
        // The sound areas' range takes the centre's height too.
        {{1.5f, 0, 0}, -0.1f, 1000.0f, 0.3f},
        {{0, 0, 1.5f}, -0.1f, 1000.0f, 0.3f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(volume.heightAbove(c.point, c.min, c.max), c.expected) << c.point.x << "," << c.point.y;

    Q7Pose_Volume empty;
    EXPECT_FLOAT_EQ(empty.heightAbove({0, 0, 0}, -0.5f, 1.5f), -1.0f);
    // Corners on one vertical line give triangles of no area: skipped, no NaN.
    Q7Pose_Volume flat;
    flat.matrix = Matrix43::identity();
    flat.polygon.items = {{0, -0.2f, 0}, {0, -0.4f, 0}, {0, -0.3f, 0}};
    EXPECT_FLOAT_EQ(flat.heightAbove({0, 0, 0}, -0.5f, 1.5f), -1.0f);
}

TEST(PoseServices, CameraKindIsTheSuffixOfTheName)
{
    struct Case {
        const char* name;
        int32_t kind;
    } cases[] = {
        {"hall", 0},          {"hall.fixed", 1}, {"hall.line", 2},      {"hall.fixed.line", 2},
        {"hall.pair", 3},     {"hall.flyer", 4}, {"hall.line.view", 0}, {".line", 2},
        {"hall.flyer.fixed", 1},
    };
    for (const Case& c : cases) {
        Q7Pose_Camera camera;
        camera.setName(c.name);
        EXPECT_EQ(camera.cameraKind(), c.kind) << c.name;
    }
}

TEST(PoseServices, WithoutACameraTheScreenPositionIsTheWorldPosition)
{
    Q7Pose_Point point;
    point.matrix = Matrix43::identity();
    point.matrix.translation() = {3, 4, 5};
    float x = 0, y = 0;
    Q7Pose::getScreenPosition(point, x, y);
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(y, 4.0f);
}

using PoseNames = posetest::PoseScene;

TEST_F(PoseNames, TheGroupsListPackageFilesAndSceneObjects)
{
    NameList names;
    ASSERT_TRUE(StringHelper::listGroup(1, names));
    EXPECT_EQ(names, NameList{"fire"});
    ASSERT_TRUE(StringHelper::listGroup(2, names));
    EXPECT_EQ(names.size(), 6u);
    ASSERT_NE(scene->createModel("barrel", "crate", Matrix43::identity(), nullptr, 0), nullptr);
    ASSERT_TRUE(StringHelper::listGroup(3, names));
    EXPECT_EQ(names, NameList{"crate"});
    ASSERT_TRUE(StringHelper::listGroup(4, names));
    EXPECT_TRUE(names.empty());
    LogWatch log;
    EXPECT_FALSE(StringHelper::listGroup(5, names));
    EXPECT_TRUE(log.saw("StringHelper: Group NOT supported"));
}

TEST_F(PoseNames, ACharacterModelTakesTheStayOrSpeakAnimationOfItsLongestNamedStart)
{
    struct Case {
        const char* model;
        const char* before;
        const char* after;
    } cases[] = {
        // The face animation is passed over for the body's.
        {"chr_guard", "", "guard.stay"},
        {"chr_monk_old", "", "monk_old.speak"},
        // A start further in names the animations.
        {"chr_xmonk_old", "", "monk_old.speak"},
        // Named, but neither kind: cleared.
        {"chr_fish", "", ""},
        // Nothing named: left as it was.
        {"chr_zebra", "", ""},
        {"chr_old", "", ""},
        // An animation given is kept; only "chr_" models take one.
        {"chr_guard", "mine", "mine"},
        {"guard", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Q7Pose_Model pose;
        pose.setName("p");
        pose.setAnimation(c.before, false);
        pose.setObjectName(c.model, false);
        EXPECT_STREQ(pose.animation, c.after);
    }
    char kept[Q7Pose::NameSize] = "kept";
    deriveCharacterAnimation("zebra", kept);
    EXPECT_STREQ(kept, "kept");
    deriveCharacterAnimation("fish", kept);
    EXPECT_STREQ(kept, "");
}

} // namespace
