// The scene's poses by name: sorted insertion, the search of any kind with the
// wording of the asked one, and the game's search in the current scene.

#include <gtest/gtest.h>

#include <memory>

#include "core/GameCore.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/WaypointData.h"
#include "story/SaveGame.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using testsupport::LogWatch;
using WaypointGame = objecttest::ObjectTest;

// Builds a pose of the concrete kind asked for and hands it over as the base type, so points and
// cameras go into one list. The x translation is the mark by which a check can tell which pose a
// search returned.
template <class Pose>
std::unique_ptr<Q7Pose> pose(const char* name, float x)
{
    auto made = std::make_unique<Pose>();
    made->setName(name);
    made->matrix = Matrix43::identity();
    made->matrix.translation() = {x, 0.0f, 0.0f};
    return made;
}

TEST(WaypointData, SortedByByteOrderWithEmptyNamesLastAndDuplicatesRefused)
{
    WaypointDataInstance data;
    EXPECT_TRUE(data.add(pose<Q7Pose_Point>("b", 1)));
    // The byte 0xE0 is negative where char is signed, so a signed comparison would put this name
    // before "a". The order expected below needs unsigned bytes.
    EXPECT_TRUE(data.add(pose<Q7Pose_Camera>("\xE0", 2)));
    EXPECT_TRUE(data.add(pose<Q7Pose_Point>("", 3)));
    EXPECT_TRUE(data.add(pose<Q7Pose_Camera>("a", 4)));
    LogWatch log;
    // The clash is on the name alone. The first "b" stays, as the search below that finds x = 1
    // and not 5 shows.
    EXPECT_FALSE(data.add(pose<Q7Pose_Point>("b", 5)));
    EXPECT_TRUE(log.saw("Ignore waypoint name duplicate [b]"));
    ASSERT_EQ(data.poses.size(), 4u);
    EXPECT_STREQ(data.poses[0]->name, "a");
    EXPECT_STREQ(data.poses[1]->name, "b");
    EXPECT_STREQ(data.poses[2]->name, "\xE0");
    EXPECT_STREQ(data.poses[3]->name, "");
    // The type words the report only: a point is found when a camera is asked for.
    EXPECT_EQ(data.findPose(3, "b", false)->matrix.translation().x, 1.0f);
    EXPECT_EQ(data.findPose(0, "\xE0", false)->getType(), Q7PoseType::Camera);
    // A pose with an empty name is stored, yet asking for the empty name finds nothing.
    EXPECT_EQ(data.findPose(0, "", true), nullptr);
    EXPECT_EQ(data.findPose(3, "c", true), nullptr);
    // The number passed picks the word in the report: 3 gives Camera and 0 gives Point.
    EXPECT_TRUE(log.saw("Can't find [Camera] with name [c]"));
    EXPECT_TRUE(log.saw("Can't find [Point] with name []"));
}

TEST_F(WaypointGame, TheGameSearchesTheCurrentScene)
{
    GameCore& core = GameCore::instance();
    LogWatch log;
    EXPECT_EQ(core.findWaypointOfType(0, "door", true), nullptr);
    EXPECT_TRUE(log.saw("Can't search waypoints: Create scene first"));

    Scene scene("town");
    // The scene exists but is not yet the current one, so the search still has nothing to look in.
    EXPECT_EQ(core.findWaypointOfType(3, "door", false), nullptr);
    core.saveGame().setCurrentScene(&scene);
    // Now the scene is current but holds no waypoint data, which must also give null.
    EXPECT_EQ(core.findWaypointOfType(3, "door", false), nullptr);
    scene.waypointData = std::make_unique<WaypointDataInstance>();
    scene.waypointData->add(pose<Q7Pose_Point>("door", 7));
    const Q7Pose* found = core.findWaypointOfType(0, "door", true);
    // Cleared before the ASSERT, which may leave the test at once, so that the core does not keep
    // a pointer to this local scene.
    core.saveGame().setCurrentScene(nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->matrix.translation().x, 7.0f);
    scene.release();
}

} // namespace
