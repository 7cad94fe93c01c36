// The automatic camera of the camera mode "3d" over a ".wp" written by the
// pose writer: the areas the main character stands in and the mask that
// admits them, the choice among the group's camera poses, the matrices of the
// plain, ".line" and flyer cameras against the formulas, the messages given
// once, and the saved camera mid-flight.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "input/InputCore.h"
#include "model/Model.h"
#include "scene/WaypointData.h"
#include "scene/camera/CameraAuto.h"
#include "script/ScriptCore.h"
#include "tests/model/ModelFixture.h"
#include "tests/render/TextureFixture.h"
#include "tests/scene/CameraFixture.h"
#include "tests/scene/StaticBoxes.h"
#include "tests/scene/StreamBytes.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/PoseWriter.h"

namespace {

using cameratest::CameraTest;
using testsupport::LogWatch;

constexpr Vector Up{0, 1, 0};

// The rows are X, Y, Z and then the position. X and Y stay the unit axes whatever `z` is, so a
// tilted `z` gives a matrix that is not orthonormal. The fixed camera's test counts on that: it
// expects X and Y back unchanged.
packwriter::Floats12 poseMatrix(const Vector& at, const Vector& z = {0, 0, 1})
{
    return {1, 0, 0, 0, 1, 0, z.x, z.y, z.z, at.x, at.y, at.z};
}

// What kind of camera a pose becomes is carried by its name alone: the part before the suffix puts
// it in a group, and ".fixed", ".line", ".pair", ".flyer" or "=number" select its behaviour. The
// matrix gives the place and, through Z, the direction it faces.
packwriter::PoseSpec cameraPose(const std::string& name, const Vector& at, const Vector& z = {0, 0, 1})
{
    packwriter::PoseSpec pose;
    pose.type = 3;
    pose.name = name;
    pose.matrix = poseMatrix(at, z);
    return pose;
}

// A square floor of half side `half` about `centre`.
packwriter::PoseSpec areaVolume(const std::string& name, const Vector& centre, float half = 20.0f)
{
    packwriter::PoseSpec pose;
    pose.type = 6;
    pose.name = name;
    pose.matrix = poseMatrix(centre);
    // The corners run in order round the square and share one height, so the volume is flat. With
    // centre (100, 0, 0) and the default half side of 20 it covers x from 80 to 120 and z from -20
    // to 20.
    pose.points = {{centre.x - half, centre.y, centre.z - half},
                   {centre.x + half, centre.y, centre.z - half},
                   {centre.x + half, centre.y, centre.z + half},
                   {centre.x - half, centre.y, centre.z + half}};
    return pose;
}

// The length is not tested for zero, so callers must pass a vector that has a direction.
Vector unit(const Vector& v)
{
    return v / v.length();
}

// The camera frame of the formulas: Z' given, X = up x Z', Y = Z' x X.
Matrix43 frameOf(const Vector& back, const Vector& position)
{
    Matrix43 m;
    m.axis(2) = back;
    // X has to come before Y, which is built from it. `back` must be a unit vector, since it is
    // stored as given, and must not be parallel to Up: the cross product would then be zero and
    // the row not finite.
    m.axis(0) = unit(cross(Up, back));
    m.axis(1) = unit(cross(back, m.axis(0)));
    m.translation() = position;
    return m;
}

// Turns X towards +Z: 0 degrees is the identity, and 90 degrees gives X = (0, 0, 1) and Z = (-1,
// 0, 0). X cross Y stays equal to Z, so the frame is a pure rotation at any angle.
Matrix43 yawed(const Vector& at, float degrees)
{
    const float a = degrees * 3.14159265f / 180.0f;
    Matrix43 m = Matrix43::identity();
    m.axis(0) = {std::cos(a), 0, std::sin(a)};
    m.axis(2) = {-std::sin(a), 0, std::cos(a)};
    m.translation() = at;
    return m;
}

// Compares component by component with an absolute tolerance. Rows 0 to 2 are the axes and row 3
// the position, which is what the row number in the trace of a failure refers to. A value that is
// not a number fails too, as it is near nothing.
void expectMatrix(const Matrix43& actual, const Matrix43& expected)
{
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        EXPECT_NEAR(actual.rows[static_cast<std::size_t>(r)].x, expected.rows[static_cast<std::size_t>(r)].x, 1e-5f);
        EXPECT_NEAR(actual.rows[static_cast<std::size_t>(r)].y, expected.rows[static_cast<std::size_t>(r)].y, 1e-5f);
        EXPECT_NEAR(actual.rows[static_cast<std::size_t>(r)].z, expected.rows[static_cast<std::size_t>(r)].z, 1e-5f);
    }
}

// Drives the automatic camera directly. A test puts waypoints in the scene, places the character,
// and calls step(); restart() comes in between when the result must not depend on the updates
// before it. Tests that leave out restart() do so to see what the camera carries over from one
// update to the next.
class AutoCamera : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        // The mask belongs to the GameCore singleton and so outlives the test. It has to be read
        // before "auto" replaces it, so that TearDown can put it back for the tests that follow.
        savedMask = GameCore::instance().cameraMask();
        GameCore::instance().setCameraMask("auto");
        files.package.add(".dds", "", "rock", texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4, 0xFF808080u),
                          packwriter::BlockMode::Raw);
        files.add("man", modeltest::oneElementModel(modeltest::simpleMesh()));
        // The texture and the model are added before the start. If the start fails, SetUp ends
        // here and googletest skips the test's body but still runs TearDown, which by then has the
        // saved mask.
        ASSERT_TRUE(files.start());
        // Nothing in the way of the flyer's or the cursor's rays.
        physics.wall = 1e9f;
    }

    void TearDown() override
    {
        // The handle is cleared before the model goes, so the scene does not name a character that
        // no longer exists. The model was built on the scene's pointer, so it is destroyed before
        // the base fixture's TearDown.
        scene->mainCharacterHandle = {};
        hero.reset();
        GameCore::instance().setCameraMask(savedMask.c_str());
        CameraTest::TearDown();
    }

    // Replaces the scene's waypoints with poses that have gone through the writer's bytes and the
    // scene's own reader, so names and matrices are tested as a file would deliver them. The tests
    // that swap one set for another call restart() before the next update. A failed ASSERT here
    // leaves this helper, not the test that called it.
    void waypoints(const std::vector<packwriter::PoseSpec>& poses)
    {
        scene->waypointData = std::make_unique<WaypointDataInstance>();
        auto stream = scenetest::streamOf(packwriter::waypointFile(poses));
        ASSERT_GT(scene->waypointData->read(*stream), 0);
    }

    // The main character at `placement`.
    Model& character(const Matrix43& placement)
    {
        if (!hero) {
            // Built on the first call and only moved by later ones, so the handle stays the same
            // through a test. The check is an EXPECT because ASSERT needs a function that returns
            // nothing.
            hero = std::make_unique<Model>(scene.get(), files.slot("man"), "hero");
            EXPECT_TRUE(hero->initialize(placement, 0));
            scene->mainCharacterHandle = hero->handle();
        }
        hero->setWorldMatrix(placement);
        return *hero;
    }

    CameraAuto& automatic() { return camera().autoCamera(); }

    // The camera matrix of the first update after a restart among `poses`,
    // the character standing at `at`.
    Matrix43 firstFrame(const std::vector<packwriter::PoseSpec>& poses, const Vector& at)
    {
        // Waypoints and character must both be in place before the update, which searches the
        // areas for the character and then picks a camera. The restart keeps one case's choice
        // from reaching the next, as tests call this in a loop on the same camera.
        waypoints(poses);
        character(yawed(at, 0));
        automatic().restart();
        Matrix43 out;
        EXPECT_TRUE(step(out));
        return out;
    }

    // The frame time handed over stays 0.04 however far `seconds` has moved since the last call,
    // so a test that steps by 0.1 still reports frames of 0.04.
    bool step(Matrix43& out, double seconds = 1.0) { return automatic().update(out, at(seconds, 0.04)); }

    // Keeps the order of the group, so a comparison with an expected list tests the order of the
    // candidates as well as their names.
    std::vector<std::string> groupNames()
    {
        std::vector<std::string> out;
        for (const Q7Pose* pose : automatic().group)
            out.emplace_back(pose->name);
        return out;
    }

    modeltest::ModelFixture files;
    std::unique_ptr<Model> hero;
    std::string savedMask;
};

// The cases form a chain: each is compared with the mask the one before left, beginning with
// SetUp's "auto". The long mask has 6 + 130 = 136 characters and is cut to 127. Setting it again
// logs nothing, although the text passed in is longer than the text kept. An empty mask is
// accepted and counts as a change.
TEST_F(AutoCamera, TheCameraMaskKeeps127CharactersAndLogsEachChangeWithTheCameraLog)
{
    GameCore& core = GameCore::instance();
    scripttest::LogFlagsScope flags(debugflags::CameraLog);
    struct Case {
        std::string mask;
        std::string kept;
        bool logged;
    };
    const std::string longMask = "night;" + std::string(130, 'a');
    const Case cases[] = {
        {"auto", "auto", false},
        {"night;auto", "night;auto", true},
        {"night;auto", "night;auto", false},
        {longMask, longMask.substr(0, 127), true},
        {longMask, longMask.substr(0, 127), false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        LogWatch log;
        EXPECT_TRUE(core.setCameraMask(c.mask.c_str()));
        EXPECT_EQ(core.cameraMask(), c.kept);
        EXPECT_EQ(log.saw("Set camera mask to [" + c.kept + "]"), c.logged);
    }
}

// "2d:hall#2" becomes the group "2d>hall": the part from "#" is dropped and ":" turns into ">".
// The match is by leading text, so "2d>hall_east" is in and "2d>hal", being shorter, is out. The
// area called plain "hall" holds the character too, yet leaves the group as it is.
TEST_F(AutoCamera, TheAreaHoldingTheCharacterNamesTheGroupAndEveryCameraWhoseNameBeginsWithItIsACandidate)
{
    waypoints({areaVolume("2d:hall#2", {0, 0, 0}), areaVolume("2d:yard", {100, 0, 0}),
               cameraPose("2d>hall.fixed", {0, 2, 10}), cameraPose("2d>hall_east", {10, 2, 0}),
               cameraPose("2d>hal", {0, 2, -10}), cameraPose("2d>yard", {100, 2, 10}), areaVolume("hall", {0, 0, 0})});
    // Off the spokes of the floor's fan, which hold no point.
    character(yawed({1, 0, 2}, 0));
    Matrix43 out;
    ASSERT_TRUE(step(out));
    EXPECT_EQ(automatic().groupName, "2d>hall");
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"2d>hall.fixed", "2d>hall_east"}));
    EXPECT_TRUE(automatic().flags & CameraAuto::InArea);

    // Standing in no area keeps the group it had.
    character(yawed({50, 0, 0}, 0));
    ASSERT_TRUE(step(out));
    // x = 50 lies between the hall, which ends at 20, and the yard, which begins at 80. The name
    // survives while the InArea flag drops, so the flag is what tells a current area from a
    // remembered one.
    EXPECT_EQ(automatic().groupName, "2d>hall");
    EXPECT_FALSE(automatic().flags & CameraAuto::InArea);
    character(yawed({101, 0, 0}, 0));
    ASSERT_TRUE(step(out));
    EXPECT_EQ(automatic().groupName, "2d>yard");
    // Out of the floor's height range.
    character(yawed({1, 3, 2}, 0));
    ASSERT_TRUE(step(out));
    // Seen from above, (1, 2) is inside the hall, so the group would have changed to "2d>hall" if
    // height did not count. At 3 above the floor the character is in no area and the yard stays.
    EXPECT_EQ(automatic().groupName, "2d>yard");
}

// East covers x from -10 to 30 and west from -30 to 10, so they overlap from -10 to 10. The
// character stands at x = 0 twice and gets a different group each time, according to where it came
// from. The order of the cases therefore matters, and a restart between them would lose what is
// being tested.
TEST_F(AutoCamera, ACharacterInTwoAreasKeepsTheCurrentGroupWhileItIsOneOfThem)
{
    waypoints({areaVolume("2d:east", {10, 0, 0}), areaVolume("2d:west", {-10, 0, 0}),
               cameraPose("2d>east", {10, 2, 10}), cameraPose("2d>west", {-10, 2, 10})});
    Matrix43 out;
    struct Case {
        float x;
        const char* group;
    };
    // From the west, into the overlap, out east, and back into the overlap.
    for (const Case c : {Case{-25, "2d>west"}, Case{0, "2d>west"}, Case{25, "2d>east"}, Case{0, "2d>east"}}) {
        SCOPED_TRACE(c.x);
        character(yawed({c.x, 0, 0}, 0));
        ASSERT_TRUE(step(out));
        EXPECT_EQ(automatic().groupName, c.group);
    }
}

// The character stands in both areas, so the mask alone decides. "2d:" areas need the token "auto"
// and "2d+night:" areas the token "night". Tokens match whole, as "autos" admits nothing. The
// groups come out in the same order for "auto;night" and "night;auto", so the order of the tokens
// has no effect.
TEST_F(AutoCamera, TheMaskAdmitsAutomaticAreasAndTheAreasOfItsTokens)
{
    waypoints({areaVolume("2d:hall", {0, 0, 0}), areaVolume("2d+night:cellar#x", {0, 0, 0}, 10),
               cameraPose("2d>hall", {0, 2, 10}), cameraPose("2d>night:cellar", {0, 2, 5})});
    character(yawed({1, 0, 2}, 0));
    struct Case {
        const char* mask;
        std::vector<std::string> areas;
    };
    const Case cases[] = {
        {"auto", {"2d>hall"}},
        {"night", {"2d>night:cellar"}},
        {"auto;night", {"2d>hall", "2d>night:cellar"}},
        {"night;auto", {"2d>hall", "2d>night:cellar"}},
        {"day", {}},
        {"autos", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        GameCore::instance().setCameraMask(c.mask);
        automatic().restart();
        Matrix43 out;
        // The result is not tested, because some of the masks admit no area at all; the list of
        // admitted groups is what counts.
        step(out);
        EXPECT_EQ(automatic().areaGroups, c.areas);
    }
}

// In the tie both cameras are the square root of 26 from the character at (1, 0, 0). "b" is
// written first and "a" is still expected, so the order of writing does not settle it. The kinds
// seen here are 0 for a plain camera, 1 for fixed, 3 for a pair and 4 for the flyer. A pair is
// passed over even when nearest, unless it is the group's single camera.
TEST_F(AutoCamera, TheNearestCameraIsChosenTheFirstOnEqualDistancesAndNeverAPair)
{
    struct Case {
        const char* what;
        std::vector<packwriter::PoseSpec> cameras;
        const char* chosen;
        int32_t kind;
        float value;
    };
    const Case cases[] = {
        {"nearest", {cameraPose("2d>hall.a", {0, 0, 9}), cameraPose("2d>hall.b", {0, 0, 4})}, "2d>hall.b", 0, 0},
        {"the first of equal distances",
         {cameraPose("2d>hall.b", {0, 0, 5}), cameraPose("2d>hall.a", {0, 0, -5})},
         "2d>hall.a",
         0,
         0},
        {"a pair only ends a line",
         {cameraPose("2d>hall.x.pair", {0, 0, 1}), cameraPose("2d>hall.y", {0, 0, 8})},
         "2d>hall.y",
         0,
         0},
        {"a value after =",
         {cameraPose("2d>hall.far=2.5", {0, 0, 3}), cameraPose("2d>hall.near", {0, 0, 6})},
         "2d>hall.far=2.5",
         0,
         2.5f},
        {"a fixed camera",
         {cameraPose("2d>hall.fixed", {0, 0, 3}), cameraPose("2d>hall.z", {0, 0, 6})},
         "2d>hall.fixed",
         1,
         0},
        {"one camera is chosen whatever it is",
         {cameraPose("2d>hall.only.pair", {0, 0, 3})},
         "2d>hall.only.pair",
         3,
         0},
        {"no camera: the flyer", {}, "flyer_camera", 4, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<packwriter::PoseSpec> poses = c.cameras;
        poses.push_back(areaVolume("2d:hall", {0, 0, 0}));
        firstFrame(poses, {1, 0, 0});
        EXPECT_STREQ(automatic().poseA.name, c.chosen);
        EXPECT_EQ(automatic().kind, c.kind);
        EXPECT_EQ(automatic().value, c.value);
    }
}

// The number after "=" may have a minus sign and either a point or a comma. A plus sign, a space,
// an exponent, a second point or a second "=" makes the whole value 0 rather than a part of it.
// The kind is still read from the suffix, so "abc.flyer" is a flyer and takes its value from the
// configured offset.
TEST_F(AutoCamera, ACameraValueThatIsNoNumberCountsAsNoneAndLeavesTheCameraAtItsPose)
{
    // Set to a figure that differs from 0, so the flyer's case can tell the configured offset from
    // an unreadable number counted as 0.
    cameraConfig().flyerOffset = 1.25f;
    const Vector pose{0, 2, 6};
    struct Case {
        const char* name;
        int32_t kind;
        float value;
    };
    const Case cases[] = {
        {"2d>hall.cam=2.5", 0, 2.5f},
        {"2d>hall.cam=1,5", 0, 1.5f},
        {"2d>hall.cam=-3", 0, -3.0f},
        {"2d>hall.cam=", 0, 0.0f},
        {"2d>hall.cam=abc", 0, 0.0f},
        {"2d>hall.cam= 2", 0, 0.0f},
        {"2d>hall.cam=+2", 0, 0.0f},
        {"2d>hall.cam=1e3", 0, 0.0f},
        {"2d>hall.cam=1.2.3", 0, 0.0f},
        {"2d>hall.cam=2=3", 0, 0.0f},
        {"2d>hall.cam=99999999999999999999999999999999999999999", 0, 0.0f},
        {"2d>hall.cam=nan", 0, 0.0f},
        {"2d>hall.cam=5.fixed", 1, 0.0f},
        {"2d>hall.cam=abc.flyer", 4, 1.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix43 out = firstFrame({areaVolume("2d:hall", {0, 0, 0}), cameraPose(c.name, pose)}, {1, 0, 2});
        EXPECT_STREQ(automatic().poseA.name, c.name);
        EXPECT_EQ(automatic().kind, c.kind);
        EXPECT_EQ(automatic().value, c.value);
        // Moved back by the value along its view, never thrown away.
        if (c.kind == 0)
            EXPECT_NEAR((out.translation() - pose).length(), std::fabs(c.value), 1e-4f);
    }
}

TEST_F(AutoCamera, PlainCameraMatricesFollowTheFormulas)
{
    CameraConfig& config = cameraConfig();
    config.eyeOffsetCoeff = 0.5f;
    config.eyeOffsetMinRange = 1.0f;
    config.eyeOffsetMaxRange = 6.0f;
    const Vector pose{0, 3, 10};
    const Vector poseZ{0, -0.6f, -0.8f};
    waypoints({areaVolume("2d:hall", {0, 0, 0}), cameraPose("2d>hall.cam=2", pose, poseZ)});
    struct Case {
        Vector at;
        float yaw;
    };
    // All four places are more than 6 from the pose horizontally, the third by the least at about
    // 6.4. The distance is thus clamped to 6 and the look point leads the character by 0.5 * (6 -
    // 1) = 2.5. In the first case, with yaw 0, that puts it at (3, 0, -1.5).
    const Case cases[] = {{{0.5f, 0, -1.5f}, 0}, {{3, 0, -2}, 30}, {{-4, 1, 5}, 200}, {{12, 0, -15}, -90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.at.x) + "," + std::to_string(c.at.z));
        Model& man = character(yawed(c.at, c.yaw));
        automatic().restart();
        Matrix43 out;
        ASSERT_TRUE(step(out));
        // Look point: ahead of the character by the coefficient times the
        // clamped distance less the least range.
        const float reach = std::min(horizontal(c.at - pose).length(), 6.0f);
        const Vector ahead = unit(horizontal(man.world.axis(0)));
        const Vector look = c.at + ahead * (0.5f * std::max(0.0f, reach - 1.0f));
        const Vector z = unit(look - pose);
        const Vector flat = unit(horizontal(z));
        // The heading comes from the look point but the pitch from the pose, whose unit Z has y =
        // -0.6. Joined to a flat heading of length 1 and normalised again, it becomes -0.6 /
        // 1.166, about -0.514.
        const Vector pitched = unit({flat.x, unit(poseZ).y, flat.z});
        // The step back by the value 2 runs along the true line to the look point, not along the
        // pitched direction, so it changes the height as well. The direction is negated because a
        // camera's Z row points away from what it sees.
        expectMatrix(out, frameOf(-pitched, pose - z * 2.0f));
    }
    // The fixed camera keeps the pose's axes, its Z negated.
    waypoints({areaVolume("2d:hall", {0, 0, 0}), cameraPose("2d>hall.fixed", pose, poseZ)});
    character(yawed({1, 0, 2}, 0));
    automatic().restart();
    Matrix43 out;
    ASSERT_TRUE(step(out));
    // X and Y are those poseMatrix wrote, not made square to the tilted Z. The character's place
    // has no part in the result.
    Matrix43 fixed = Matrix43::identity();
    fixed.axis(2) = -unit(poseZ);
    fixed.translation() = pose;
    expectMatrix(out, fixed);
}

TEST_F(AutoCamera, LineCameraMatricesFollowTheFormulas)
{
    CameraConfig& config = cameraConfig();
    // With no lead the look point is the character's own position, so the yaw of 45 degrees used
    // below must not show in the result.
    config.eyeOffsetCoeff = 0.0f;
    config.ropeLength = 1.0f;
    const Vector a{-5, 0.5f, 1}, b{5, 0.5f, 1};
    const Vector poseZ{0, -0.2f, -1};
    waypoints({areaVolume("2d:hall", {0, 0, 0}), cameraPose("2d>hall.rail.line", a, poseZ),
               cameraPose("2d>hall.rail.pair", b)});
    // The rope point of p: its projection on the line, moved towards A so that
    // it is a rope's length from p, within the segment.
    const Vector u = unit(b - a);
    auto rope = [&](const Vector& p) {
        Vector q = a + u * dot(p - a, u);
        // The 1 is the rope length squared. For the target (2, 0, 1.3) the squared distance to the
        // line is 0.25 + 0.09 = 0.34, leaving 0.66, so the point moves about 0.81 towards A, to x
        // = 1.19. A target farther from the line than the rope leaves nothing over and the
        // projection stands.
        const float slack = 1.0f - (p - q).lengthSquared();
        if (slack > 0)
            q -= u * std::sqrt(slack);
        const float along = dot(q - a, u);
        return along < 0 ? a : (along > (b - a).length() ? b : q);
    };
    // One target for each way through the formula: too far from the line for the rope, near enough
    // for it, past B and so held at B, and before A and so held at A.
    const Vector cases[] = {{2, 0, -6}, {2, 0, 1.3f}, {9, 0, -3}, {-8, 1, 0}};
    for (const Vector& at : cases) {
        SCOPED_TRACE(std::to_string(at.x) + "," + std::to_string(at.z));
        character(yawed(at, 45));
        automatic().restart();
        Matrix43 out;
        ASSERT_TRUE(step(out));
        EXPECT_EQ(automatic().kind, 2);
        const Vector position = rope(at);
        const Vector z = unit(at - position);
        const Vector flat = unit(horizontal(z));
        const Vector pitched = unit({flat.x, unit(poseZ).y, flat.z});
        expectMatrix(out, frameOf(-pitched, position));
    }
    // Following: the camera keeps a rope's length behind the target along the line.
    character(yawed({0, 0, -3}, 0));
    automatic().restart();
    Matrix43 out;
    ASSERT_TRUE(step(out, 1.0));
    const Vector before = out.translation();
    // There is no restart here, so the camera travels from where it was. The 200 steps give it 20
    // seconds to settle. Placed afresh, it would stand at the projection x = 4, since the target
    // is more than a rope from the line; following, it ends one rope short of that.
    character(yawed({4, 0, -3}, 0));
    for (int i = 1; i <= 200; ++i)
        ASSERT_TRUE(step(out, 1.0 + i * 0.1));
    EXPECT_NEAR(out.translation().x, 3.0f, 1e-3f) << "one rope length behind the target's projection";
    EXPECT_NEAR(out.translation().z, 1.0f, 1e-5f);
    EXPECT_LT(before.x, out.translation().x);
}

TEST_F(AutoCamera, ALineWithoutItsPairStaysAtItsStartAndTheSecondMatrixEndsALine)
{
    cameraConfig().eyeOffsetCoeff = 0.0f;
    packwriter::PoseSpec own = cameraPose("2d>hall.own.line", {-5, 1, 2});
    // The line runs from x = -5 to x = 5 without any ".pair" pose. The character at x = 3 projects
    // inside it, so x = 3 shows that the second matrix was used, while -5 would mean the camera
    // stayed at its start.
    own.pose2 = poseMatrix({5, 1, 2});
    struct Case {
        const char* what;
        packwriter::PoseSpec line;
        float x;
    };
    const Case cases[] = {
        {"no pair", cameraPose("2d>hall.lone.line", {-5, 1, 2}), -5.0f},
        {"its own second matrix", own, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        waypoints({areaVolume("2d:hall", {0, 0, 0}), c.line});
        character(yawed({3, 0, -8}, 0));
        automatic().restart();
        Matrix43 out;
        ASSERT_TRUE(step(out));
        EXPECT_NEAR(out.translation().x, c.x, 1e-5f);
        EXPECT_NEAR(out.translation().z, 2.0f, 1e-5f);
    }
}

TEST_F(AutoCamera, FlyerMatricesFollowTheFormulas)
{
    CameraConfig& config = cameraConfig();
    config.flyerAngle = 20.0f;
    config.flyerOffset = 1.0f;
    config.flyerMaxDistance = 1.5f;
    config.flyerMinDistance = 0.8f;
    config.flyerOffsetCoeff = 0.3f;
    config.eyeOffsetMinRange = 0.5f;
    config.eyeOffsetMaxRange = 25.0f;
    waypoints({areaVolume("2d:roof", {0, 0, 0})});
    struct Case {
        Vector at;
        float yaw;
        bool physicsTest;
    };
    const Case cases[] = {
        {{0.5f, 0, -1.5f}, 0, true}, {{2, 0, 3}, 60, true}, {{-5, 1, 4}, 135, false}, {{7, 0, -6}, -100, false}};
    const float angle = 20.0f * 3.14159265f / 180.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.at.x) + "," + std::to_string(c.at.z));
        config.flyerPhysicsTest = c.physicsTest;
        Model& man = character(yawed(c.at, c.yaw));
        automatic().restart();
        Matrix43 out;
        ASSERT_TRUE(step(out));
        EXPECT_STREQ(automatic().poseA.name, "flyer_camera");
        Matrix43 facing;
        man.getFacingMatrix(facing);
        const Vector target = facing.translation() + Up * man.getEyeHeight(false);
        const Vector forward = -facing.axis(2);
        // Placed behind and above, at the greatest distance, pitched down by
        // the flyer angle; then within the band it only swings round (not at
        // all from straight behind) and takes its height from the angle.
        const float distance = 1.5f * std::cos(angle);
        Vector position = target - forward * distance;
        position.y = target.y + std::tan(angle) * distance;
        const Vector back = unit(facing.axis(2) * std::cos(angle) + facing.axis(1) * std::sin(angle));
        // Measured before the flyer's offset is applied to the position. Taken afterwards, the
        // distance and with it the look point would come out differently.
        const float reach = std::min(horizontal(c.at - position).length(), 25.0f);
        const Vector look = c.at + forward * (0.3f * std::max(0.0f, reach - 0.5f));
        if (c.physicsTest)
            position += back * 1.0f;
        else
            position -= unit(look - position) * 1.0f;
        // The direction is taken again after the offset. With the physics test the camera was
        // moved along the fixed slope, which turns its line of sight; without it the move ran
        // along that line and the direction stays the same.
        expectMatrix(out, frameOf(-unit(look - position), position));
    }
}

TEST_F(AutoCamera, TheFlyerFollowsAtItsDistanceBandAndTheWallStopsIt)
{
    CameraConfig& config = cameraConfig();
    config.flyerPhysicsTest = true;
    config.flyerPhysicsOffset = 0.5f;
    waypoints({areaVolume("2d:roof", {0, 0, 0}, 200)});
    Matrix43 out;
    character(yawed({0, 0, 0.5f}, 0));
    automatic().restart();
    ASSERT_TRUE(step(out));
    // Walking away along +x: the flyer keeps within its distance band.
    for (int i = 1; i <= 100; ++i) {
        character(yawed({0.1f * static_cast<float>(i), 0, 0.5f}, 0));
        ASSERT_TRUE(step(out, 1.0 + 0.04 * i));
    }
    const Vector hero = {10.0f, 0, 0.5f};
    // The band is tested on the flyer's own pose and not on `out`, which carries the offset as
    // well and so lies farther away.
    const float h = horizontal(automatic().poseA.matrix.translation() - hero).length();
    EXPECT_LE(h, 1.5f * 1.0f + 0.05f + 1e-3f);
    EXPECT_GE(h, 0.8f - 0.05f - 1e-3f);
    EXPECT_LT(automatic().poseA.matrix.translation().x, hero.x) << "behind the walking character";
    // A wall 0.75 from the character's column: the camera stops the offset short of it.
    physics.wall = 0.75f;
    // Emptied so that the last mask seen below belongs to the update after the restart and not to
    // the walk.
    physics.masks.clear();
    character(yawed(hero, 0));
    automatic().restart();
    ASSERT_TRUE(step(out, 10.0));
    // This update must have cast a ray, or there would be no last mask to read. The wall at 0.75
    // less the offset of 0.5 gives the 0.25 expected next.
    EXPECT_EQ(physics.masks.back(), 129u);
    EXPECT_NEAR(horizontal(out.translation() - hero).length(), 0.25f, 1e-4f);
}

TEST_F(AutoCamera, OnRealPhysicsTheFlyerPullsInBeforeTheWallsOfItsRayGroups)
{
    CameraConfig& config = cameraConfig();
    config.flyerPhysicsTest = true;
    config.flyerPhysicsOffset = 0.5f;
    waypoints({areaVolume("2d:roof", {0, 0, 0}, 200)});
    const Vector hero{10.0f, 0, 0.5f};
    character(yawed(hero, 0));
    // Where the flyer stands with nothing in its way.
    Matrix43 out;
    {
        boxtest::StaticBoxes none(*scene, {});
        automatic().restart();
        ASSERT_TRUE(step(out, 10.0));
    }
    const Vector away = horizontal(out.translation() - hero);
    const float reach = away.length();
    // The walls at 0.75 and 0.3 have to stand between the character and the free camera; with a
    // shorter reach those cases would prove nothing.
    ASSERT_GT(reach, 1.0f);
    // A wall across the flyer's ray from the character's column, its face
    // `face` from that column: the camera stops the offset before it.
    struct Case {
        const char* what;
        float face;
        int32_t group;
        float distance;
    };
    // The camera stops at the face less 0.5 and not below 0: 0.75 gives 0.25 and 0.3 gives 0. A
    // face at reach + 0.25 is behind the camera but still pulls it in to reach - 0.25, while one
    // at reach + 1 does not touch it. The last three stand as near as the first and are ignored
    // because of their group.
    const Case cases[] = {
        {"a wall 0.75 behind", 0.75f, PhysicsCollisionGroup::Static, 0.25f},
        {"a wall nearer than the offset", 0.3f, PhysicsCollisionGroup::Static, 0.0f},
        {"a wall behind the camera within the offset", reach + 0.25f, PhysicsCollisionGroup::Static, reach - 0.25f},
        {"a wall beyond the offset", reach + 1.0f, PhysicsCollisionGroup::Static, reach},
        {"a crate of the dynamic group", 0.75f, PhysicsCollisionGroup::Dynamic, reach},
        {"an invisible wall", 0.75f, PhysicsCollisionGroup::StaticInvisible, reach},
        {"an NPC", 0.75f, PhysicsCollisionGroup::Npc, reach},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one pass of the loop, so its wall is gone before the next is put up.
        boxtest::StaticBoxes walls(*scene, {boxtest::wallAcross(c.what, hero, away, c.face, 3.0f, 5.0f, c.group)});
        automatic().restart();
        ASSERT_TRUE(step(out, 10.0));
        // The direction is compared below when the distance is above zero, as a camera over the
        // character's column has none and the division would fail.
        EXPECT_NEAR(horizontal(out.translation() - hero).length(), c.distance, 1e-3f);
        if (c.distance > 0.0f)
            EXPECT_TRUE(cameratest::near(horizontal(out.translation() - hero) / c.distance, away / reach, 1e-3f));
    }
}

TEST_F(AutoCamera, TheCursorMovingIntoAnotherCamerasAreaAndBackIsSignalledOnceEachWay)
{
    waypoints({areaVolume("2d:own", {-10, 0, 0}, 9), areaVolume("2d:other", {10, 0, 0}, 9),
               cameraPose("2d>own.cam", {-10, 2, 8}), cameraPose("2d>other.cam", {10, 2, 8})});
    character(yawed({-9, 0, 2}, 0));
    GameCore::instance().input().virtualDevices.cursor.set(512.0f, 384.0f);
    // The camera looks at the floor point down the middle of the screen; the
    // cursor's ray stops there. Posted events are blocked and so logged by name.
    auto aimAt = [this](const Vector& point) {
        const Vector eye = point + Vector{0, 10, 10};
        // Looking straight at the point sends the ray of the cursor, held at (512, 384), through
        // it. Setting the wall to the same distance ends the ray on the floor there.
        camera().setMatrix(cameratest::looking(eye, point - eye), at(1.0));
        physics.wall = (point - eye).length();
    };
    ScriptCore& scripts = GameCore::instance().scripts();
    scripts.setEventsBlocked(true);
    std::vector<std::string> signals;
    Matrix43 out;
    const Vector own{-8, 0, 3}, other{11, 0, 2}, nowhere{40, 0, 0};
    // Nine updates must give three signals. The repeated aims make sure that a cursor staying
    // where it is adds none.
    for (const Vector& aim : {own, own, other, other, other, own, own, nowhere, nowhere}) {
        aimAt(aim);
        LogWatch log;
        ASSERT_TRUE(step(out));
        for (const std::string& text : log.texts()) {
            // Both names have 24 characters, so the cut takes the name and drops the rest of the
            // log line.
            if (text.find("signal_cursor_hint") != std::string::npos)
                signals.push_back(text.substr(text.find("signal_cursor_hint"), 24));
        }
    }
    scripts.setEventsBlocked(false);
    EXPECT_EQ(signals, (std::vector<std::string>{"signal_cursor_hint_leave", "signal_cursor_hint_enter",
                                                 "signal_cursor_hint_leave"}));
}

TEST_F(AutoCamera, MissingMaskWaypointsOrCharacterFailTheUpdateLoggedOnce)
{
    Matrix43 out;
    LogWatch log;
    character(yawed({1, 0, 2}, 0));
    // No waypoint data.
    EXPECT_FALSE(step(out));
    EXPECT_FALSE(step(out));
    waypoints({areaVolume("2d:hall", {0, 0, 0}), cameraPose("2d>hall.cam", {0, 2, 5})});
    EXPECT_TRUE(step(out));
    // An empty mask admits no area and names no group.
    GameCore::instance().setCameraMask("");
    // Needed because a character in no admitted area keeps its earlier group, and the update above
    // has just set one. With the name left in place the update would still have a group to work
    // from.
    automatic().groupName.clear();
    EXPECT_FALSE(step(out));
    EXPECT_FALSE(step(out));
    // The one log watch spans both failures, each of which was provoked twice, so a count of 1
    // shows that the repeat was silent.
    const auto texts = log.texts();
    EXPECT_EQ(
        std::count(texts.begin(), texts.end(), "CameraAuto: Waypoint not loaded. Fail to build current camera's list"),
        1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "AutoCamera mask MUST be defined. NOW MASK IS EMPTY."), 1);
    // Without a main character the area search fails, silently.
    GameCore::instance().setCameraMask("auto");
    scene->mainCharacterHandle = {};
    EXPECT_FALSE(step(out));
}

TEST_F(AutoCamera, TheCameraInModeThreeDTakesTheAutomaticMatrixElseTheObserverView)
{
    waypoints({areaVolume("2d:hall", {0, 0, 0}), cameraPose("2d>hall.fixed", {1, 2, 3})});
    character(yawed({1, 0, 2}, 0));
    GameCore::instance().cameraMode() = 10;
    // Goes through the whole camera's update and not through step(), so it is the mode that brings
    // the automatic camera in. A fixed camera makes the expected position simply that of its pose.
    camera().update(at(1.0, 0.04));
    EXPECT_TRUE(cameratest::near(camera().matrix.translation(), {1, 2, 3}));
}

TEST_F(AutoCamera, ASavedCameraMidFlightRestoresByteForByteAndRebuildsItsGroup)
{
    waypoints({areaVolume("2d:roof", {0, 0, 0}, 20), areaVolume("2d:hall", {50, 0, 0}, 10),
               cameraPose("2d>hall.cam", {50, 2, 5})});
    Matrix43 out;
    automatic().restart();
    // The roof has no camera of its own, so the flyer is used. Ten frames at 0.2 a frame leave its
    // smoothers in motion when it is saved, which a camera at rest would not test.
    for (int i = 0; i < 10; ++i) {
        character(yawed({0.2f * static_cast<float>(i), 0, 0.5f}, 0));
        ASSERT_TRUE(step(out, 1.0 + 0.04 * i));
    }
    ASSERT_EQ(automatic().kind, 4);
    MemoryStream first;
    ASSERT_GT(camera().write(first), 0);
    const packwriter::Bytes live = scenetest::bytesOf(first);

    // A restored camera saves what it read; smoother stage times restart on
    // reading, so the record a restore gives is the one that stays.
    CameraCore restored(scene.get(), "default");
    auto input = scenetest::streamOf(live);
    // The count read must equal the size of the record, so a field that is written but not read
    // back, or the reverse, shows up here.
    ASSERT_EQ(restored.read(*input), static_cast<int>(live.size()));
    MemoryStream second;
    ASSERT_GT(restored.write(second), 0);
    const packwriter::Bytes saved = scenetest::bytesOf(second);
    CameraCore again(scene.get(), "default");
    auto secondInput = scenetest::streamOf(saved);
    ASSERT_EQ(again.read(*secondInput), static_cast<int>(saved.size()));
    MemoryStream third;
    ASSERT_GT(again.write(third), 0);
    EXPECT_EQ(scenetest::bytesOf(third), saved);

    const CameraAuto& before = automatic();
    const CameraAuto& after = restored.autoCamera();
    EXPECT_TRUE(after.group.empty()) << "the group is not stored";
    EXPECT_EQ(after.groupName, before.groupName);
    EXPECT_EQ(after.flags, before.flags);
    EXPECT_EQ(after.kind, before.kind);
    EXPECT_EQ(after.value, before.value);
    EXPECT_EQ(after.lastPosition, before.lastPosition);
    EXPECT_EQ(after.positionSmoother.value, before.positionSmoother.value);
    EXPECT_EQ(after.flyerSmoother.stages.back().vector, before.flyerSmoother.stages.back().vector);
    // Moved into the hall, the next update rebuilds the group from the waypoints.
    character(yawed({51, 0, 2}, 0));
    // The restored camera shares the scene, and so its waypoints and its character. At x = 51 the
    // character is inside the hall, which covers 40 to 60, and well outside the roof, which ends
    // at 20, so the hall's single camera must replace the flyer.
    ASSERT_TRUE(restored.autoCamera().update(out, at(2.0, 0.04)));
    ASSERT_EQ(restored.autoCamera().group.size(), 1u);
    EXPECT_STREQ(restored.autoCamera().group[0]->name, "2d>hall.cam");
    EXPECT_STREQ(restored.autoCamera().poseA.name, "2d>hall.cam");
}

} // namespace
