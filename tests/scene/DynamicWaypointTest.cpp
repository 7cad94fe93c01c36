// The scene's dynamic waypoints: kept sorted, searched before the static poses
// (by exact name and by nearest prefix), refused under a static pose's name,
// and placed by the aim commands between two places or under the pointer.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/WaypointData.h"
#include "scene/camera/CameraCore.h"
#include "story/SaveGame.h"
#include "tests/scene/CameraFixture.h"
#include "tests/scene/StaticBoxes.h"
#include "tests/support/LogWatch.h"

namespace {

using testsupport::LogWatch;

// Makes a static pose of the class the caller picks, such as Q7Pose_Point, Q7Pose_Trigger or
// Q7Pose_Camera, and hands it back through a base-class pointer. The matrix is the identity moved
// to (x, 0, z), so the poses differ only in class, name and place on the ground.
template <class Pose>
std::unique_ptr<Q7Pose> aimStaticPose(const char* name, float x, float z = 0.0f)
{
    auto made = std::make_unique<Pose>();
    made->setName(name);
    made->matrix = Matrix43::identity();
    made->matrix.translation() = {x, 0.0f, z};
    return made;
}

// Each test starts with five static poses and no dynamic waypoint, and changes the scene through
// the aim commands or through dynamic(). The searches under test look in both places, so the
// static names double as obstacles: a dynamic waypoint may cover one or be refused because of one.
class DynamicWaypoints : public cameratest::CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        scene->waypointData = std::make_unique<WaypointDataInstance>();
        scene->waypointData->add(aimStaticPose<Q7Pose_Point>("well", 1));
        scene->waypointData->add(aimStaticPose<Q7Pose_Trigger>("gate", 2));
        // The three path poses lie on the x axis at 10, 20 and 0. The camera pose is the one at
        // the origin, so a nearest search from there would return it at distance 0 if camera poses
        // counted.
        scene->waypointData->add(aimStaticPose<Q7Pose_Point>("path_a", 10));
        scene->waypointData->add(aimStaticPose<Q7Pose_Point>("path_b", 20));
        scene->waypointData->add(aimStaticPose<Q7Pose_Camera>("path_c", 0));
    }

    void TearDown() override
    {
        // The static poses are dropped through the scene, so this has to come before the base
        // class tears down.
        scene->waypointData.reset();
        CameraTest::TearDown();
    }

    // Returns the scene's own waypoint, not a copy, so a test places it by writing to the
    // reference. A second call with the same name gives the same object again.
    Q7Pose_Point& dynamic(const char* name)
    {
        Q7Pose_Point* made = scene->getOrCreateDynamicWaypoint(name);
        EXPECT_NE(made, nullptr);
        return *made;
    }

    // An object of the scene's model list standing at (x, 0, z).
    objecttest::TestObject& standing(const char* name, float x, float z)
    {
        auto made = std::make_unique<objecttest::TestObject>(name);
        made->world = std::make_unique<Matrix43>(Matrix43::identity());
        made->world->translation() = {x, 0.0f, z};
        // The reference is taken before the pointer is moved away. The move hands the object's
        // ownership to the scene but leaves the object where it is, so the reference stays good
        // while the scene keeps it.
        auto& object = *made;
        scene->adopt(Scene::List::Models, std::move(made));
        return object;
    }
};

TEST_F(DynamicWaypoints, NewWaypointsStandSortedAtTheIdentityAndAreFoundAgain)
{
    // The names are made out of order on purpose, and this reference is kept to show that later
    // insertions leave the waypoint at its address.
    Q7Pose_Point& b = dynamic("b");
    dynamic("a");
    dynamic("\xE0");
    dynamic("c");
    // Asking for a name that exists creates nothing, which is why the list below holds four
    // waypoints after five calls.
    EXPECT_EQ(&dynamic("b"), &b);
    ASSERT_EQ(scene->dynamicWaypoints.size(), 4u);
    // The byte 0xE0 must sort after the letters, so names compare as unsigned bytes. As a signed
    // char it would be -32 and stand first, and a search relying on the other order would miss
    // names.
    const char* order[] = {"a", "b", "c", "\xE0"};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_STREQ(scene->dynamicWaypoints[i]->name, order[i]);
    EXPECT_EQ(b.matrix.translation(), (Vector{0, 0, 0}));
    EXPECT_EQ(b.matrix.axis(0), (Vector{1, 0, 0}));
    // An empty name never matches one.
    EXPECT_EQ(scene->findWaypoint("", false), nullptr);
}

// An aim command without a name makes a waypoint no search finds; it stays
// behind the named ones, so they are all found still.
TEST_F(DynamicWaypoints, ANamelessAimPointLeavesTheNamedOnesFound)
{
    // Nameless waypoints come first, in the middle, last and twice in a row, so that the place of
    // each insertion among the named ones varies.
    const std::vector<std::vector<const char*>> orders = {
        {"a", "", "b"}, {"", "b", "a"}, {"c", "", "", "a", "b"}, {"b", "", "a", "", "c"}};
    for (const auto& names : orders) {
        // Every order starts from an empty list. Otherwise the names of the previous round would
        // be found again instead of inserted.
        scene->dynamicWaypoints.clear();
        for (const char* name : names)
            ASSERT_TRUE(scene->moveAimPoint(name, "path_b", "path_a")) << name;
        // Each nameless command adds a waypoint of its own, as an empty name matches none that
        // exists: "c", "", "", "a", "b" gives five entries, two of them nameless.
        ASSERT_EQ(scene->dynamicWaypoints.size(), names.size());
        for (const char* name : names) {
            if (!*name)
                continue;
            const Q7Pose* found = scene->findWaypoint(name, false);
            ASSERT_NE(found, nullptr) << name;
            EXPECT_STREQ(found->name, name);
        }
        // With the nameless ones at the back, the named part in front of them stays sorted.
        EXPECT_STREQ(scene->dynamicWaypoints.back()->name, "");
    }
}

TEST_F(DynamicWaypoints, SearchesTryTheDynamicWaypointsFirst)
{
    // Despite the variable's name this is the dynamic waypoint "mark". The static pose "well" is a
    // different object, used in the last case.
    Q7Pose_Point& well = dynamic("mark");
    well.matrix.translation() = {5, 0, 5};
    // Has the name of a static Point pose, so the result of a search shows which of the two places
    // answered.
    Q7Pose_Point& shadow = dynamic("path_b");
    struct Case {
        const char* name;
        uint32_t type;
        const Q7Pose* expected;
    } cases[] = {
        {"mark", 0, &well},
        {"mark", 7, &well},
        {"mark", 1, nullptr},
        {"path_b", 7, &shadow},
        {"path_b", 3, scene->waypointData->findPose(7, "path_b", false)},
        // The type words the static report only: a Point pose is found as a trigger.
        {"well", 1, scene->waypointData->findPose(7, "well", false)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scene->findWaypointOfType(c.name, c.type, false), c.expected) << c.name << " " << c.type;
    EXPECT_EQ(scene->findWaypoint("mark", true), &well);
    // "gate" has no dynamic waypoint, so the search goes on to the static poses and returns the
    // trigger.
    EXPECT_EQ(scene->findWaypoint("gate", true)->getType(), Q7PoseType::Trigger);
    // The watch begins after the successful searches, so the single message counted below belongs
    // to the failed one.
    LogWatch log;
    EXPECT_EQ(scene->findWaypoint("none", true), nullptr);
    EXPECT_TRUE(log.saw("Can't find [Model] with name [none]"));
    EXPECT_EQ(log.texts().size(), 1u);
}

TEST_F(DynamicWaypoints, TheNearestSearchTakesADynamicWaypointOfTheExactName)
{
    dynamic("path_d").matrix.translation() = {100, 0, 0};
    const Vector from{18, 0, 0};
    // From x = 18 the pose path_b at 20 is 2 away and path_a at 10 is 8 away.
    EXPECT_STREQ(scene->findNearestWaypoint("path_", from)->name, "path_b");
    // The dynamic waypoint is 82 away at x = 100 and is still returned, because its whole name was
    // asked for.
    EXPECT_STREQ(scene->findNearestWaypoint("path_d", from)->name, "path_d");
    // Camera poses are never the nearest.
    EXPECT_STREQ(scene->findNearestWaypoint("path_", {0, 0, 0})->name, "path_a");
    EXPECT_EQ(scene->findNearestWaypoint("none", from), nullptr);
}

TEST_F(DynamicWaypoints, TheGameSearchesTheCurrentScene)
{
    GameCore& core = GameCore::instance();
    dynamic("mark");
    EXPECT_STREQ(core.findWaypoint("mark", false)->name, "mark");
    EXPECT_STREQ(core.findNearestWaypoint("path_", {19, 0, 0})->name, "path_b");
    Matrix43 out;
    // The pose lookup by name reaches dynamic waypoints as well.
    ASSERT_TRUE(core.get_pose(out, "mark", nullptr, 0));
    // With no current scene both searches return null and log an error. The first one does so
    // although its flag is false.
    core.saveGame().setCurrentScene(nullptr);
    LogWatch log;
    EXPECT_EQ(core.findWaypoint("mark", false), nullptr);
    EXPECT_EQ(core.findNearestWaypoint("mark", {}), nullptr);
    EXPECT_TRUE(log.saw("Can't search waypoints: Create scene first"));
    EXPECT_TRUE(log.saw("Can't search nearest waypoints: Create scene first"));
}

TEST_F(DynamicWaypoints, AStaticNameIsRefusedByBothAimCommands)
{
    // One Point and one Trigger: the name alone decides, whatever the class of the static pose.
    for (const char* name : {"well", "gate"}) {
        LogWatch log;
        EXPECT_FALSE(scene->moveAimPoint(name, "path_a", "path_b"));
        EXPECT_FALSE(scene->updateAimPoint(name));
        // One message from each of the two commands.
        EXPECT_EQ(log.texts().size(), 2u);
        EXPECT_TRUE(log.saw("Can't create dynamic waypoint [" + std::string(name) + "]: Already used in static "
                                                                                    "waypoints"));
    }
    // The refusal comes before anything is created, so no half-made waypoint is left in the list.
    EXPECT_TRUE(scene->dynamicWaypoints.empty());
}

TEST_F(DynamicWaypoints, AlignAimFacesTheTargetOrAwayAndStepsTowardIt)
{
    // The hero is the main character, and a command without a start name measures from it. The
    // barrel at (3, 0, 4) is 5 away, which gives the unit direction (0.6, 0, 0.8).
    const objecttest::TestObject& hero = standing("hero", 0, 0);
    scene->mainCharacterHandle = hero.handle();
    standing("barrel", 3, 4);
    struct Case {
        const char* target;
        const char* from;
        Vector position;
        // Each "+" steps 0.5 toward the target and each "-" steps 0.5 away, while "~" only turns
        // the facing round. So "++~barrel" moves 1 unit to (0.6, 0, 0.8) yet looks back, and
        // "+-+path_b" nets one step, from 10 to 10.5.
        Vector x;
    } cases[] = {
        {"barrel", nullptr, {0, 0, 0}, {0.6f, 0, 0.8f}},
        {"~barrel", nullptr, {0, 0, 0}, {-0.6f, 0, -0.8f}},
        {"++~barrel", nullptr, {0.6f, 0, 0.8f}, {-0.6f, 0, -0.8f}},
        {"-barrel", nullptr, {-0.3f, 0, -0.4f}, {0.6f, 0, 0.8f}},
        {"+-+path_b", "path_a", {10.5f, 0, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // All cases use the same waypoint, so each command has to replace the whole pose left by
        // the one before.
        ASSERT_TRUE(scene->moveAimPoint("aim", c.target, c.from));
        const Matrix43& m = scene->findWaypoint("aim", false)->matrix;
        EXPECT_TRUE(cameratest::near(m.translation(), c.position));
        EXPECT_TRUE(cameratest::near(m.axis(0), c.x));
        EXPECT_TRUE(cameratest::near(m.axis(1), {0, 1, 0}));
        // The third axis is the cross product of the first two: x = (a, 0, c) and y = (0, 1, 0)
        // give (-c, 0, a).
        EXPECT_TRUE(cameratest::near(m.axis(2), {-c.x.z, 0, c.x.x}));
    }
}

TEST_F(DynamicWaypoints, AlignAimFailsSilentlyAndLeavesTheWaypointWhereItWas)
{
    standing("hero", 0, 0);
    // The lamp hangs 6 units above the hero and only 0.00005 to the side. That leaves no usable
    // direction on the ground, so aiming from one to the other must fail even though the two are
    // well apart in height.
    standing("lamp", 0, 0).world->translation() = {0.00005f, 6, 0};
    ASSERT_TRUE(scene->moveAimPoint("aim", "path_a", nullptr));
    // Copied by value, so the failed commands below cannot change what they are compared with.
    const Matrix43 before = scene->findWaypoint("aim", false)->matrix;
    LogWatch log;
    EXPECT_FALSE(scene->moveAimPoint("aim", "lamp", "hero"));
    EXPECT_FALSE(scene->moveAimPoint("aim", "path_a", "nobody"));
    // Unknown names, and target texts that are all offset and reverse marks.
    for (const char* target : {"nobody", "", "++", "-", "~", "+-~", "~~path_a", "+path_a~"})
        EXPECT_FALSE(scene->moveAimPoint("aim", target, nullptr)) << target;
    // None of the failures logs, unlike the refusal of a static name. "~~path_a" and "+path_a~"
    // fail although path_a exists: a second "~" or one after the name is not taken as a mark.
    EXPECT_TRUE(log.texts().empty());
    EXPECT_EQ(scene->findWaypoint("aim", false)->matrix.translation(), before.translation());
    // A failed first command still made its waypoint.
    EXPECT_FALSE(scene->moveAimPoint("fresh", "nobody", nullptr));
    EXPECT_NE(scene->findWaypoint("fresh", false), nullptr);
}

TEST_F(DynamicWaypoints, CatchAimPlacesTheWaypointWhereThePointerRayHits)
{
    camera().setMatrix(cameratest::looking({0, 2, 0}, {0, 0, -1}), at(1.0));
    // The camera looks level along -z, and (512, 384) is the middle of the screen, so the
    // pointer's ray follows the view direction.
    GameCore::instance().input().virtualDevices.cursor.set(512, 384);
    physics.wall = 8.0f;
    ASSERT_TRUE(scene->updateAimPoint("aim"));
    const Matrix43& m = scene->findWaypoint("aim", false)->matrix;
    // The expected place comes from the camera's own ray, with the hit 8 units along it.
    Vector origin, direction;
    camera().screenRay(512, 384, origin, direction);
    EXPECT_TRUE(cameratest::near(m.translation(), origin + direction * 8.0f));
    EXPECT_EQ(physics.masks.back(), 129u);
    // Without a main character the facing of the waypoint stays.
    EXPECT_TRUE(cameratest::near(m.axis(0), {1, 0, 0}));

    // Nothing within 50 units: the waypoint stays.
    physics.wall = 50.0f;
    // A wall at exactly 50 already counts as out of reach.
    EXPECT_FALSE(scene->updateAimPoint("aim"));
    EXPECT_TRUE(cameratest::near(scene->findWaypoint("aim", false)->matrix.translation(), origin + direction * 8.0f));
}

TEST_F(DynamicWaypoints, OnRealPhysicsCatchAimStopsAtTheFirstShapeOfTheStaticGroups)
{
    // The pointer's ray runs straight down -z from the camera; each case puts
    // boxes across it, their near faces `reach` along it.
    camera().setMatrix(cameratest::looking({0, 2, 0}, {0, 0, -1}), at(1.0));
    GameCore::instance().input().virtualDevices.cursor.set(512, 384);
    Vector origin, direction;
    camera().screenRay(512, 384, origin, direction);
    // The boxes are laid out along this ray, and their faces are only square to it if it runs
    // straight down -z.
    ASSERT_TRUE(cameratest::near(direction, {0, 0, -1}));
    // The box is 0.5 deep each way, so its centre goes 0.5 beyond the wanted distance: a reach of
    // 8 puts the centre at 8.5 and the near face at 8.
    const auto across = [&](const char* what, float reach, int32_t group = PhysicsCollisionGroup::Static) {
        return boxtest::box(what, origin + direction * (reach + 0.5f), {1, 1, 0.5f}, group);
    };
    // Listed before the nearer box in each case that uses it, so taking the first box in the list
    // instead of the nearest hit would give 20 where 8 is expected.
    const boxtest::Box back = across("back wall", 20.0f);
    struct Case {
        const char* what;
        std::vector<boxtest::Box> boxes;
        float hit;  // along the ray; 0: nothing picked
    };
    // Only boxes of the Static group stop the ray; with other groups in front the answer is the
    // back wall at 20. The pillar spans x from 2 to 4 and misses the ray at x = 0. The walls at
    // 49.5 and 55 lie on either side of the 50-unit reach.
    const Case cases[] = {
        {"a wall", {across("wall", 8.0f)}, 8.0f},
        {"the nearer of two walls", {back, across("wall", 8.0f)}, 8.0f},
        {"a wall within the reach", {across("wall", 49.5f)}, 49.5f},
        {"past a crate of the dynamic group", {back, across("crate", 8.0f, PhysicsCollisionGroup::Dynamic)}, 20.0f},
        {"past an invisible wall", {back, across("glass", 8.0f, PhysicsCollisionGroup::StaticInvisible)}, 20.0f},
        {"past a character", {back, across("hero", 8.0f, PhysicsCollisionGroup::MainCharacter)}, 20.0f},
        {"past an NPC", {back, across("monk", 8.0f, PhysicsCollisionGroup::Npc)}, 20.0f},
        {"a wall beside the ray", {boxtest::box("pillar", {3, 2, -8}, {1, 1, 1})}, 0.0f},
        {"a wall beyond the reach", {across("far wall", 55.0f)}, 0.0f},
        {"nothing", {}, 0.0f},
    };
    const Vector before{7, 7, 7};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The boxes belong to this round only, so no case sees the walls of another.
        boxtest::StaticBoxes walls(*scene, c.boxes);
        Q7Pose_Point& aim = dynamic("aim");
        // dynamic() returns the same waypoint in every round, so its pose is reset here. A hit
        // from the previous case could otherwise pass for one of this case.
        aim.matrix = Matrix43::identity();
        aim.matrix.translation() = before;
        Vector hit, normal;
        // The pick and the command must agree on whether anything was hit.
        ASSERT_EQ(scene->pickPointUnderCursor(hit, normal), c.hit > 0.0f);
        ASSERT_EQ(scene->updateAimPoint("aim"), c.hit > 0.0f);
        if (c.hit > 0.0f) {
            EXPECT_TRUE(cameratest::near(hit, origin + direction * c.hit, 1e-3f)) << hit.z;
            // The ray meets the near face, whose normal points back at the camera.
            EXPECT_TRUE(cameratest::near(normal, {0, 0, 1}, 1e-3f));
            EXPECT_TRUE(cameratest::near(aim.matrix.translation(), hit));
        } else {
            EXPECT_EQ(aim.matrix.translation(), before);
        }
    }
}

TEST_F(DynamicWaypoints, CatchAimFacesAwayFromTheMainCharacter)
{
    // The hero stands behind the camera and the hit lies ahead of it, so the direction from hero
    // to hit is -z on the ground. The hit is 2 units higher than the hero, and that difference
    // must not tilt the facing.
    const objecttest::TestObject& hero = standing("hero", 0, 6);
    scene->mainCharacterHandle = hero.handle();
    camera().setMatrix(cameratest::looking({0, 2, 0}, {0, 0, -1}), at(1.0));
    GameCore::instance().input().virtualDevices.cursor.set(512, 384);
    physics.wall = 8.0f;
    ASSERT_TRUE(scene->updateAimPoint("aim"));
    const Matrix43& m = scene->findWaypoint("aim", false)->matrix;
    EXPECT_TRUE(cameratest::near(m.axis(0), {0, 0, -1}));
    EXPECT_TRUE(cameratest::near(m.axis(2), {1, 0, 0}));
}

TEST_F(DynamicWaypoints, APoseOnTheScreenIsSeenThroughTheCurrentCamera)
{
    camera().setMatrix(cameratest::looking({0, 2, 0}, {0, 0, -1}), at(1.0));
    Q7Pose_Point& mark = dynamic("mark");
    // The mark is level with the camera, 6 units ahead and 1 to the right, so it appears right of
    // the middle (x above 512) and at half height (y about 384).
    mark.matrix.translation() = {1, 2, -6};
    float x = 0, y = 0, expectedX = 0, expectedY = 0;
    Q7Pose::getScreenPosition(mark, x, y);
    camera().projectToScreen(mark.matrix.translation(), expectedX, expectedY);
    // Compared exactly, since both results should come from the same projection.
    EXPECT_EQ(x, expectedX);
    EXPECT_EQ(y, expectedY);
    EXPECT_GT(x, 512.0f);
    EXPECT_NEAR(y, 384.0f, 1e-3f);
}

TEST_F(DynamicWaypoints, CatchAimNeedsACamera)
{
    // An index of -1 leaves the scene without a current camera, so there is no ray to cast and
    // both calls report failure.
    scene->currentCamera = -1;
    EXPECT_FALSE(scene->updateAimPoint("aim"));
    Vector hit, normal;
    EXPECT_FALSE(scene->pickPointUnderCursor(hit, normal));
}

} // namespace
