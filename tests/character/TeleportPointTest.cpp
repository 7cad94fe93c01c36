/*
 * Follows a list of teleport points from the grid up: a position is snapped to a free cell and
 * added, updates drop, mark, turn and sort the points by distance to the main character, and one
 * that is neither seen nor occupied is picked at last. Grids are loaded by the navigation fixture,
 * and the cases set what physics answers. The limits live in teleportConfig(), which is shared
 * state: reading a saved list changes it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "character/TeleportPointList.h"
#include "core/DataStream.h"
#include "core/IniFile.h"
#include "core/IntArray.h"
#include "core/StreamIO.h"
#include "script/Intersection.h"
#include "tests/character/GridTestSupport.h"
#include "tests/character/NavigationFixture.h"

namespace {

using gridtest::cellAt;
using gridtest::field;
using navigationtest::NavigationTest;

class TeleportPoints : public NavigationTest {
protected:
    void SetUp() override
    {
        NavigationTest::SetUp();
        hero = std::make_unique<objecttest::TestObject>("hero");
        hero->world = std::make_unique<Matrix43>(Matrix43::identity());
    }
    void TearDown() override
    {
        hero.reset();
        NavigationTest::TearDown();
    }

    void placeHero(const Vector& at) { hero->world->translation() = at; }

    // The braces zero the rest, so distance is 0 until update measures it. The frame is unturned,
    // which shows whether update turned it.
    static TeleportPoint pointAt(const Vector& at, double time, uint8_t usable = 1)
    {
        TeleportPoint point{};
        point.time = time;
        point.frame = Matrix43::identity();
        point.frame.translation() = at;
        point.usable = usable;
        return point;
    }

    std::unique_ptr<objecttest::TestObject> hero;
    TeleportPointList list;
};

TEST_F(TeleportPoints, ProjectionNeedsAFreeBlockOfSevenBySeven)
{
    GridCellMap& map = load(field(20, 20));
    // Cell 10 has its centre at 10.5, and the block around it covers cells 7 to 13 both ways.
    Vector centre{10.2f, 0.0f, 10.7f};
    ASSERT_TRUE(projectOnGrid(map, centre));
    EXPECT_EQ(centre, (Vector{10.5f, 0.0f, 10.5f}));
    // Cell 2 would need cells -1 to 5. A refused position is left as it was.
    Vector nearEdge{2.5f, 0.0f, 10.5f};
    EXPECT_FALSE(projectOnGrid(map, nearEdge));
    EXPECT_EQ(nearEdge, (Vector{2.5f, 0.0f, 10.5f}));
    // Cell 17 would need cells 14 to 20, one past the last.
    Vector nearTop{10.5f, 0.0f, 17.5f};
    EXPECT_FALSE(projectOnGrid(map, nearTop));
    IntArray blocked;
    // The far corner of the block that was free above: one blocked cell is enough.
    blocked.items = {static_cast<int32_t>(cellAt(map, 13, 13))};
    map.setBlocked(blocked, true);
    Vector corner{10.5f, 0.0f, 10.5f};
    EXPECT_FALSE(projectOnGrid(map, corner));
}

// Later updates find the first point on the same spot and neither add another nor renew its time.
// They return true all the same, so the result does not tell whether a point was added.
TEST_F(TeleportPoints, AStandingMainCharacterAddsOnePoint)
{
    load(field(20, 20));
    placeHero({10.3f, 0.0f, 10.6f});
    for (double time = 1.0; time < 4.0; time += 1.0)
        EXPECT_TRUE(list.update(time, hero.get(), slot.get()));
    ASSERT_EQ(list.points.size(), 1u);
    EXPECT_EQ(list.points[0].frame.translation(), (Vector{10.5f, 0.0f, 10.5f}));
    EXPECT_EQ(list.points[0].time, 1.0);
    EXPECT_EQ(list.points[0].usable, 0) << "nearer than the closest limit";
}

TEST_F(TeleportPoints, NewSpotsKeepAUnitFromTheOthers)
{
    struct Case {
        float cellSize;
        bool added;
    };
    for (const Case c : {Case{0.5f, true}, Case{0.3f, false}}) {
        load(field(30, 30, c.cellSize));
        TeleportPointList spots;
        const float row = 15.5f * c.cellSize;
        spots.add({10.5f * c.cellSize, 0.0f, row}, slot.get(), 0.0);
        ASSERT_EQ(spots.points.size(), 1u);
        // Three cells along: 1.5 or 0.9 units away.
        spots.add({13.5f * c.cellSize, 0.0f, row}, slot.get(), 0.0);
        EXPECT_EQ(spots.points.size(), c.added ? 2u : 1u) << c.cellSize;
        slot->entry.releaseData();
    }
}

// With a null slot no point is added, so six less two dropped leaves four. They are given out of
// order to give the sort work.
TEST_F(TeleportPoints, FarOrOldPointsAreDroppedAndTheRestSorted)
{
    placeHero({0.0f, 0.0f, 0.0f});
    list.points = {
        pointAt({20.0f, 0.0f, 0.0f}, 100.0 - 31.0, 1),  // far and old: dropped
        pointAt({0.0f, 0.0f, 20.0f}, 100.0 - 10.0, 0),  // far but recent: stays as it was
        pointAt({26.0f, 0.0f, 0.0f}, 100.0, 1),         // too far: dropped at once
        pointAt({9.0f, 0.0f, 0.0f}, 0.0, 0),            // usable, faces the hero
        pointAt({1.5f, 0.0f, 0.0f}, 0.0, 1),            // too near to use
        pointAt({0.0f, 5.0f, 0.1f}, 0.0, 1),            // straight below the hero
    };
    const Matrix43 recentFrame = list.points[1].frame;
    ASSERT_TRUE(list.update(100.0, hero.get(), nullptr));
    ASSERT_EQ(list.points.size(), 4u);
    EXPECT_FLOAT_EQ(list.points[0].distance, 1.5f);
    EXPECT_EQ(list.points[0].usable, 0);
    // sqrt(25 + 0.01) is about 5.001. With 0.1 of sideways offset the frame is not turned towards
    // the hero.
    EXPECT_NEAR(list.points[1].distance, 5.001f, 1e-3f);
    EXPECT_EQ(list.points[1].frame.axis(0), (Vector{1.0f, 0.0f, 0.0f}));
    EXPECT_FLOAT_EQ(list.points[2].distance, 9.0f);
    EXPECT_EQ(list.points[2].usable, 1);
    // The hero lies towards -x, and the cross product of that with up, (0, 1, 0), is (0, 0, -1).
    EXPECT_EQ(list.points[2].frame.axis(0), (Vector{-1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(list.points[2].frame.axis(2), (Vector{0.0f, 0.0f, -1.0f}));
    EXPECT_FLOAT_EQ(list.points[3].distance, 20.0f);
    EXPECT_EQ(list.points[3].usable, 0);
    EXPECT_EQ(list.points[3].frame, recentFrame);
}

// At 40 units the point is farther than the one dropped at 26 above; it stays because update gives
// up first.
TEST_F(TeleportPoints, NothingChangesWithoutAShownMainCharacter)
{
    list.points = {pointAt({40.0f, 0.0f, 0.0f}, 0.0)};
    EXPECT_FALSE(list.update(100.0, nullptr, nullptr));
    hero->shown = false;
    EXPECT_FALSE(list.update(100.0, hero.get(), nullptr));
    EXPECT_EQ(list.points.size(), 1u);
}

// Points are tried in list order and the first that passes is taken. No update runs, so the usable
// flags count as set here.
TEST_F(TeleportPoints, HiddenSpotsAreNeitherSeenNorOccupied)
{
    list.points = {pointAt({2.0f, 0.0f, 0.0f}, 0.0, 1), pointAt({4.0f, 0.0f, 0.0f}, 0.0, 0),
                   pointAt({6.0f, 0.0f, 0.0f}, 0.0, 1), pointAt({8.0f, 0.0f, 0.0f}, 0.0, 1)};
    Matrix43 out;
    ASSERT_TRUE(list.pickHidden(out, nullptr));
    EXPECT_EQ(out.translation(), (Vector{2.0f, 0.0f, 0.0f}));
    EXPECT_EQ(physics.masks.back(), 157u);

    // The camera sees the nearest spot: the next usable one.
    IntersectionSphere view;
    Matrix43 at = Matrix43::identity();
    // One unit up, where the spot's box is tested. A radius of 0.5 reaches the box at x = 2 but
    // not the one at 6.
    at.translation() = {2.0f, 1.0f, 0.0f};
    view.setTransformRadius(at, 0.5f);
    ASSERT_TRUE(list.pickHidden(out, &view));
    EXPECT_EQ(out.translation(), (Vector{6.0f, 0.0f, 0.0f}));

    // Something stands there too.
    physics.occupied = [](const Intersection& shape) { return shape.matrix().translation().x < 7.0f; };
    ASSERT_TRUE(list.pickHidden(out, &view));
    EXPECT_EQ(out.translation(), (Vector{8.0f, 0.0f, 0.0f}));
    physics.occupied = [](const Intersection&) { return true; };
    EXPECT_FALSE(list.pickHidden(out, &view));
}

// The raise is for the test alone; the frame handed out keeps the spot's height.
TEST_F(TeleportPoints, TheBoxAboveASpotIsRaisedByAUnit)
{
    list.points = {pointAt({3.0f, 0.0f, 0.0f}, 0.0, 1)};
    float raised = 0.0f;
    float radius = 0.0f;
    physics.occupied = [&](const Intersection& shape) {
        raised = shape.matrix().translation().y;
        radius = shape.radius();
        return false;
    };
    Matrix43 out;
    ASSERT_TRUE(list.pickHidden(out, nullptr));
    EXPECT_FLOAT_EQ(raised, 1.0f);
    EXPECT_FLOAT_EQ(radius, std::sqrt(1.98f));
    EXPECT_FLOAT_EQ(out.translation().y, 0.0f);
}

// The direction becomes the first axis even when it is not level. Its cross product with up is (0,
// 0, 0.6), so the third axis must be brought to length one.
TEST_F(TeleportPoints, FacingFramesKeepTheDirectionAsGiven)
{
    Matrix43 frame = Matrix43::identity();
    frame.translation() = {1.0f, 2.0f, 3.0f};
    const Vector tilted{0.6f, 0.8f, 0.0f};
    makeFacingFrame(tilted, frame);
    EXPECT_EQ(frame.axis(0), tilted);
    EXPECT_EQ(frame.axis(1), (Vector{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(frame.axis(2), (Vector{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(frame.translation(), (Vector{1.0f, 2.0f, 3.0f}));
}

TEST_F(TeleportPoints, TheSavedListRestoresItsLimits)
{
    teleportConfig().nearRange = 12.0f;
    teleportConfig().closestLimit = 3.0f;
    list.points = {pointAt({2.0f, 0.0f, 0.0f}, 4.5, 1), pointAt({7.0f, 1.0f, 0.0f}, 8.0, 0)};
    list.points[0].distance = 2.0f;
    MemoryStream stream;
    // 4 for the count, 64 for each point and 4 for each of the two limits: 140 bytes.
    ASSERT_EQ(list.write(stream), 4 + 2 * 64 + 8);
    teleportConfig().nearRange = 10.0f;
    teleportConfig().closestLimit = 2.0f;
    stream.setPosition(0);
    TeleportPointList loaded;
    ASSERT_EQ(loaded.read(stream), stream.size());
    ASSERT_EQ(loaded.points.size(), 2u);
    EXPECT_EQ(std::memcmp(loaded.points.data(), list.points.data(), 2 * sizeof(TeleportPoint)), 0);
    EXPECT_FLOAT_EQ(teleportConfig().nearRange, 12.0f);
    EXPECT_FLOAT_EQ(teleportConfig().closestLimit, 3.0f);

    // A count past the data is refused.
    MemoryStream damaged;
    // Four bytes claim 1000 points and nothing follows. The list held two points before, so a
    // refused read empties it.
    streamio::write(damaged, uint32_t{1000});
    damaged.setPosition(0);
    EXPECT_LT(loaded.read(damaged), 0);
    EXPECT_TRUE(loaded.points.empty());
}

TEST_F(TeleportPoints, CompanionSettingsHaveTheirDefaults)
{
    IniFile config;
    config.category("companion").variable("dead_teleport_limit", false).setText("40");
    readTeleportConfig(config);
    const TeleportConfig& c = teleportConfig();
    EXPECT_FLOAT_EQ(c.nearRange, 10.0f);
    EXPECT_FLOAT_EQ(c.closestLimit, 2.0f);
    EXPECT_FLOAT_EQ(c.deadLimit, 40.0f);
    EXPECT_FLOAT_EQ(c.timeDeadLimit, 15.0f);
    EXPECT_FLOAT_EQ(c.timeDeadValue, 30.0f);
}

} // namespace
