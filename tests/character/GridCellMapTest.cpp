/*
 * Tests the cell map in two ways: lookups and searches on small grids, and the file format itself,
 * with a byte-for-byte round trip and a table of damaged files. Lookup grids start as a GridSpec
 * or as raw records, are turned into file bytes by the writer and read back by the engine's own
 * reader, so each lookup test also depends on both of those working. A cell id combines a row
 * index with an index inside that row, not a column, and 0 means no cell; cellAt turns a column
 * into such an id.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "character/GridCellMap.h"
#include "character/Q7ModelGrid.h"
#include "core/DataStream.h"
#include "core/IntArray.h"
#include "tests/character/GridTestSupport.h"
#include "tests/support/GridFixtures.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/GridWriter.h"

namespace {

using gridtest::cellAt;
using gridtest::field;
using gridtest::flatRow;
using gridtest::loadGrid;
using packwriter::GridSpec;

// One cell at row 0, column 0 with the levels 0 and 3.
GridSpec twoLevels()
{
    GridSpec spec;
    spec.heightRange = 8.0f;
    // Both cells are in column 0 and differ only in height, so they share one place on the ground.
    // Their order in the row decides their ids: index 0 is the lower level, index 1 the upper.
    spec.rows.push_back({{0, 0.0f, false, 0}, {0, 3.0f, false, 0}});
    return spec;
}

// The expected values are those of cutting the fraction off and then taking one more away for
// negative input: -0.5 gives 0 - 1 = -1, and -1.0 gives -1 - 1 = -2. A plain floor would give -1
// for -1.0, so replacing the rounding with it moves positions on negative borders into another
// column.
TEST(GridCells, ColumnsOfNegativeCoordinatesCountFromMinusOne)
{
    GridSpec spec;
    spec.rows.push_back(flatRow({-2, -1, 0}));
    auto data = loadGrid(spec);
    const GridCellMap& map = *data->cellMap();
    EXPECT_EQ(map.coordinateCell(-1.0f), -2);
    EXPECT_EQ(map.coordinateCell(-0.5f), -1);
    EXPECT_EQ(map.coordinateCell(0.0f), 0);
    EXPECT_EQ(map.coordinateCell(1.5f), 1);
    // x = -cellSize lies on the border and counts into column -2.
    EXPECT_EQ(map.findCell({-1.0f, 0.0f, 0.5f}, true, 0.0f), cellAt(map, 0, -2));
    EXPECT_EQ(map.findCell({-0.25f, 0.0f, 0.5f}, true, 0.0f), cellAt(map, 0, -1));
}

// A level counts as below the feet when its height is less than y + 0.5, and the highest such
// level is chosen before the tolerance is looked at. A positive tolerance then rejects that level
// if it is farther than this from y + 0.5; it does not fall back to another one. Zero or a
// negative tolerance turns the distance check off, which is why y = 2.4 with tolerance 0 still
// gives the lower level 2.9 units down.
TEST(GridCells, FindCellTakesTheHighestLevelBelowTheFeet)
{
    auto data = loadGrid(twoLevels());
    const GridCellMap& map = *data->cellMap();
    const GridCellId lower = makeGridCellId(0, 0);
    const GridCellId upper = makeGridCellId(0, 1);
    struct Case {
        float y;
        float tolerance;
        GridCellId expected;
    };
    const Case cases[] = {
        {2.9f, 0.0f, upper},  // 3 < 3.4
        {2.4f, 0.0f, lower},  // 3 is not below 2.9
        {2.4f, 0.5f, 0},      // |0 - 2.9| > 0.5
        {2.9f, 0.5f, upper},  // |3 - 3.4| <= 0.5
        {-0.6f, 0.0f, 0},     // below both
        {-0.4f, -1.0f, lower},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map.findCell({0.5f, c.y, 0.5f}, true, c.tolerance), c.expected) << c.y << " " << c.tolerance;
}

// The second argument of findCell asks for free cells only. With true the blocked cell in column 1
// gives 0, with false its id comes back, so a caller can still learn what lies under a position.
TEST(GridCells, FindCellSkipsBlockedCellsOnlyWhenAskedForFreeOnes)
{
    GridSpec spec = field(2, 1);
    spec.rows[0][1].blocked = true;
    auto data = loadGrid(spec);
    const GridCellMap& map = *data->cellMap();
    EXPECT_EQ(map.findCell({1.5f, 0.0f, 0.5f}, true, 0.0f), 0u);
    EXPECT_EQ(map.findCell({1.5f, 0.0f, 0.5f}, false, 0.0f), makeGridCellId(0, 1));
    // Outside the rows and the columns.
    EXPECT_EQ(map.findCell({0.5f, 0.0f, 1.5f}, false, 0.0f), 0u);
    // z = -0.5 falls into row -1, before the first row, and must not be turned into a huge row
    // index.
    EXPECT_EQ(map.findCell({0.5f, 0.0f, -0.5f}, false, 0.0f), 0u);
    // Column 2 lies just past the two cells of the row, whose columns are 0 and 1.
    EXPECT_EQ(map.findCell({2.5f, 0.0f, 0.5f}, false, 0.0f), 0u);
}

// The id uses the row index, while the position uses firstRow plus that index. Here row index 0 is
// row -3, so z = (-3 + 0.5) * 2 = -5, and column 0 gives x = (0 + 0.5) * 2 = 1. The second cell of
// the row supplies the height 3.
TEST(GridCells, CellPositionIsTheCentreAtTheCellsHeight)
{
    GridSpec spec = twoLevels();
    spec.firstRow = -3;
    spec.cellSize = 2.0f;
    auto data = loadGrid(spec);
    const GridCellMap& map = *data->cellMap();
    Vector at{7.0f, 7.0f, 7.0f};
    ASSERT_TRUE(map.cellPosition(makeGridCellId(0, 1), at));
    EXPECT_FLOAT_EQ(at.x, 1.0f);
    EXPECT_FLOAT_EQ(at.z, -5.0f);
    EXPECT_NEAR(at.y, 3.0f, 1e-3f);
    // Three ways for an id to be invalid: the zero id, a row index past the only row, and a cell
    // index past the two cells of row 0. The output must keep its old value on failure, hence the
    // sevens put in beforehand.
    for (GridCellId invalid : {0u, makeGridCellId(1, 0), makeGridCellId(0, 2)}) {
        Vector untouched{7.0f, 7.0f, 7.0f};
        EXPECT_FALSE(map.cellPosition(invalid, untouched));
        EXPECT_EQ(untouched, (Vector{7.0f, 7.0f, 7.0f}));
    }
}

// The empty second argument is a zero direction, so only the distance counts. The single cell has
// index 0 in its row whatever its column, which is why the expected id is the same for each
// distance.
TEST(GridCells, NearestCellSearchStopsAtTheBound)
{
    // The position's column 0 is empty; the only cell is `distance` columns away.
    for (int distance : {1, 2, 3}) {
        GridSpec spec;
        spec.rows.push_back(flatRow({distance}));
        auto data = loadGrid(spec);
        const GridCellMap& map = *data->cellMap();
        const Vector at{0.5f, 0.0f, 0.5f};
        // A bound of 3 visits rings 0, 1 and 2 only.
        EXPECT_EQ(map.findNearestCell(at, {}, 3.0f), distance < 3 ? makeGridCellId(0, 0) : 0u) << distance;
        EXPECT_EQ(map.findNearestCell(at, {}, 4.0f), makeGridCellId(0, 0)) << distance;
        // A negative bound means no bound at all.
        EXPECT_EQ(map.findNearestCell(at, {}, -1.0f), makeGridCellId(0, 0)) << distance;
    }
}

// Blocked cells do not count as results, so a full field without a free cell has to give 0. The
// search must notice by itself that no cells are left: with a bound of -1 or 1e30 the distance
// would not end it in any useful time.
TEST(GridCells, NearestCellWithoutBoundEndsWhenNothingIsLeft)
{
    GridSpec spec = field(3, 3);
    for (auto& row : spec.rows)
        for (auto& cell : row)
            cell.blocked = true;
    auto data = loadGrid(spec);
    // The start lies far outside the field, so the first rings hold no cells at all and the search
    // may not take that for the end of the grid.
    EXPECT_EQ(data->cellMap()->findNearestCell({-50.0f, 0.0f, 70.0f}, {}, -1.0f), 0u);
    EXPECT_EQ(data->cellMap()->findNearestCell({1.5f, 0.0f, 1.5f}, {}, 1e30f), 0u);
}

TEST(GridCells, NearestCellSearchOverFarColumnsKeepsTheWalkOrder)
{
    // A cell size far too small for the bound to end the walk, with columns 30,000 apart:
    // both cells lie on the same ring and cost the same, and the walk meets the right one
    // last, so it wins, at once and not after billions of empty columns.
    GridSpec spec;
    spec.cellSize = 1e-30f;
    spec.rows.push_back(flatRow({-30000, 30000}));
    auto data = loadGrid(spec);
    const GridCellMap& map = *data->cellMap();
    EXPECT_EQ(map.findNearestCell({0.0f, 0.0f, 0.0f}, {}, 10.0f), cellAt(map, 0, 30000));

    // On a plain map, a start far from the cells reaches the nearest one past many rings.
    GridSpec plain = field(3, 3);
    // Held in its own variable, as the map of the first grid is still in scope and both come from
    // different Q7GridData objects.
    auto loaded = loadGrid(plain);
    const GridCellMap& field3 = *loaded->cellMap();
    struct Case {
        Vector at;
        int row, column;
    };
    // Each start is at least 148 columns or rows away. Expected is the cell closest to it on the
    // field's edge: from x = 200.5, z = 1.5 that is row 1, column 2, and from a diagonal start the
    // corner.
    const Case cases[] = {
        {{200.5f, 0.0f, 1.5f}, 1, 2},
        {{-200.5f, 0.0f, 0.5f}, 0, 0},
        {{1.5f, 0.0f, 300.5f}, 2, 1},
        {{150.5f, 0.0f, 150.5f}, 2, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(field3.findNearestCell(c.at, {}, -1.0f), cellAt(field3, c.row, c.column)) << c.at.x << "," << c.at.z;
}

// The cells in columns 4 and 7 have their centres 1 and 2 units from x = 5.5. Without a direction
// the nearer one wins; looking along +x, column 4 is behind and column 7 wins despite its greater
// distance. Being behind costs something but does not exclude a cell.
TEST(GridCells, NearestCellPrefersCellsAheadAndNotAbove)
{
    GridSpec spec;
    spec.heightRange = 8.0f;
    spec.rows.push_back(flatRow({4, 7}));
    auto data = loadGrid(spec);
    const GridCellMap& map = *data->cellMap();
    const Vector at{5.5f, 0.0f, 0.5f};
    EXPECT_EQ(map.findNearestCell(at, {}, 10.0f), makeGridCellId(0, 0));
    EXPECT_EQ(map.findNearestCell(at, {1.0f, 0.0f, 0.0f}, 10.0f), makeGridCellId(0, 1));
    EXPECT_EQ(map.findNearestCell(at, {-1.0f, 0.0f, 0.0f}, 10.0f), makeGridCellId(0, 0));

    // Only a cell behind: it is still taken.
    GridSpec behind;
    behind.rows.push_back(flatRow({4}));
    auto single = loadGrid(behind);
    EXPECT_EQ(single->cellMap()->findNearestCell(at, {1.0f, 0.0f, 0.0f}, 10.0f), makeGridCellId(0, 0));

    // A cell more than a quarter unit above loses to a farther one at the feet.
    GridSpec raised;
    raised.heightRange = 8.0f;
    // Column 5 is the start's own column, so distance alone would choose it. Its height of 1 over
    // feet at 0 makes the cell two columns away the better one.
    raised.rows.push_back({{5, 1.0f, false, 0}, {7, 0.0f, false, 0}});
    auto step = loadGrid(raised);
    EXPECT_EQ(step->cellMap()->findNearestCell(at, {}, 10.0f), makeGridCellId(0, 1));
}

// A neighbour is returned only if the link exists and the cell it leads to is free; otherwise the
// result is 0. Asking for the neighbour of id 0 also gives 0, so calls can be chained without a
// check in between.
TEST(GridCells, NeighboursFollowLinksToFreeCells)
{
    GridSpec spec = field(3, 3);
    auto data = loadGrid(spec);
    GridCellMap& map = *data->cellMap();
    const GridCellId centre = cellAt(map, 1, 1);
    EXPECT_EQ(map.prevRowNeighbour(centre), cellAt(map, 0, 1));
    EXPECT_EQ(map.nextRowNeighbour(centre), cellAt(map, 2, 1));
    EXPECT_EQ(map.leftNeighbour(centre), cellAt(map, 1, 0));
    EXPECT_EQ(map.rightNeighbour(centre), cellAt(map, 1, 2));
    EXPECT_EQ(map.leftNeighbour(cellAt(map, 1, 0)), 0u);
    EXPECT_EQ(map.prevRowNeighbour(cellAt(map, 0, 1)), 0u);
    EXPECT_EQ(map.nextRowNeighbour(0), 0u);

    IntArray blocked;
    // The list also holds the zero id and a cell in row 9 of a 3-row map. setBlocked has to pass
    // over both and still handle the valid ones.
    blocked.items = {static_cast<int32_t>(cellAt(map, 1, 2)), static_cast<int32_t>(cellAt(map, 0, 1)), 0,
                     static_cast<int32_t>(makeGridCellId(9, 0))};
    map.setBlocked(blocked, true);
    EXPECT_EQ(map.rightNeighbour(centre), 0u);
    EXPECT_EQ(map.prevRowNeighbour(centre), 0u);
    EXPECT_EQ(map.leftNeighbour(centre), cellAt(map, 1, 0));
    EXPECT_TRUE(map.cell(cellAt(map, 1, 2))->blocked());
    // Blocking leaves the links in place, so freeing the cells is enough to bring both neighbours
    // back.
    map.setBlocked(blocked, false);
    EXPECT_EQ(map.rightNeighbour(centre), cellAt(map, 1, 2));
    EXPECT_EQ(map.prevRowNeighbour(centre), cellAt(map, 0, 1));
}

// Written as raw records, since links that point nowhere are what is needed here. Row 0 has two
// cells and row 1 has one, so a link to index 7 in row 1 or to index 5 in row 0 has no target and
// must read as no neighbour, not as memory past the row. The second cell's link to index 0 of row
// 1 is valid and shows that the check does not drop good links.
TEST(GridCells, LinksLeadingOutOfTheirRowCountAsAbsent)
{
    packwriter::GridRecords records;
    records.rows.resize(2);
    records.rows[0] = {{0, 0, -1, 7, 0x0F, 0}, {1, 0, -1, 0, 0xF0, 0}};
    records.rows[1] = {{0, 0, 5, -1, 0x01, 0}};
    auto data = gridtest::loadGridData(packwriter::gridFile(records));
    GridCellMap& map = *data->cellMap();
    EXPECT_EQ(map.nextRowNeighbour(makeGridCellId(0, 0)), 0u);
    EXPECT_EQ(map.rightNeighbour(makeGridCellId(0, 0)), 0u);
    EXPECT_EQ(map.leftNeighbour(makeGridCellId(0, 1)), 0u);
    EXPECT_EQ(map.prevRowNeighbour(makeGridCellId(1, 0)), 0u);
    EXPECT_EQ(map.rightNeighbour(makeGridCellId(1, 0)), 0u);
    EXPECT_EQ(map.nextRowNeighbour(makeGridCellId(0, 1)), makeGridCellId(1, 0));
    IntArray route;
    // The start has no usable link, so the goal is out of reach. The search must end all the same,
    // and it returns 1.
    EXPECT_EQ(map.findPath(makeGridCellId(0, 0), makeGridCellId(1, 0), route, 10.0f), 1);
}

// The spec sets fields that lookups don't need, such as reserved, spare and the model field,
// because a reader that dropped them would still pass the other tests but would change the file on
// writing.
TEST(GridFile, ReadsWhatTheWriterWroteAndWritesItBackUnchanged)
{
    GridSpec spec = testsupport::bridgeGrid(48);
    spec.firstRow = -7;
    spec.reserved = {11, -12, 13};
    spec.rows[3][5].blocked = true;
    spec.rows[4][6].spare = 0xA5;
    packwriter::GridRecords records = packwriter::gridRecords(spec);
    const packwriter::Bytes file = packwriter::gridFile(records, 0x1234);
    auto data = gridtest::loadGridData(file);
    GridCellMap& map = *data->cellMap();
    EXPECT_EQ(map.firstRow, -7);
    EXPECT_EQ(map.rows.size(), 48u);
    EXPECT_EQ(map.reserved, (std::array<int16_t, 3>{11, -12, 13}));
    EXPECT_EQ(map.costLimit, GridCellMap::InitialCostLimit);
    EXPECT_EQ(data->model->modelField, 0x1234u);

    MemoryStream written;
    ASSERT_EQ(data->model->writeToStream(written), static_cast<int>(file.size()));
    ASSERT_EQ(written.size(), static_cast<int>(file.size()));
    EXPECT_EQ(std::memcmp(written.data(), file.data(), file.size()), 0);

    // Reading the body again resets the cost bound a search changed.
    IntArray route;
    // A distance of 5 leaves a cost limit of 50 in the map itself. This state outlives the search,
    // so read has to put it back to InitialCostLimit.
    map.findPath(makeGridCellId(0, 0), makeGridCellId(40, 30), route, 5.0f);
    EXPECT_EQ(map.costLimit, 50);
    const packwriter::Bytes body = packwriter::gridBody(records);
    MemoryStream bodyStream(const_cast<uint8_t*>(body.data()), static_cast<int>(body.size()));
    // The body is read into the map that is already filled, and the byte count must match exactly.
    EXPECT_EQ(map.read(bodyStream), static_cast<int>(body.size()));
    EXPECT_EQ(map.costLimit, GridCellMap::InitialCostLimit);
}

// The file of a 2-row grid with a few cells, changed by `damage`.
packwriter::Bytes damagedFile(void (*damage)(packwriter::Bytes&))
{
    packwriter::Bytes file = packwriter::gridFile(field(2, 2));
    damage(file);
    return file;
}

void putU32(packwriter::Bytes& file, std::size_t offset, uint32_t value)
{
    // Copied bytewise because the offsets used need not be aligned: RowCountAt is 74, which is no
    // multiple of 4. The offset plus the value's size must lie within the file, as nothing checks
    // it here.
    std::memcpy(file.data() + offset, &value, sizeof value);
}

void putI16(packwriter::Bytes& file, std::size_t offset, int16_t value)
{
    std::memcpy(file.data() + offset, &value, sizeof value);
}

void putFloat(packwriter::Bytes& file, std::size_t offset, float value)
{
    std::memcpy(file.data() + offset, &value, sizeof value);
}

// The offsets repeat the layout the writer produces: cell size at 70, row count at 74, the first
// row's cell count at 78 and its first cell at 82. A change to the file format has to be followed
// here, or the damage hits other fields.
constexpr std::size_t BodyStart = 60;
constexpr std::size_t CellSizeAt = BodyStart + 10;
constexpr std::size_t RowCountAt = BodyStart + 14;
constexpr std::size_t FirstCellCountAt = BodyStart + 18;

// Each case changes one thing in a valid 2 by 2 file, so a refusal can be traced to that change.
// The out-of-order case writes column 5 into the first cell, whose successor is in column 1. The
// header is cut at byte 72, in the middle of the cell size, and the model data at 30, before the
// body starts.
TEST(GridFile, DamagedFilesAreRefused)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough, since lambdas without captures convert to it.
        void (*damage)(packwriter::Bytes&);
    };
    const Case cases[] = {
        {"magic", [](packwriter::Bytes& f) { f[0] ^= 1; }},
        {"kind", [](packwriter::Bytes& f) { putU32(f, 4, 3); }},
        {"zero cell size", [](packwriter::Bytes& f) { putFloat(f, CellSizeAt, 0.0f); }},
        {"negative cell size", [](packwriter::Bytes& f) { putFloat(f, CellSizeAt, -1.0f); }},
        {"nan cell size", [](packwriter::Bytes& f) { putFloat(f, CellSizeAt, std::numeric_limits<float>::quiet_NaN()); }},
        {"infinite cell size", [](packwriter::Bytes& f) { putFloat(f, CellSizeAt, std::numeric_limits<float>::infinity()); }},
        {"too many rows", [](packwriter::Bytes& f) { putU32(f, RowCountAt, 65536); }},
        {"rows past the end", [](packwriter::Bytes& f) { putU32(f, RowCountAt, 40); }},
        {"too many cells", [](packwriter::Bytes& f) { putU32(f, FirstCellCountAt, 65536); }},
        {"cells past the end", [](packwriter::Bytes& f) { putU32(f, FirstCellCountAt, 7); }},
        {"columns out of order", [](packwriter::Bytes& f) { putI16(f, FirstCellCountAt + 4, 5); }},
        {"reserved cut", [](packwriter::Bytes& f) { f.resize(f.size() - 2); }},
        {"header cut", [](packwriter::Bytes& f) { f.resize(BodyStart + 12); }},
        {"model data cut", [](packwriter::Bytes& f) { f.resize(30); }},
    };
    for (const Case& c : cases) {
        const packwriter::Bytes file = damagedFile(c.damage);
        MemoryStream stream(const_cast<uint8_t*>(file.data()), static_cast<int>(file.size()));
        // Starts at 0, which is not an error, so the reader has to set a negative status itself as
        // well as return null.
        int status = 0;
        auto data = Q7GridData::createFromHeader(stream, "grid_bad", status);
        EXPECT_LT(status, 0) << c.what;
        EXPECT_EQ(data, nullptr) << c.what;
    }
}

} // namespace
