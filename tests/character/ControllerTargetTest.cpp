// Controller targets in the current scene "town" (its grid written by packwriter,
// poses added to its waypoint list): waypoint texts and their actions, the
// nearest waypoint of a list or of an "aim_" group, followers on the ring around
// their object, trajectory halves with the random start drawn from an injected
// source, direct waypoints, the [character] keys, and the saved records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "character/ControllerTarget.h"
#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/IniFile.h"
#include "scene/Q7Pose.h"
#include "scene/WaypointData.h"
#include "story/SaveGame.h"
#include "tests/scene/SceneFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/ControllerWriter.h"

namespace {

using packwriter::Bytes;
using testsupport::LogWatch;

// The rotation stays the identity, so row 0 reads (1, 0, 0). Several tests rely on that to tell a
// facing left alone from one that was replaced.
Matrix43 placedAt(float x, float z)
{
    Matrix43 m = Matrix43::identity();
    m.translation() = {x, 0.0f, z};
    return m;
}

// Only the game delta is set, which is the amount a follower adds to its accumulator on each
// resolve.
CurrentTime frameOf(double delta)
{
    CurrentTime time;
    time.game.delta = delta;
    return time;
}

// Targets look names up through the save game's current scene, so the fixture makes its scene
// current and gives it an empty waypoint list for the test to fill. What a test changes in the
// shared configuration is undone afterwards.
class Targets : public scenetest::SceneTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because scene is dereferenced right after it.
        SceneTest::SetUp();
        scene->waypointData = std::make_unique<WaypointDataInstance>();
        GameCore::instance().saveGame().setCurrentScene(scene.get());
    }
    void TearDown() override
    {
        // The save game was handed a plain pointer, so it is cleared before the base tear-down
        // runs and cannot be left pointing at a scene that is gone.
        GameCore::instance().saveGame().setCurrentScene(nullptr);
        controllerTargetConfig() = savedConfig;
        SceneTest::TearDown();
        // Later tests of the program find no "grid_town" in the game's packages.
        root.writeRules("");
        root.initializePaths(GameCore::instance().paths());
        EXPECT_TRUE(GameCore::instance().packages().initialize());
    }
    Q7Pose& point(const char* name, float x, float z)
    {
        auto pose = std::make_unique<Q7Pose_Point>();
        pose->setName(name);
        pose->matrix = placedAt(x, z);
        // A quarter turn that keeps the rows perpendicular. It makes a waypoint's matrix differ
        // from the identity, so a test can see whether a target copied the whole matrix or just
        // the position.
        pose->matrix.rows[0] = {0, 0, -1};
        pose->matrix.rows[2] = {1, 0, 0};
        // The reference is taken before the move: afterwards pose is null, while the object itself
        // lives on in the waypoint list.
        Q7Pose& made = *pose;
        EXPECT_TRUE(scene->waypointData->add(std::move(pose)));
        return made;
    }
    // A model pose at (x, 0, z) with a trajectory through the points given as (x, z).
    void path(const char* name, float x, float z, const std::vector<std::pair<float, float>>& points)
    {
        auto pose = std::make_unique<Q7Pose_Model>();
        pose->setName(name);
        pose->matrix = placedAt(x, z);
        // The pose's own position is the start of the first segment and each point here is the end
        // of one, so n points make n segments. An empty list leaves a pose that has a trajectory
        // without points.
        for (const auto& [px, pz] : points)
            pose->trajectory.items.push_back({px, 0.0f, pz});
        EXPECT_TRUE(scene->waypointData->add(std::move(pose)));
    }
    // A model of the scene at (x, 0, z) turned by `facing` (its first row).
    objecttest::TestObject& follow(const char* name, float x, float z, Vector facing = {1, 0, 0})
    {
        auto object = std::make_unique<objecttest::TestObject>(name, GameObjectKind::Model, scene->handle());
        object->world = std::make_unique<Matrix43>(placedAt(x, z));
        object->world->rows[0] = facing;
        // Row 2 follows from the facing and the up axis, which keeps the matrix a rotation. A
        // facing of (0, 0, -1) gives (1, 0, 0), and this is the direction in which a follower's
        // ring starts.
        object->world->rows[2] = cross(facing, Vector{0, 1, 0});
        // The scene takes ownership; the cast back is valid because the object was made as a
        // TestObject a few lines above.
        return static_cast<objecttest::TestObject&>(scene->adopt(Scene::List::Models, std::move(object)));
    }

    // Initialised when the fixture is constructed, hence before SetUp and the test body, so it
    // holds the values from before the test.
    ControllerTargetConfig savedConfig = controllerTargetConfig();
};

TEST_F(Targets, WaypointTextsNameTheirAction)
{
    struct Case {
        const char* text;
        const char* name;
        int32_t action;
    };
    // An action is split off just when "==" stands inside braces that close the text: the part
    // from "==" up to the brace is removed and looked up without regard to case. Without such
    // braces the "==" remains part of the name and the action is 0.
    const Case cases[] = {
        {"{door==open}", "{door}", 1},
        {"{door==OPEN}", "{door}", 1},
        {"{door==}", "{door}", ControllerTarget::UnknownAction},
        {"{door==Put_Up}", "{door}", 18},
        {"door==open", "door==open", 0},
        {"{door}==open", "{door}==open", 0},
        {"{==open}", "{}", 1},
        {"{door}", "{door}", 0},
        {"a;b,c", "a;b,c", 0},
    };
    for (const Case& c : cases) {
        // A fresh watch for each case, so that a message from one text is not charged to the next.
        LogWatch log;
        ControllerTarget_WAYPOINT target(c.text);
        EXPECT_EQ(target.name, c.name) << c.text;
        EXPECT_EQ(target.getAction(), c.action) << c.text;
        EXPECT_STREQ(target.getText(), c.text);
        EXPECT_TRUE(target.isPending());
        EXPECT_TRUE(log.texts().empty()) << c.text;
    }
    LogWatch log;
    // An action name that is not in the table gives the same UnknownAction as the empty one in
    // "{door==}", but this one is also logged as an error.
    ControllerTarget_WAYPOINT dance("{door==Dance}");
    EXPECT_EQ(dance.getAction(), ControllerTarget::UnknownAction);
    EXPECT_TRUE(log.asError("Invalid AC_ACTION map name [Dance]"));
    // Overlong text is cut rather than refused, and the name and the kept text are cut to the same
    // 511 characters.
    ControllerTarget_WAYPOINT longest(std::string(600, 'w'));
    EXPECT_EQ(longest.name.size(), 511u);
    EXPECT_EQ(std::string(longest.getText()).size(), 511u);
    // The brace and 507 letters fill positions 0 to 507, "==" takes 508 and 509 and the closing
    // brace 510. That makes 511 characters, the longest text that is kept whole.
    const std::string door(507, 'd');
    ControllerTarget_WAYPOINT fullest("{" + door + "==}");
    EXPECT_EQ(fullest.name, "{" + door + "}") << "\"==\" at position 508 still counts";
    EXPECT_EQ(fullest.getAction(), ControllerTarget::UnknownAction);
}

TEST_F(Targets, AListTakesTheNearestWaypointWithinAHundredUnitsOnce)
{
    // The distances from the origin are 9 for a, 5 for b (3-4-5 triangle) and 6 for c. The nearest
    // is the middle name of the list, so taking the first or the last name would fail.
    point("a", 9, 0);
    point("b", 3, 4);
    point("c", 6, 0);
    point("far", 101, 0);
    Matrix43 out;
    const Matrix43 own = placedAt(0, 0);
    ControllerTarget_WAYPOINT target("a;b,c");
    ASSERT_TRUE(target.resolve(frameOf(0.1), out, own, own, false));
    EXPECT_EQ(out.translation(), (Vector{3, 0, 4}));
    EXPECT_EQ(out.rows[0], (Vector{0, 0, -1})) << "the waypoint's whole matrix";
    EXPECT_FALSE(target.isPending());
    EXPECT_FALSE(target.resolve(frameOf(0.1), out, own, own, false)) << "answers once";

    ControllerTarget_WAYPOINT beyond("far");
    // With nothing in range the target still answers true and hands back the walker's own
    // position, so a true result does not mean that a waypoint was reached.
    ASSERT_TRUE(beyond.resolve(frameOf(0.1), out, own, own, false));
    EXPECT_EQ(out.translation(), own.translation()) << "only within 100 units";

    // Both c2 and c are 6 units away. Since c2 joined the scene later but is listed first, the
    // result shows that the order of the text decides and not that of the scene.
    point("c2", 0, 6);
    ControllerTarget_WAYPOINT tie("c2\nc");
    ASSERT_TRUE(tie.resolve(frameOf(0.1), out, own, own, false));
    EXPECT_EQ(out.translation(), (Vector{0, 0, 6})) << "of equal distances the first listed";
}

TEST_F(Targets, AMissingListedNameDisablesTheTarget)
{
    point("b", 3, 4);
    const Matrix43 own = placedAt(1, 1);
    LogWatch log;
    // The names are looked up from left to right. Here ghost fails before anything has matched, so
    // b is not used although it exists, and the walker's own position is returned.
    ControllerTarget_WAYPOINT target("ghost;b");
    Matrix43 out;
    ASSERT_TRUE(target.resolve(frameOf(0.1), out, own, own, false));
    EXPECT_EQ(out.translation(), own.translation());
    EXPECT_TRUE(log.asError("Can't find target waypoint with name [ghost;b]. Target DISABLED")) << "named before it is cleared";
    EXPECT_EQ(target.name, "");
    // By the time ghost is looked up, b has already matched, so the target keeps that result
    // instead of being disabled.
    ControllerTarget_WAYPOINT late("b;ghost");
    ASSERT_TRUE(late.resolve(frameOf(0.1), out, own, own, false));
    EXPECT_EQ(out.translation(), (Vector{3, 0, 4})) << "an earlier match stands";

    // An empty name is also what a disabled target is left with; it gives no answer, not even the
    // walker's own position.
    ControllerTarget_WAYPOINT empty("");
    EXPECT_FALSE(empty.resolve(frameOf(0.1), out, own, own, false));
    // Not set back here, since TearDown clears the current scene anyway.
    GameCore::instance().saveGame().setCurrentScene(nullptr);
    ControllerTarget_WAYPOINT sceneless("b");
    out = Matrix43();
    EXPECT_TRUE(sceneless.resolve(frameOf(0.1), out, own, own, false));
    EXPECT_EQ(out.translation(), own.translation());
    EXPECT_TRUE(log.asError("Can't search waypoints: Create scene first"));
}

TEST_F(Targets, ABracedNameTakesTheNearestAimWaypointElseTheNamedOne)
{
    // For "{door}" the candidates are the waypoints whose names begin with "aim_door", at 8 and 2
    // units, and the nearer wins. The window's waypoint is closer still but belongs to another
    // group, and the plain door is passed over because its group has members.
    point("aim_door", 8, 0);
    point("aim_door_2", 2, 0);
    point("aim_window", 1, 0);
    point("door", 5, 5);
    point("gate", 7, 7);
    const Matrix43 own = placedAt(0, 0);
    Matrix43 out;
    ControllerTarget_WAYPOINT door("{door==knock}");
    ASSERT_TRUE(door.resolve(frameOf(0.1), out, own, own, false));
    EXPECT_EQ(out.translation(), (Vector{2, 0, 0}));
    EXPECT_EQ(door.getAction(), 2);
    ControllerTarget_WAYPOINT gate("{gate}");
    ASSERT_TRUE(gate.resolve(frameOf(0.1), out, own, own, false));
    EXPECT_EQ(out.translation(), (Vector{7, 0, 7})) << "no aim_gate: the waypoint gate";
    // The fallback also strips the braces from the stored name, so the text and the name no longer
    // agree after resolving.
    EXPECT_EQ(gate.name, "gate");
}

TEST_F(Targets, AnAimPointKeepsTheWalkersFacing)
{
    // The walker faces +z while the aim faces +x, so copied rows can be told from the aim's own.
    Matrix43 own = placedAt(1, 2);
    own.rows[0] = {0, 0, 1};
    own.rows[2] = {-1, 0, 0};
    Matrix43 aim = placedAt(5, 5);
    ControllerTarget_WAYPOINT target("aimPoint");
    // The result is false although the rows have been replaced, so a caller cannot use it to learn
    // whether the aim changed. Position is left as it was.
    EXPECT_FALSE(target.adjustAim(aim, own, false));
    EXPECT_EQ(aim.rows[0], own.rows[0]);
    EXPECT_EQ(aim.rows[2], own.rows[2]);
    EXPECT_EQ(aim.translation(), (Vector{5, 0, 5}));
    Matrix43 other = placedAt(5, 5);
    // Any other name leaves the aim's rows alone; the special treatment hangs on the name
    // "aimPoint".
    ControllerTarget_WAYPOINT door("door");
    EXPECT_FALSE(door.adjustAim(other, own, false));
    EXPECT_EQ(other.rows[0], (Vector{1, 0, 0}));
}

TEST_F(Targets, AFollowerGetsAFreeRingPointFacingItsObjectOncePerPeriod)
{
    follow("guide", 10, 15);
    ControllerTarget_FOLLOW target("guide", 2.0f, 5.0f);
    ASSERT_FALSE(target.object.empty());
    const Matrix43 own = placedAt(10, 5);
    const Matrix43 aim = own;
    Matrix43 out;
    // The deltas add up in the accumulator: 1.5 is too little, and the next 0.5 brings it to 2.0,
    // where the period is reached. Answering sets it back to zero, so a further 0.5 falls short
    // again.
    EXPECT_FALSE(target.resolve(frameOf(1.5), out, own, aim, false)) << "within the update period";
    // The second point lies at an angle of pi/16, at about (10.39, 16.96), and the answer is the
    // centre of its cell, (10.5, 16.5). The first point falls in row 17 of the 20, too close to
    // the edge for three free cells beyond it.
    ASSERT_TRUE(target.resolve(frameOf(0.5), out, own, aim, false));
    // The first ring point (10, 17) has no free block around it; the second does.
    EXPECT_EQ(out.translation(), (Vector{10.5f, 0, 16.5f}));
    // The facing is taken from where the walker stands now, (10, 5), toward the guide at (10, 15).
    // Measured from the chosen ring point it would be slanted.
    EXPECT_EQ(out.rows[0], (Vector{0, 0, 1})) << "facing the followed object";
    EXPECT_EQ(out.rows[1], (Vector{0, 1, 0}));
    EXPECT_EQ(out.rows[2], (Vector{1, 0, 0}));
    EXPECT_EQ(target.accumulator, 0.0);
    EXPECT_FALSE(target.resolve(frameOf(0.5), out, own, aim, false));

    // The ring turns with the object.
    follow("turned", 15, 10, {0, 0, -1});
    // This object's row 2 is +x, so the ring starts at (17, 10), again too near the edge. The
    // second point is about (16.96, 9.61), in the cell centred on (16.5, 9.5).
    ControllerTarget_FOLLOW turned("turned", 2.0f, 5.0f);
    ASSERT_TRUE(turned.resolve(frameOf(2.0), out, placedAt(5, 10), placedAt(5, 10), false));
    EXPECT_EQ(out.translation(), (Vector{16.5f, 0, 9.5f}));
}

TEST_F(Targets, AFollowersRingIsTriedInItsOrderAndTheFirstFreePointTaken)
{
    // Around (10.03, 10.22) at the near distance 8, the ring's 32 points lie at
    // least four cells of 0.25 apart: a blocked cell under one point takes away
    // that point alone (a point needs three free cells on every side).
    constexpr float NearDistance = 8.0f;
    constexpr float CellSize = 0.25f;
    const Vector centre{10.03f, 0.0f, 10.22f};
    // Repeats the ring's geometry to find which cell to block: the row comes from z and the column
    // from x. For i = 3 the angle is 33.75 degrees and the point about (14.47, 16.87), which gives
    // row 67, column 57 and the centre (14.375, 16.875).
    const auto ringCell = [&](int i) {
        const double angle = i * std::acos(-1.0) / 16.0;
        const double x = centre.x + std::sin(angle) * NearDistance;
        const double z = centre.z + std::cos(angle) * NearDistance;
        return std::pair{static_cast<std::size_t>(std::floor(z / CellSize)),
                         static_cast<std::size_t>(std::floor(x / CellSize))};
    };
    // The free list holds the ring indexes left unblocked, and expected is the centre of the
    // winning cell, not the ring point itself.
    struct Case {
        const char* what;
        std::vector<int> free;
        bool found;
        Vector expected;
    };
    const Case cases[] = {
        {"the first point, straight ahead of the object", {0}, true, {10.125f, 0, 18.125f}},
        {"the third before the twenty-ninth: the ring turns toward +x first", {3, 29}, true, {14.375f, 0, 16.875f}},
        {"the ninth before the tenth: the angle's sine runs along x", {9, 10}, true, {17.875f, 0, 8.625f}},
        {"the last point tried", {31}, true, {8.375f, 0, 18.125f}},
        {"every point blocked", {}, false, {}},
    };
    // One scene per case, its grid a field of 80 × 80 cells with the cells under
    // the points not free blocked.
    packwriter::Package package;
    package.add(".grid", "", "grid_town", packwriter::gridFile(gridtest::field(20, 20)));
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        // 80 cells of 0.25 span 20 units. The ring reaches from about 2 to 18.2 on both axes, so
        // each point has its three cells of clearance inside the grid and only the blocked cells
        // decide.
        packwriter::GridSpec spec = gridtest::field(80, 80, CellSize);
        for (int i = 0; i < 32; ++i) {
            if (std::find(cases[c].free.begin(), cases[c].free.end(), i) != cases[c].free.end())
                continue;
            const auto [row, column] = ringCell(i);
            // The checked access turns a wrong cell computation into an exception instead of a
            // write outside the grid.
            spec.rows.at(row).at(column).blocked = true;
        }
        package.add(".grid", "", "grid_ring" + std::to_string(c), packwriter::gridFile(spec));
    }
    root.writePackage("pak/g#.pak", 0, package);
    // The packages are read again before the scenes below are made, because the new grids are
    // found through them.
    ASSERT_TRUE(GameCore::instance().packages().initialize());

    // Nearly 30 units from the guide, so no case is refused for being close enough already.
    const Matrix43 own = placedAt(10.03f, 40.0f);
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        const Case& k = cases[c];
        // The scene's name selects the grid: "ring0" goes with "grid_ring0".
        Scene ring(("ring" + std::to_string(c)).c_str());
        objecttest::TestObject guide("guide", GameObjectKind::Model, ring.handle());
        guide.world = std::make_unique<Matrix43>(placedAt(centre.x, centre.z));
        ControllerTarget_FOLLOW target;
        target.object = guide.handle();
        target.nearDistance = NearDistance;
        target.farDistance = 2.0f;
        // A position that no ring point can have, so a failed resolve that wrote to its output
        // would show.
        Matrix43 out = placedAt(-1, -1);
        LogWatch log;
        EXPECT_EQ(target.resolve(frameOf(2.0), out, own, own, false), k.found) << k.what;
        EXPECT_EQ(out.translation(), k.found ? k.expected : (Vector{-1, 0, -1})) << k.what;
        EXPECT_EQ(target.accumulator, 0.0) << k.what << ": the next try waits a whole period";
        // Finding no free point is an ordinary outcome for a follower, so it must not be logged as
        // an error.
        for (const LogRecord& record : log.records())
            EXPECT_NE(record.category, LogCategory::Errors) << k.what << ": " << record.text;
        ring.release();
    }
}

TEST_F(Targets, AFollowerCloseEnoughOrAimedNearbyGetsNoNewDestination)
{
    follow("guide", 10, 10);
    struct Case {
        Matrix43 own;
        Matrix43 aim;
        bool force;
        bool expected;
        const char* what;
    };
    // With near 1 and far 5 the unforced limit is (1 + 5) x 0.6 = 3.6, and 3.7 and 3.5 lie on
    // either side of it. Forcing replaces that limit with far itself, so 3.7 is refused and 6
    // accepted, and it also skips the check of the present aim.
    const Case cases[] = {
        {placedAt(10, 6.3f), placedAt(10, 6.3f), false, true, "3.7 away"},
        {placedAt(10, 6.5f), placedAt(10, 6.5f), false, false, "3.5 away: within (near + far) x 0.6"},
        {placedAt(10, 6.3f), placedAt(10, 6.3f), true, false, "forced within far"},
        {placedAt(10, 4), placedAt(10, 4), true, true, "forced beyond far"},
        {placedAt(10, 4), placedAt(10, 10), false, false, "aimed near the new point"},
        {placedAt(10, 4), placedAt(10, 10), true, true, "aimed near, forced"},
    };
    for (const Case& c : cases) {
        // A new target for each case, since resolving resets the accumulator and a shared one
        // would mix the cases.
        ControllerTarget_FOLLOW target("guide", 1.0f, 5.0f);
        Matrix43 out;
        EXPECT_EQ(target.resolve(frameOf(2.0), out, c.own, c.aim, c.force), c.expected) << c.what;
    }
    Scene village("village");
    auto stranger = std::make_unique<objecttest::TestObject>("stranger", GameObjectKind::Model, village.handle());
    stranger->world = std::make_unique<Matrix43>(placedAt(10, 10));
    ControllerTarget_FOLLOW ungridded;
    ungridded.object = stranger->handle();
    Matrix43 out;
    EXPECT_FALSE(ungridded.resolve(frameOf(2.0), out, placedAt(0, 0), placedAt(0, 0), false))
        << "a scene without its grid";
    village.release();
}

TEST_F(Targets, AFollowerRunsWhileFarAndFacesItsObjectWhenNearlyAcross)
{
    follow("guide", 10, 10);
    ControllerTarget_FOLLOW target("guide", 1.0f, 4.0f);
    struct Case {
        float z;
        bool run;
        bool expected;
    };
    // The guide stands at z = 10, so the distances are 3, 5, 5, 7 and 5.9. A runner stops
    // somewhere between 5 and 3 and a walker starts to run between 5.9 and 7. In between, as at 5,
    // the present gait is kept, which prevents flickering at a single limit.
    const Case cases[] = {{7, true, false}, {5, true, true}, {5, false, false}, {3, false, true}, {4.1f, false, false}};
    for (const Case& c : cases) {
        // The flag is both input and output, so the case's value is copied first.
        bool run = c.run;
        EXPECT_TRUE(target.checkDistance(placedAt(10, c.z), run));
        EXPECT_EQ(run, c.expected) << c.z << " " << c.run;
    }
    // The facing toward the object (along z) is taken while it is nearly
    // across the walker's first row.
    Matrix43 aim = placedAt(10, 0);
    Matrix43 own = placedAt(10, 0);
    // The direction to the guide is (0, 0, 1) and the walker's first row (1, 0, 0): their product
    // is 0, exactly across. Here, unlike with a waypoint target, true reports that the aim was
    // turned.
    EXPECT_TRUE(target.adjustAim(aim, own, false));
    EXPECT_EQ(aim.rows[0], (Vector{0, 0, 1}));
    EXPECT_EQ(aim.rows[2], (Vector{1, 0, 0}));
    EXPECT_EQ(aim.translation(), (Vector{10, 0, 0}));
    // Now the product with (0, 0, 1) is 0.8, far from across, so the aim is kept unless the call
    // is forced.
    own.rows[0] = {0.6f, 0, 0.8f};
    Matrix43 kept = placedAt(10, 0);
    EXPECT_FALSE(target.adjustAim(kept, own, false));
    EXPECT_EQ(kept.rows[0], (Vector{1, 0, 0}));
    EXPECT_TRUE(target.adjustAim(kept, own, true));
    EXPECT_EQ(kept.rows[0], (Vector{0, 0, 1}));

    LogWatch log;
    // The failed lookup and the target each log their own error. The target stays usable with an
    // empty handle and simply answers false, even when forced and long past its period.
    ControllerTarget_FOLLOW nobody("nobody", 1.0f, 4.0f);
    EXPECT_TRUE(nobody.object.empty());
    EXPECT_TRUE(log.asError("Can't find game object with name [nobody]"));
    EXPECT_TRUE(log.asError("Expected object [nobody] for character target (follow mode)"));
    bool run = true;
    EXPECT_FALSE(nobody.checkDistance(own, run));
    Matrix43 out;
    EXPECT_FALSE(nobody.resolve(frameOf(5.0), out, own, own, true));
}

TEST_F(Targets, ATrajectoryIsWalkedToTheEndFromTheFirstHalfAndBackFromTheSecond)
{
    // Segments: 0 from the pose (0,0) to (4,0), 1 to (8,0), 2 to (8,4), 3 to (8,8).
    path("route", 0, 0, {{4, 0}, {8, 0}, {8, 4}, {8, 8}});
    struct Case {
        float x, z;
        std::vector<Vector> expected;
    };
    // Each path starts at the walker's position and not at its projection on the segment. Segments
    // 0 and 1 of the four run forward, beginning with the segment's end; 2 and 3 run back,
    // beginning with its start. So (9, 1), beside segment 2, goes on to (8, 0), (4, 0) and the
    // pose.
    const Case cases[] = {
        {2, 1, {{2, 0, 1}, {4, 0, 0}, {8, 0, 0}, {8, 0, 4}, {8, 0, 8}}},
        {5, -1, {{5, 0, -1}, {8, 0, 0}, {8, 0, 4}, {8, 0, 8}}},
        {9, 1, {{9, 0, 1}, {8, 0, 0}, {4, 0, 0}, {0, 0, 0}}},
        {7, 6, {{7, 0, 6}, {8, 0, 4}, {8, 0, 0}, {4, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        ControllerTarget_TRAJECTORY target("route", false);
        VectorArray points;
        Matrix43 out;
        ASSERT_TRUE(target.buildPath(points, placedAt(c.x, c.z), 0, out, 0, 0)) << c.x << "," << c.z;
        EXPECT_EQ(points.items, c.expected) << c.x << "," << c.z;
        EXPECT_EQ(out.translation(), c.expected.back());
        EXPECT_EQ(out.rows[0], (Vector{1, 0, 0}));
        EXPECT_FALSE(target.isPending());
        EXPECT_FALSE(target.buildPath(points, placedAt(c.x, c.z), 0, out, 0, 0)) << "answers once";
    }
}

TEST_F(Targets, ASegmentCountsFromAHundredthOfAUnitBeforeItsStartWhateverItsLength)
{
    // One segment each from the pose at the origin along +x: ten units and half a unit.
    path("long", 0, 0, {{10, 0}});
    path("short", 0, 0, {{0.5f, 0}});
    struct Case {
        const char* name;
        float before;
        bool reached;
    };
    const Case cases[] = {
        {"long", 0.005f, true},
        {"long", 0.05f, false},  // a two-hundredth of its length, but five hundredths of a unit
        {"short", 0.008f, true}, // more than a hundredth of its length
        {"short", 0.02f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.before));
        LogWatch log;
        ControllerTarget_TRAJECTORY target(c.name, false);
        VectorArray points;
        Matrix43 out;
        // The quarter unit to the side keeps the walker's position distinct from the segment's
        // line, so only the distance along x varies between the cases.
        const Matrix43 own = placedAt(-c.before, 0.25f);
        const bool built = target.buildPath(points, own, 0, out, 0, 0);
        EXPECT_EQ(built, c.reached);
        if (built) {
            // The only segment lies in the second half of one: back to the pose.
            EXPECT_EQ(points.items, (std::vector<Vector>{own.translation(), {0, 0, 0}}));
        } else {
            EXPECT_TRUE(log.asError(std::string("controller [") + c.name + "] out of trajectory"));
        }
    }
}

TEST_F(Targets, ATrajectoryIsPendingAgainNearThePathsEndAndDrawsItsRandomStartOnce)
{
    path("route", 0, 0, {{4, 0}, {8, 0}, {8, 4}, {8, 8}, {8, 12}});
    ControllerTarget_TRAJECTORY target("route", true);
    EXPECT_EQ(target.flags, 0x7u);
    // The first draw, 13, becomes the index 13 % 5 = 3 and the second, 51, turns the direction. A
    // third draw would read from an empty queue, so the target must not ask again.
    std::deque<int> draws = {13, 51};
    target.random = [&draws] {
        const int next = draws.front();
        draws.pop_front();
        return next;
    };
    VectorArray points;
    Matrix43 out;
    // Segment 2 (from (8,0) to (8,4)) lies in the second half of five: backward,
    // flipped to forward by the draw of 51.
    ASSERT_TRUE(target.buildPath(points, placedAt(9, 2), 0, out, 0, 0));
    // The drawn index is stored, but the path below still begins with segment 2, next to the
    // walker.
    EXPECT_EQ(target.drawnIndex, 13 % 5);
    EXPECT_EQ(points.items, (std::vector<Vector>{{9, 0, 2}, {8, 0, 4}, {8, 0, 8}, {8, 0, 12}}));
    // Of the three bits set at the start only the request for a random start is left, so building
    // has cleared the other two.
    EXPECT_EQ(target.flags, ControllerTarget_TRAJECTORY::RandomRequestedBit);

    // 30 points (lock lookup 2 + 4, five points per cell) before the end it is pending again.
    EXPECT_FALSE(target.buildPath(points, placedAt(9, 2), 0, out, 100, 70));
    // With 100 points, position 70 leaves 30 and is still refused, while 71 leaves 29 and builds
    // again. No draws are made this time, so segment 2 keeps its backward direction and the path
    // ends at the pose.
    ASSERT_TRUE(target.buildPath(points, placedAt(9, 2), 0, out, 100, 71));
    EXPECT_TRUE(draws.empty()) << "drawn once";
    EXPECT_EQ(points.items.back(), (Vector{0, 0, 0}));
}

TEST_F(Targets, TrajectoriesAndDirectWaypointsReportWhatTheyMiss)
{
    point("spot", 3, 4);
    path("bare", 0, 0, {});
    path("route", 0, 0, {{4, 0}});
    struct Case {
        const char* name;
        Matrix43 own;
        const char* message;
    };
    // A point waypoint and a missing one share a message, since neither gives a pose with a
    // trajectory; a model pose without points has its own. The last two rows fail by position:
    // 1500 units to the side of the segment, and 2 units before its start.
    const Case cases[] = {
        {"spot", placedAt(1, 1), "Trajectory target: expected waypoint [spot] with trajectory"},
        {"ghost", placedAt(1, 1), "Trajectory target: expected waypoint [ghost] with trajectory"},
        {"bare", placedAt(1, 1), "Trajectory target: expected trajectory on waypoint [bare]"},
        {"route", placedAt(2, 1500), "controller [route] out of trajectory"},
        {"route", placedAt(-2, 0), "controller [route] out of trajectory"},
    };
    for (const Case& c : cases) {
        LogWatch log;
        ControllerTarget_TRAJECTORY target(c.name, false);
        VectorArray points;
        Matrix43 out;
        EXPECT_FALSE(target.buildPath(points, c.own, 0, out, 0, 0)) << c.message;
        EXPECT_TRUE(log.asError(c.message));
    }

    ControllerTarget_DIRECT_WAYPOINT direct("spot");
    EXPECT_EQ(direct.getAction(), ControllerTarget::SequenceAction);
    VectorArray points;
    Matrix43 out;
    ASSERT_TRUE(direct.buildPath(points, placedAt(1, 1), 0, out, 0, 0));
    // A direct waypoint needs no trajectory: its path is just the walker's position followed by
    // the waypoint's, and the waypoint's whole matrix is returned.
    EXPECT_EQ(points.items, (std::vector<Vector>{{1, 0, 1}, {3, 0, 4}}));
    EXPECT_EQ(out.rows[0], (Vector{0, 0, -1}));
    EXPECT_FALSE(direct.buildPath(points, placedAt(1, 1), 0, out, 0, 0));
    LogWatch log;
    ControllerTarget_DIRECT_WAYPOINT missing("ghost");
    EXPECT_FALSE(missing.buildPath(points, placedAt(1, 1), 0, out, 0, 0));
    EXPECT_TRUE(log.asError("Direct waypoint target: expected waypoint [ghost]"));
}

TEST(ControllerTargetConfig, KeysWithValuesReplaceTheDefaults)
{
    // This test does not use the fixture, so it saves and restores the shared configuration
    // itself.
    const ControllerTargetConfig saved = controllerTargetConfig();
    IniFile config;
    IniCategory& section = config.category("character");
    // The decimal comma is accepted and read as 0.5.
    section.variable("companion_update_period", false).setText("0,5");
    section.variable("max_sinangle_companion", false).setText("");
    // A value unlike the default shows what an empty key does: reading puts the default 0.1 back
    // instead of leaving the 9 in place. Keys that are absent end at their defaults as well.
    controllerTargetConfig().maxSinAngleCompanion = 9.0f;
    readControllerTargetConfig(config);
    EXPECT_EQ(controllerTargetConfig().companionUpdatePeriod, 0.5f);
    EXPECT_EQ(controllerTargetConfig().maxSinAngleCompanion, 0.1f);
    EXPECT_EQ(controllerTargetConfig().distanceRunCompanionCoeff, 1.5f);
    EXPECT_EQ(controllerTargetConfig().distanceWalkCompanionCoeff, 0.25f);
    controllerTargetConfig() = saved;
}

// Records of every kind, as the writer lays them out.
std::vector<packwriter::ControllerTargetSpec> everyKind()
{
    // The index equals the type, which the tests below use to pick a kind. Type 0 stands for no
    // target at all.
    std::vector<packwriter::ControllerTargetSpec> specs(7);
    for (int type = 0; type < 7; ++type)
        specs[static_cast<std::size_t>(type)].type = type;
    specs[1].name = "{door}";
    specs[1].action = 22;
    // The first nine numbers are the three rotation rows and the last three the translation, here
    // (3, 4, 5).
    specs[2].matrix = {0, 0, 1, 0, 1, 0, -1, 0, 0, 3, 4, 5};
    specs[3].value = 7;
    specs[3].matrix[10] = 2.5f;
    // Only the raw handle value is stored and compared, so no object with it has to exist.
    specs[4].handle = 0x00010003u;
    specs[4].nearDistance = 1.5f;
    specs[4].farDistance = 6.0f;
    specs[5].name = "route";
    specs[5].flags = 0x7;
    specs[5].drawnIndex = 3;
    // The longest name a direct target accepts; one character more is among the damaged records
    // below.
    specs[6].name = std::string(510, 'd');
    return specs;
}

// The result is the number of bytes read, or negative on failure. The target passed in is replaced
// only on success.
int readTarget(Bytes bytes, std::unique_ptr<ControllerTarget>& out)
{
    MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
    return ControllerTarget::readRecord(stream, out);
}

// Takes a null target as well, which is written as the record of type 0.
Bytes writtenTarget(const ControllerTarget* target)
{
    MemoryStream stream;
    EXPECT_GE(ControllerTarget::writeRecord(stream, target), 0);
    return Bytes(stream.data(), stream.data() + stream.size());
}

TEST(ControllerTargetRecord, EveryKindReadsBackAndWritesTheSameBytes)
{
    for (const packwriter::ControllerTargetSpec& spec : everyKind()) {
        const Bytes bytes = packwriter::controllerTargetRecord(spec);
        // Starting with a target in place makes the type 0 record prove that it clears the
        // pointer, and does not merely leave it null.
        std::unique_ptr<ControllerTarget> target = std::make_unique<ControllerTarget_WORLD>();
        ASSERT_EQ(readTarget(bytes, target), static_cast<int>(bytes.size())) << spec.type;
        EXPECT_EQ(target ? static_cast<int32_t>(target->getType()) : 0, spec.type);
        EXPECT_EQ(writtenTarget(target.get()), bytes) << spec.type;
    }
    std::unique_ptr<ControllerTarget> target;
    ASSERT_GT(readTarget(packwriter::controllerTargetRecord(everyKind()[4]), target), 0);
    // The cast is valid because the record read is of type 4, the follower.
    const auto& follow = static_cast<ControllerTarget_FOLLOW&>(*target);
    EXPECT_EQ(follow.object.value(), 0x00010003u);
    EXPECT_EQ(follow.farDistance, 6.0f);
    EXPECT_EQ(follow.accumulator, -1.0) << "the accumulator is not saved";
    ASSERT_GT(readTarget(packwriter::controllerTargetRecord(everyKind()[1]), target), 0);
    EXPECT_EQ(target->getAction(), 22);
    EXPECT_STREQ(target->getText(), "{door}") << "the record holds no command text: the name stands for it";
    EXPECT_TRUE(target->isPending());
}

TEST(ControllerTargetRecord, DamagedRecordsAreRefusedWholeAndTheTargetKept)
{
    std::vector<std::pair<const char*, packwriter::ControllerTargetSpec>> damaged;
    // Each entry starts from a sound record of its type and spoils a single field, so a refusal
    // can only come from that field.
    const auto add = [&damaged](const char* what, int type, auto change) {
        packwriter::ControllerTargetSpec spec = everyKind()[static_cast<std::size_t>(type)];
        change(spec);
        damaged.emplace_back(what, spec);
    };
    add("waypoint name of 512", 1, [](auto& s) { s.name = std::string(512, 'w'); });
    add("trajectory name of 511", 5, [](auto& s) { s.name = std::string(511, 't'); });
    add("direct name of 511", 6, [](auto& s) { s.name = std::string(511, 'd'); });
    add("NaN near", 4, [](auto& s) { s.nearDistance = std::numeric_limits<float>::quiet_NaN(); });
    add("infinite far", 4, [](auto& s) { s.farDistance = std::numeric_limits<float>::infinity(); });
    add("NaN world", 2, [](auto& s) { s.matrix[4] = std::numeric_limits<float>::quiet_NaN(); });
    add("infinite local", 3, [](auto& s) { s.matrix[11] = -std::numeric_limits<float>::infinity(); });
    for (const auto& [what, spec] : damaged) {
        // The name serves as a mark: finding it after the failed read shows that the old target
        // was neither replaced nor partly overwritten.
        std::unique_ptr<ControllerTarget> target = std::make_unique<ControllerTarget_WAYPOINT>("kept");
        EXPECT_LT(readTarget(packwriter::controllerTargetRecord(spec), target), 0) << what;
        ASSERT_NE(target, nullptr) << what;
        EXPECT_STREQ(target->getName(), "kept") << what;
    }
    // A waypoint name may be one character longer than a trajectory or direct name, which are
    // refused at 511.
    packwriter::ControllerTargetSpec waypoint = everyKind()[1];
    waypoint.name = std::string(511, 'w');
    std::unique_ptr<ControllerTarget> target;
    EXPECT_GT(readTarget(packwriter::controllerTargetRecord(waypoint), target), 0) << "511 characters fit";

    // The values just outside the valid range of 0 to 6, one on each side.
    for (int32_t type : {7, -1}) {
        LogWatch log;
        packwriter::ControllerTargetSpec unknown;
        unknown.type = type;
        EXPECT_LT(readTarget(packwriter::controllerTargetRecord(unknown), target), 0);
        EXPECT_TRUE(log.asError("Can't create INVALID controller type " + std::to_string(type)));
    }
    // Type 0 is valid and means no target, so null is the proper result here.
    EXPECT_EQ(ControllerTarget::create(0), nullptr);

    for (const packwriter::ControllerTargetSpec& spec : everyKind()) {
        const Bytes bytes = packwriter::controllerTargetRecord(spec);
        // Tries each proper prefix, from no bytes at all to one byte short, so a cut inside any
        // field has to be noticed.
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            std::unique_ptr<ControllerTarget> kept = std::make_unique<ControllerTarget_WORLD>();
            EXPECT_LT(readTarget(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)), kept), 0)
                << spec.type << " cut at " << n;
            EXPECT_NE(kept, nullptr);
        }
    }
}

} // namespace
