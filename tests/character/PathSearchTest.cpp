#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "character/GridCellMap.h"
#include "character/PathSearch.h"
#include "core/IntArray.h"
#include "tests/character/GridTestSupport.h"
#include "tests/character/ReferencePathSearch.h"
#include "tests/support/GridFixtures.h"

namespace {

using gridtest::cellAt;
using gridtest::field;
using gridtest::loadGrid;

std::vector<GridCellId> route(const IntArray& cells)
{
    return {cells.items.begin(), cells.items.end()};
}

// Runs the engine's and the reference search and expects the same nodes, in the
// same order with the same costs and parents, and the same route.
void expectSameAsReference(GridCellMap& map, GridCellId start, GridCellId goal, float maxDistance,
                           gridtest::ReferenceResult* result = nullptr)
{
    IntArray cells;
    const int32_t length = map.findPath(start, goal, cells, maxDistance);
    const gridtest::ReferenceResult reference = gridtest::referenceFindPath(map, start, goal, maxDistance);
    const std::string where = std::to_string(start) + " -> " + std::to_string(goal) + " within " +
                              std::to_string(maxDistance);
    ASSERT_EQ(route(cells), reference.route) << where;
    EXPECT_EQ(length, static_cast<int32_t>(reference.route.size())) << where;
    const auto nodes = map.searchNodes();
    ASSERT_EQ(nodes.size(), reference.nodes.size()) << where;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto& mine = nodes[i];
        const auto& theirs = reference.nodes[i];
        ASSERT_EQ(mine.cell, theirs.cell) << where << " node " << i;
        ASSERT_EQ(mine.g, theirs.g) << where << " node " << i;
        ASSERT_EQ(mine.f, theirs.f) << where << " node " << i;
        ASSERT_EQ(mine.parent, theirs.parent) << where << " node " << i;
    }
    if (result)
        *result = reference;
}

TEST(PathSearch, StartAtTheGoalIsARouteOfOneCell)
{
    auto data = loadGrid(field(4, 4));
    GridCellMap& map = *data->cellMap();
    IntArray cells;
    const GridCellId start = cellAt(map, 2, 1);
    EXPECT_EQ(map.findPath(start, start, cells, 30.0f), 1);
    EXPECT_EQ(route(cells), std::vector<GridCellId>{start});
    EXPECT_EQ(map.searchNodes().size(), 1u);
}

TEST(PathSearch, DiagonalsNeedBothFlankingCellsFree)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> blocked;  // row, column
        std::size_t length;
    };
    const Case cases[] = {
        {"open", {}, 2},
        {"row side blocked", {{1, 0}}, 3},
        {"column side blocked", {{0, 1}}, 3},
    };
    for (const Case& c : cases) {
        auto spec = field(2, 2);
        for (auto [r, column] : c.blocked)
            spec.rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(column)].blocked = true;
        auto data = loadGrid(spec);
        GridCellMap& map = *data->cellMap();
        IntArray cells;
        map.findPath(cellAt(map, 0, 0), cellAt(map, 1, 1), cells, 30.0f);
        EXPECT_EQ(cells.items.size(), c.length) << c.what;
        EXPECT_EQ(cells.items.back(), static_cast<int32_t>(cellAt(map, 1, 1))) << c.what;
        for (const PathSearchNode& node : map.searchNodes()) {
            if (node.cell == cellAt(map, 1, 1)) {
                EXPECT_EQ(node.g, c.length == 2 ? 11 : 20) << c.what;
            }
        }
    }
}

TEST(PathSearch, AWalledInGoalEndsAtTheNearestReachableCellOfItsHeight)
{
    auto data = loadGrid(testsupport::walledGoalGrid(48));
    GridCellMap& map = *data->cellMap();
    const GridCellId goal = cellAt(map, 24, 24);
    const GridCellId start = cellAt(map, 2, 3);
    gridtest::ReferenceResult reference;
    expectSameAsReference(map, start, goal, -1.0f, &reference);
    ASSERT_GT(reference.route.size(), 1u);
    const GridCellId end = reference.route.back();
    EXPECT_NE(end, goal);
    // The end lies right outside the ring around the goal, on the side nearer to it
    // (the ring runs along rows and columns 20 and 27).
    const int rowsApart = std::abs(gridCellRow(end) - 24);
    const int columnsApart = std::abs(map.cell(end)->column - 24);
    EXPECT_EQ(std::max(rowsApart, columnsApart), 4);
    EXPECT_EQ(std::min(rowsApart, columnsApart), 0);
}

TEST(PathSearch, AGoalOnTheLevelAboveKeepsTheRouteOffTheGroundBelowIt)
{
    auto data = loadGrid(testsupport::bridgeGrid(64));
    GridCellMap& map = *data->cellMap();
    // Row 16 carries a bridge deck at height 3 over columns 16..47.
    const GridCellId deck = cellAt(map, 16, 30, 1);
    const GridCellId under = cellAt(map, 15, 30);
    ASSERT_NEAR(map.cellHeight(*map.cell(deck)), 3.0f, 1e-3f);
    IntArray cells;
    // The bound ends the search long before the ramps: the start is the best cell.
    map.findPath(under, deck, cells, 3.0f);
    EXPECT_EQ(route(cells), std::vector<GridCellId>{under});
    // Unbounded, the route climbs a ramp onto the deck.
    expectSameAsReference(map, under, deck, -1.0f);
    map.findPath(under, deck, cells, -1.0f);
    EXPECT_EQ(static_cast<GridCellId>(cells.items.back()), deck);
}

TEST(PathSearch, TheCostBoundFollowsTheMaximumDistance)
{
    auto data = loadGrid(field(64, 64));
    GridCellMap& map = *data->cellMap();
    IntArray cells;
    map.findPath(cellAt(map, 0, 0), cellAt(map, 60, 60), cells, 5.0f);
    EXPECT_EQ(map.costLimit, 50);
    EXPECT_FALSE(cells.empty());
    EXPECT_NE(static_cast<GridCellId>(cells.items.back()), cellAt(map, 60, 60));
    expectSameAsReference(map, cellAt(map, 0, 0), cellAt(map, 60, 60), 5.0f);

    // Less than one cell: no bound at all.
    map.findPath(cellAt(map, 0, 0), cellAt(map, 60, 60), cells, 0.5f);
    EXPECT_EQ(map.costLimit, 0);
    EXPECT_EQ(static_cast<GridCellId>(cells.items.back()), cellAt(map, 60, 60));

    // A huge distance is clamped instead of overflowing the bound.
    map.findPath(cellAt(map, 0, 0), cellAt(map, 3, 3), cells, 1e30f);
    EXPECT_GT(map.costLimit, 0);
    EXPECT_EQ(cells.items.size(), 4u);
}

TEST(PathSearch, TheOutputIsEmptiedEvenWhenNothingIsFound)
{
    auto data = loadGrid(field(3, 3));
    GridCellMap& map = *data->cellMap();
    IntArray cells;
    cells.items = {1, 2, 3};
    EXPECT_EQ(map.findPath(makeGridCellId(7, 0), cellAt(map, 1, 1), cells, 30.0f), 0);
    EXPECT_TRUE(cells.empty());
    EXPECT_EQ(cells.items.capacity(), 0u);
    EXPECT_EQ(map.findPath(cellAt(map, 0, 0), cellAt(map, 2, 2), cells, 30.0f), 3);
    EXPECT_EQ(cells.items.capacity(), cells.items.size());
}

TEST(PathSearch, EqualFGoesRightAfterTheFirstNodeOfItsF)
{
    auto data = loadGrid(field(8, 1));
    GridCellMap& map = *data->cellMap();
    PathSearchState state(map);
    state.begin();
    auto add = [&](int column, int32_t f) {
        const int32_t node = state.addNode(cellAt(map, 0, column), 0, f, -1);
        state.pushOpen(node);
        return node;
    };
    const int32_t five = add(0, 5);
    const int32_t sevenA = add(1, 7);
    const int32_t sevenB = add(2, 7);
    const int32_t sevenC = add(3, 7);  // between the two of f 7
    const int32_t six = add(4, 6);     // between 5 and the first 7
    std::vector<int32_t> order;
    for (int32_t n = state.popOpen(); n >= 0; n = state.popOpen())
        order.push_back(n);
    EXPECT_EQ(order, (std::vector<int32_t>{five, six, sevenA, sevenC, sevenB}));
}

// A field with about a third of its cells blocked, the blocked cells drawn by `seed`.
packwriter::GridSpec scatteredObstacles(int size, uint32_t seed)
{
    packwriter::GridSpec spec = field(size, size);
    std::mt19937 random(seed);
    for (auto& row : spec.rows)
        for (auto& cell : row)
            cell.blocked = random() % 3 == 0;
    return spec;
}

TEST(PathSearch, ExpandsTheSameNodesAsTheSortedListOnGeneratedGrids)
{
    struct Case {
        const char* what;
        packwriter::GridSpec spec;
        float maxDistance;
        int pairs;
    };
    const Case cases[] = {
        {"open field 256", testsupport::openFieldGrid(256), 30.0f, 30},
        {"open field 64 unbounded", testsupport::openFieldGrid(64), -1.0f, 20},
        {"maze 64", testsupport::mazeGrid(64, 7), -1.0f, 30},
        {"maze 256 bounded", testsupport::mazeGrid(256, 3), 50.0f, 20},
        {"bridges 64", testsupport::bridgeGrid(64), 1000.0f, 20},
        {"walled goal 64", testsupport::walledGoalGrid(64), 30.0f, 20},
        {"scattered obstacles 32", scatteredObstacles(32, 17), -1.0f, 60},
    };
    std::mt19937 random(99);
    int reopened = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto data = loadGrid(c.spec);
        GridCellMap& map = *data->cellMap();
        for (int i = 0; i < c.pairs; ++i) {
            gridtest::ReferenceResult reference;
            const GridCellId goal = testsupport::randomGridCell(map, random);
            const GridCellId start = testsupport::randomGridCell(map, random);
            expectSameAsReference(map, start, goal, c.maxDistance, &reference);
            reopened += reference.reopened;
            if (HasFatalFailure())
                return;
        }
    }
    // The greedy estimate reopens expanded cells around scattered obstacles; the
    // comparison covers it.
    EXPECT_GT(reopened, 0);
}

// Rows of two cells at the far ends of the column range, each linked to the far
// cell of the next row: the estimate swings by hundreds of thousands at every step,
// so the open list's f values lie far apart.
packwriter::GridRecords zigzagAcrossTheColumns(int rowCount)
{
    packwriter::GridRecords records;
    records.cellSize = 0.001f;  // a cost bound far beyond the routes
    for (int r = 0; r < rowCount; ++r) {
        auto& row = records.rows.emplace_back(2);
        row[0].column = -32000;
        row[1].column = 32000;
        if (r + 1 < rowCount)
            row[r % 2].nextLink = static_cast<int16_t>(1 - r % 2);
        if (r > 0)
            row[1 - (r - 1) % 2].prevLink = static_cast<int16_t>((r - 1) % 2);
    }
    return records;
}

TEST(PathSearch, LinksBetweenFarColumnsKeepTheOrderOfTheSortedList)
{
    constexpr int Rows = 40;
    auto data = gridtest::loadGridData(packwriter::gridFile(zigzagAcrossTheColumns(Rows)));
    GridCellMap& map = *data->cellMap();
    const GridCellId start = makeGridCellId(0, 0);
    const GridCellId goal = makeGridCellId(Rows - 1, (Rows - 1) % 2);
    gridtest::ReferenceResult reference;
    expectSameAsReference(map, start, goal, 20.0f, &reference);
    EXPECT_EQ(reference.route.size(), static_cast<std::size_t>(Rows));
    expectSameAsReference(map, goal, start, 20.0f);
    expectSameAsReference(map, start, makeGridCellId(Rows - 1, Rows % 2), 20.0f);
}

} // namespace
