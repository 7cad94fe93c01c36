/*
 * Tests how a route of cells becomes a line of points and how a mover is steered along it.
 * resampleAndSmoothPath turns cell positions into evenly spaced points, setEnd fixes where the
 * route ends, and steer moves the cursor, sets the move and head directions and returns the
 * distance left. With the default settings there are five points per cell, so look-ahead distances
 * given in cells are multiplied by five to get point counts. The order is findPath, then setEnd,
 * then steer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "character/Grid.h"
#include "character/PathfindConfig.h"
#include "core/IniFile.h"
#include "core/IntArray.h"
#include "tests/character/GridTestSupport.h"
#include "tests/character/NavigationFixture.h"
#include "tests/support/GridFixtures.h"

namespace {

using gridtest::cellAt;
using gridtest::field;
using navigationtest::NavigationTest;

class PathFollowing : public NavigationTest {
protected:
    // A route along row 0 from column 0 to `last`, ending on the last cell with the
    // given facing.
    std::unique_ptr<Grid> straightRoute(GridCellMap& map, int last, Vector facing = {1.0f, 0.0f, 0.0f})
    {
        auto grid = makeGrid("walker");
        EXPECT_TRUE(grid->findPath(cellAt(map, 0, 0), cellAt(map, 0, last), 100.0f));
        Matrix43 end = Matrix43::identity();
        end.axis(0) = facing;
        // Writes the cell's centre straight into the frame, so the end lies exactly on the goal
        // cell and the route does not count as falling short.
        map.cellPosition(cellAt(map, 0, last), end.translation());
        grid->setEnd(end);
        return grid;
    }
};

VectorArray positions(std::initializer_list<Vector> list)
{
    VectorArray out;
    out.items = list;
    return out;
}

// At five points per cell of size 1 the spacing is 0.2. One unit gives 5 points and the final
// position makes 6; the diagonal of 1.414 gives 7 and its end makes 8. The output is reused
// between the calls, so the sizes also show that old points are replaced, not added to.
TEST_F(PathFollowing, ResamplingGivesFivePointsPerCellAndTheLastPosition)
{
    VectorArray out;
    resampleAndSmoothPath(out, positions({{0.5f, 0.0f, 0.5f}, {1.5f, 0.0f, 0.5f}}), 1.0f);
    EXPECT_EQ(out.items.size(), 6u);
    resampleAndSmoothPath(out, positions({{0.5f, 0.0f, 0.5f}, {1.5f, 0.0f, 1.5f}}), 1.0f);
    EXPECT_EQ(out.items.size(), 8u) << "7 points for the diagonal, then its end";
    resampleAndSmoothPath(out, positions({{0.5f, 0.0f, 0.5f}}), 1.0f);
    EXPECT_EQ(out.items.size(), 1u);
    resampleAndSmoothPath(out, positions({{0.5f, 0.0f, 0.5f}, {0.6f, 0.0f, 0.5f}, {1.6f, 0.0f, 0.5f}}), 1.0f);
    EXPECT_EQ(out.items.size(), 6u) << "a segment shorter than a point spacing adds nothing";
}

// Two units at a spacing of 0.2 give 10 points and the end, 11 in all. Smoothing averages along
// the line and so can't leave it, while each point is raised by 0.05.
TEST_F(PathFollowing, SmoothingKeepsStraightRoutesOnTheirLineRaisedALittle)
{
    VectorArray out;
    resampleAndSmoothPath(out, positions({{0.5f, 0.0f, 0.5f}, {1.5f, 0.0f, 0.5f}, {2.5f, 0.0f, 0.5f}}), 1.0f);
    ASSERT_EQ(out.items.size(), 11u);
    for (const Vector& p : out.items) {
        EXPECT_FLOAT_EQ(p.y, 0.05f);
        EXPECT_FLOAT_EQ(p.z, 0.5f);
    }
    // The ends have one-sided windows: pulled towards their neighbours only.
    const float w[] = {1.0f, 0.9f, 0.81f, 0.729f, 0.6561f};
    float sum = 0.0f;
    float weights = 0.0f;
    for (int o = 0; o < 5; ++o) {
        sum += w[o] * (0.5f + 0.2f * static_cast<float>(o));
        weights += w[o];
    }
    EXPECT_NEAR(out.items.front().x, sum / weights, 1e-5f);
    EXPECT_GT(out.items.front().x, 0.5f);
    EXPECT_LT(out.items.back().x, 2.5f);
    // The middle point has four neighbours on each side, whose pulls cancel out.
    EXPECT_NEAR(out.items[5].x, 1.5f, 1e-5f);
}

// An empty kernel has no weights to divide by, so smoothing must be skipped. The points keep their
// spacing of 0.2 but are still raised by 0.05.
TEST_F(PathFollowing, AKernelWithoutWeightsLeavesThePointsUnsmoothed)
{
    IniFile config;
    config.category("pathfind").variable("path_weight_length", false).setText("0");
    readPathfindConfig(config);
    EXPECT_TRUE(pathfindConfig().kernel.empty());
    VectorArray out;
    resampleAndSmoothPath(out, positions({{0.5f, 0.0f, 0.5f}, {1.5f, 0.0f, 0.5f}}), 1.0f);
    ASSERT_EQ(out.items.size(), 6u);
    EXPECT_FLOAT_EQ(out.items[0].x, 0.5f);
    EXPECT_FLOAT_EQ(out.items[1].x, 0.7f);
    EXPECT_FLOAT_EQ(out.items[1].y, 0.05f);
}

TEST_F(PathFollowing, SettingsHaveTheirDefaultsAndTheirKeys)
{
    IniFile empty;
    readPathfindConfig(empty);
    // A reference to the shared settings, so the defaults have to be checked before the second
    // file is read.
    const PathfindConfig& c = pathfindConfig();
    EXPECT_EQ(c.pathDetails, 5);
    EXPECT_FLOAT_EQ(c.weightCoeff, 0.9f);
    EXPECT_EQ(c.lockLookup, 2);
    EXPECT_EQ(c.eyeLookup, 4);
    EXPECT_EQ(c.headLookup, 15);
    EXPECT_EQ(c.obstaclesLookup, 3);
    EXPECT_FALSE(c.disabled);
    ASSERT_EQ(c.kernel.size(), 5u);
    EXPECT_FLOAT_EQ(c.kernel[4], 0.6561f);

    IniFile set;
    auto& section = set.category("pathfind");
    // The key must match the reader's spelling letter by letter; with another one the value would
    // stay at its default of 3.
    section.variable("path_obtacles_lookup", false).setText("0");
    section.variable("path_details", false).setText("0");
    section.variable("debug_disable_pathfind", false).setText("yes");
    readPathfindConfig(set);
    EXPECT_EQ(pathfindConfig().obstaclesLookup, 0);
    EXPECT_EQ(pathfindConfig().pathDetails, 1) << "a density of 0 would divide by zero";
    EXPECT_TRUE(pathfindConfig().disabled);
}

// The lock window is 2 cells, which is 10 points. With 11 points left the mover still follows the
// route and the distance is estimated from the points, 11 / 5 = 2.2. With 10 left it heads for the
// end, and the distance is the straight one from -1 to 2.5.
TEST_F(PathFollowing, TheLockWindowDecidesBetweenLookAheadAndHeadingForTheEnd)
{
    GridCellMap& map = load(field(3, 1));
    auto grid = straightRoute(map, 2);
    ASSERT_EQ(grid->pointPath.count(), 11);
    // Before the first point, so steering does not move the cursor and the tests control it alone.
    const Vector behind{-1.0f, 0.0f, 0.5f};
    // 11 points from the cursor on: the weighted look-ahead.
    EXPECT_FLOAT_EQ(grid->steer(behind), 11.0f / 5.0f);
    EXPECT_EQ(grid->cursor, 0);
    EXPECT_NEAR(grid->moveDirection.x, 1.0f, 1e-6f);
    // 10 points: straight for the end.
    grid->cursor = 1;
    // Cleared so that the direction checked below must come from the second call.
    grid->moveDirection = {};
    EXPECT_FLOAT_EQ(grid->steer(behind), 3.5f);
    EXPECT_EQ(grid->cursor, 1);
    EXPECT_EQ(grid->moveDirection, (Vector{1.0f, 0.0f, 0.0f}));
}

// The cursor stays one point behind the nearest, so standing next to point 8 gives 7. Moving back
// to before the start doesn't lower it.
TEST_F(PathFollowing, TheCursorFollowsTheNearestPointAndNeverGoesBack)
{
    GridCellMap& map = load(field(6, 1));
    auto grid = straightRoute(map, 5);
    const Vector onPoint = grid->pointPath.items[8] + Vector{0.0f, 0.0f, 0.1f};
    grid->advance(onPoint);
    EXPECT_EQ(grid->cursor, 7);
    grid->advance({-3.0f, 0.0f, 0.5f});
    EXPECT_EQ(grid->cursor, 7);
}

TEST_F(PathFollowing, TheHeadLooksFarAlongTheRouteOrAlongTheEndFacing)
{
    GridCellMap& map = load(field(20, 1));
    auto grid = straightRoute(map, 19, {0.0f, 0.0f, 1.0f});
    const Vector position{-1.0f, 0.0f, 3.5f};
    grid->steer(position);
    // The head looks 15 cells ahead, which is point 75 from cursor 0, and this route has 96
    // points. The mover stands beside the line, so the direction has both an x and a z part.
    const Vector ahead = grid->pointPath.items[75] - position;
    const float length = std::sqrt(ahead.x * ahead.x + ahead.z * ahead.z);
    EXPECT_NEAR(grid->headDirection.x, ahead.x / length, 1e-5f);
    EXPECT_NEAR(grid->headDirection.z, ahead.z / length, 1e-5f);
    EXPECT_FLOAT_EQ(grid->headDirection.y, 0.0f);

    // Only 16 points long, so point 75 does not exist and the head takes the facing of the end.
    auto shortRoute = straightRoute(map, 3, {0.0f, 0.0f, 1.0f});
    shortRoute->steer({-1.0f, 0.0f, 0.5f});
    EXPECT_EQ(shortRoute->headDirection, (Vector{0.0f, 0.0f, 1.0f}));
}

TEST_F(PathFollowing, ABlockedCellAheadCutsTheRouteToTheMoversCell)
{
    GridCellMap& map = load(field(10, 1));
    auto grid = straightRoute(map, 9);
    // At five points per cell, point 10 belongs to cell 2. The blocked cell 4 then lies within the
    // obstacle look-ahead of 3 cells, and the route is cut to cells 0 to 2.
    grid->cursor = 10;  // cell 2
    IntArray blocked;
    blocked.items = {static_cast<int32_t>(cellAt(map, 0, 4))};
    map.setBlocked(blocked, true);
    // Point 11 is the nearest one, which leaves the cursor at 10.
    grid->steer(grid->pointPath.items[11]);
    ASSERT_EQ(grid->cells.count(), 3);
    EXPECT_EQ(static_cast<GridCellId>(grid->cells.items.back()), cellAt(map, 0, 2));
    EXPECT_EQ(grid->pointPath.items.back(), grid->endFrame.translation());
    // The last point lies on the mover's own cell (smoothed back a little).
    EXPECT_EQ(map.findCell(grid->endFrame.translation(), true, 0.0f), cellAt(map, 0, 2));
    // A cursor beyond the cells is left alone.
    grid->cursor = 40;
    EXPECT_FALSE(grid->checkObstacles());
}

TEST_F(PathFollowing, TheEndIsLoweredOntoGroundFoundBelowIt)
{
    GridCellMap& map = load(field(4, 1));
    // Has to be set before the route is made, because setting the end is what sends the ray down.
    // Ground at 0.7 is within the reach of 2, so the end sinks from 0 to -0.7.
    physics.groundBelow = 0.7f;
    auto grid = straightRoute(map, 3);
    EXPECT_NEAR(grid->endFrame.translation().y, -0.7f, 1e-6f);
    ASSERT_FALSE(physics.rays.empty());
    const auto& ray = physics.rays.back();
    EXPECT_EQ(ray.direction, (Vector{0.0f, -1.0f, 0.0f}));
    EXPECT_FLOAT_EQ(ray.maxDistance, 2.0f);
    EXPECT_EQ(ray.mask, 129u);
    EXPECT_EQ(ray.origin.x, 3.5f);
}

// Columns 4 and 5 are missing, so the route stops after four cells, and findPath still reports
// success. The end then moves to the last point and turns towards the wanted position, replacing
// the requested facing along -z.
TEST_F(PathFollowing, ARouteThatFallsShortEndsOnItsLastPointFacingTheTarget)
{
    packwriter::GridSpec spec;
    spec.heightRange = 8.0f;
    spec.rows.push_back(gridtest::flatRow({0, 1, 2, 3, 6, 7, 8, 9}));
    GridCellMap& map = load(spec);
    auto grid = makeGrid();
    ASSERT_TRUE(grid->findPath(cellAt(map, 0, 0), cellAt(map, 0, 8), 100.0f));
    ASSERT_EQ(grid->cells.count(), 4);
    Matrix43 end = Matrix43::identity();
    end.axis(0) = {0.0f, 0.0f, -1.0f};
    end.translation() = {8.5f, 0.0f, 0.5f};
    grid->setEnd(end);
    EXPECT_EQ(grid->endFrame.translation(), grid->pointPath.items.back());
    EXPECT_EQ(grid->endFrame.axis(0), (Vector{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(grid->endFrame.axis(1), (Vector{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(grid->endFrame.axis(2), (Vector{0.0f, 0.0f, 1.0f}));
}

// When the weighted offsets add up to zero there is no direction to normalise, and dividing by a
// length of zero must be avoided by keeping the old one.
TEST_F(PathFollowing, ALookAheadThatCancelsOutKeepsTheOldDirection)
{
    load(field(4, 1));
    auto grid = makeGrid();
    // Offsets from the origin whose weighted sum is exactly zero, pair by pair.
    std::vector<float> weights{0.1f};
    for (int i = 1; i < 18; ++i)
        weights.push_back(weights.back() * 1.5f);
    grid->pointPath.items = {{0.01f, 0.0f, 0.0f}};
    for (int pair = 0; pair < 9; ++pair) {
        // Each pair holds the other's weight with opposite signs. For the first pair that is 0.1 *
        // 0.15 - 0.15 * 0.1, which is exactly zero in floating point too, as both products are the
        // same.
        grid->pointPath.items.push_back({weights[2 * pair + 1], 0.0f, 0.0f});
        grid->pointPath.items.push_back({-weights[2 * pair], 0.0f, 0.0f});
    }
    grid->pointPath.items.push_back({5.0f, 0.0f, 0.0f});
    // Set by hand, because these points don't come from findPath.
    grid->flags |= Grid::RouteBit;
    grid->moveDirection = {0.0f, 0.0f, 1.0f};
    EXPECT_GT(grid->steer({0.0f, 0.0f, 0.0f}), 0.0f);
    EXPECT_EQ(grid->cursor, 0);
    EXPECT_EQ(grid->moveDirection, (Vector{0.0f, 0.0f, 1.0f}));
}

TEST_F(PathFollowing, DisabledPathfindingPlansAndFollowsNothing)
{
    GridCellMap& map = load(field(6, 1));
    auto grid = straightRoute(map, 5);
    // Switched off only now, since findPath refuses to work while it is set and there would be no
    // route to test with.
    pathfindConfig().disabled = true;
    const int32_t cursor = grid->cursor;
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(grid->steer({3.0f, 0.0f, 0.5f}), 0.0f);
    EXPECT_EQ(grid->cursor, cursor);
    EXPECT_EQ(grid->findStartCell({0.5f, 0.0f, 0.5f}), 0u);
    EXPECT_EQ(grid->findGoalCell({0.5f, 0.0f, 0.5f}, {2.5f, 0.0f, 0.5f}), 0u);
    EXPECT_FALSE(grid->findPath(cellAt(map, 0, 0), cellAt(map, 0, 2), 30.0f));
    EXPECT_FALSE(grid->placeEnd({}));
    EXPECT_FALSE(grid->checkObstacles());
    // A copy, to show that setEnd leaves the frame as it was.
    const Matrix43 before = grid->endFrame;
    grid->setEnd(Matrix43::identity());
    EXPECT_EQ(grid->endFrame, before);
}

} // namespace
