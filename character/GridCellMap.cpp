/*
 * Loads and stores a layered navigation grid as raw cell records and answers where a world
 * position lies in it and which cells connect. World coordinates become absolute row and column
 * numbers, firstRow is subtracted to index the rows, and results travel as ids that cell() checks
 * and decodes. Position queries bisect a row through column(), which is why reading refuses a row
 * whose columns are out of order. Neighbour steps all end in freeCellAt(), so a blocked or absent
 * target looks like no link. Blocking only flips a bit in the stored height, leaving the heights
 * and links as they were.
 */
#include "character/GridCellMap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>
#include <vector>

#include "character/PathSearch.h"
#include "core/DataStream.h"
#include "core/IntArray.h"
#include "core/StreamIO.h"

namespace {

constexpr float CellSideCost = 1e10f;  // a candidate above the position or behind the direction
// Equals the largest level the mask lets through, so level 0 is heightBase and level 32767 is
// heightBase + heightRange.
constexpr float LevelRange = 32767.0f;
constexpr int CellRecordSize = static_cast<int>(sizeof(GridCell));

// Signed 64-bit, so that a count multiplied by a record size can be compared with it without
// overflowing.
int64_t cellMapBytesLeft(const DataStream& stream)
{
    return static_cast<int64_t>(stream.size()) - stream.tell();
}

} // namespace

GridCellMap::GridCellMap() = default;
GridCellMap::~GridCellMap() = default;

int GridCellMap::read(DataStream& stream)
{
    // The old rows go before anything is read, so a read that fails leaves only the rows completed
    // until then.
    rows.clear();
    search_.reset();
    uint32_t rowCount = 0;
    int total = streamio::readAll(stream, firstRow, heightBase, heightRange, cellSize, rowCount);
    if (total < 0)
        return total;
    // Each row needs at least its own 4-byte count, so 1000 rows need 4000 bytes still in the
    // stream. Testing this before reserve keeps a damaged count from causing a huge allocation.
    if (!std::isfinite(cellSize) || cellSize <= 0.0f || rowCount > MaxCount ||
        static_cast<int64_t>(rowCount) * 4 > cellMapBytesLeft(stream))
        return -1;
    rows.reserve(rowCount);
    for (uint32_t r = 0; r < rowCount; ++r) {
        uint32_t count = 0;
        if (!streamio::accumulate(total, streamio::read(stream, count)))
            return total;
        // The same guard for one row: 3 cells need 30 bytes left, or the row is refused before it
        // is allocated.
        if (count > MaxCount || static_cast<int64_t>(count) * CellRecordSize > cellMapBytesLeft(stream))
            return -1;
        GridRow row(count);
        const int bytes = static_cast<int>(count) * CellRecordSize;
        if (bytes > 0) {
            const int got = stream.read(row.data(), bytes);
            // A short read counts as a failure too, because the rest of the row would be zeroed
            // cells that look real.
            if (got != bytes)
                return got < 0 ? got : -1;
            total += got;
        }
        // Every lookup of a column bisects its row.
        if (!std::is_sorted(row.begin(), row.end(),
                            [](const GridCell& a, const GridCell& b) { return a.column < b.column; }))
            return -1;
        // Equal neighbouring columns pass the check above, since the levels of one column share
        // its number.
        rows.push_back(std::move(row));
    }
    if (!streamio::accumulate(total, streamio::read(stream, reserved)))
        return total;
    // The bound is not part of the stored body, so every successful read resets it and write
    // leaves it out.
    costLimit = InitialCostLimit;
    return total;
}

int GridCellMap::write(DataStream& stream) const
{
    // The order of fields must match read exactly; nothing in the stream names them.
    int total =
        streamio::writeAll(stream, firstRow, heightBase, heightRange, cellSize, static_cast<uint32_t>(rows.size()));
    if (total < 0)
        return total;
    for (const GridRow& row : rows) {
        if (!streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(row.size()))))
            return total;
        const int bytes = static_cast<int>(row.size()) * CellRecordSize;
        if (bytes > 0) {
            const int put = stream.write(row.data(), bytes);
            if (put != bytes)
                return put < 0 ? put : -1;
            total += put;
        }
    }
    // The result needs no test here, as total is returned either way.
    streamio::accumulate(total, streamio::write(stream, reserved));
    return total;
}

void GridCellMap::release()
{
    rows.clear();
    // clear alone would keep the capacity of the row array.
    rows.shrink_to_fit();
    search_.reset();
}

int32_t GridCellMap::cellCount() const
{
    int32_t count = 0;
    for (const GridRow& row : rows)
        count += static_cast<int32_t>(row.size());
    return count;
}

// Id 0 decodes to row -1 and position -1 and so fails the range tests like any other bad id. For
// example, 0x00030002 is row index 1, position 2. The pointer is good only until the rows change.
const GridCell* GridCellMap::cell(GridCellId id) const
{
    const int r = gridCellRow(id);
    const int p = gridCellPosition(id);
    if (r < 0 || r >= static_cast<int>(rows.size()))
        return nullptr;
    const GridRow& row = rows[static_cast<std::size_t>(r)];
    if (p < 0 || p >= static_cast<int>(row.size()))
        return nullptr;
    return &row[static_cast<std::size_t>(p)];
}

// The mask drops the blocked bit, so blocking a cell does not move it. With base 10 and range 20,
// level 16384 lies at about 20.
float GridCellMap::cellHeight(const GridCell& c) const
{
    return heightBase + heightRange * static_cast<float>(c.height & GridCell::LevelMask) / LevelRange;
}

bool GridCellMap::cellPosition(GridCellId id, Vector& out) const
{
    const GridCell* c = cell(id);
    if (!c)
        return false;
    // Columns are stored as absolute numbers while rows need firstRow added. With cell size 0.5,
    // column 3 has its centre at x = 1.75; row index 4 with firstRow -10 is row -6, centred at z =
    // -2.75.
    out.x = (static_cast<float>(c->column) + 0.5f) * cellSize;
    out.z = (static_cast<float>(firstRow + gridCellRow(id)) + 0.5f) * cellSize;
    out.y = cellHeight(*c);
    return true;
}

int16_t GridCellMap::coordinateCell(float value) const
{
    // Beyond the reach of a 16-bit cell number the value only has to stay defined.
    const float scaled = std::trunc(value * (1.0f / cellSize));
    int32_t number = 0;
    if (std::isfinite(scaled))
        number = static_cast<int32_t>(std::clamp(scaled, -1e9f, 1e9f));
    // Truncation goes toward zero, so without this step the cells on both sides of zero would
    // share number 0. With cell size 0.5, 0.3 gives 0 and -0.3 gives -1.
    if (value < 0.0f)
        --number;
    return static_cast<int16_t>(number);
}

// Blocked levels are included, so callers filter them. The row index must already be in range.
// When the column is absent the span is empty; otherwise firstPosition plus an index into the span
// is the position an id needs.
std::span<const GridCell> GridCellMap::column(int rowIndex, int16_t columnNumber, int& firstPosition) const
{
    const GridRow& row = rows[static_cast<std::size_t>(rowIndex)];
    auto first = std::lower_bound(row.begin(), row.end(), columnNumber,
                                  [](const GridCell& c, int16_t wanted) { return c.column < wanted; });
    auto last = first;
    while (last != row.end() && last->column == columnNumber)
        ++last;
    firstPosition = static_cast<int>(first - row.begin());
    return {first, last};
}

GridCellId GridCellMap::findCell(const Vector& position, bool onlyFree, float tolerance) const
{
    const int rowIndex = coordinateCell(position.z) - firstRow;
    if (rowIndex < 0 || rowIndex >= static_cast<int>(rows.size()))
        return 0;
    int firstPosition = 0;
    const std::span<const GridCell> levels = column(rowIndex, coordinateCell(position.x), firstPosition);
    // The half unit lets a position slightly below a surface still find it. At y = 2 the reference
    // is 2.5, so a level at 2.3 is accepted and one at 5 is not.
    const float reference = position.y + 0.5f;
    // Walks from the last stored level back and takes the first that passes, so the stored order
    // decides between several levels below the reference.
    for (int i = static_cast<int>(levels.size()) - 1; i >= 0; --i) {
        const GridCell& c = levels[static_cast<std::size_t>(i)];
        if (onlyFree && c.blocked())
            continue;
        const float h = cellHeight(c);
        if (h < reference && (tolerance <= 0.0f || std::fabs(h - reference) <= tolerance))
            return makeGridCellId(rowIndex, firstPosition + i);
    }
    return 0;
}

// Walks diamond-shaped rings of columns outward from the position, giving every free level a cost
// and keeping the cheapest. If the rings become too many for the size of the map, the remaining
// columns are gathered and sorted into the same visiting order instead.
GridCellId GridCellMap::findNearestCell(const Vector& position, const Vector& direction, float maxDistance) const
{
    if (rows.empty())
        return 0;
    const int a = coordinateCell(position.z);
    const int b = coordinateCell(position.x);
    // Rings farther than this lie wholly outside the rows and columns of the map, so
    // the walk ends there even without a bound.
    int minColumn = std::numeric_limits<int>::max();
    int maxColumn = std::numeric_limits<int>::min();
    std::size_t cells = 0;
    for (const GridRow& row : rows) {
        cells += row.size();
        if (!row.empty()) {
            minColumn = std::min<int>(minColumn, row.front().column);
            maxColumn = std::max<int>(maxColumn, row.back().column);
        }
    }
    // Holds only when every row is empty, as the limits then keep their starting values.
    if (minColumn > maxColumn)
        return 0;
    const int lastRow = firstRow + static_cast<int>(rows.size()) - 1;
    // The row and column distances to the farthest corner, added up as rings count them. From row
    // 5, column 2 in a map of rows 0 to 9 and columns 0 to 3 this is 5 + 2 = 7.
    const int reach = std::max(std::abs(a - firstRow), std::abs(a - lastRow)) +
                      std::max(std::abs(b - minColumn), std::abs(b - maxColumn));
    const bool aimed = !(direction == Vector{});

    float best = -1.0f;
    GridCellId result = 0;
    auto consider = [&](int rowNumber, int columnNumber) {
        const int rowIndex = rowNumber - firstRow;
        // The column limits are tested before the cast below, which would otherwise wrap a far
        // column onto a real one.
        if (rowIndex < 0 || rowIndex >= static_cast<int>(rows.size()) || columnNumber < INT16_MIN ||
            columnNumber > INT16_MAX)
            return;
        int firstPosition = 0;
        const auto levels = column(rowIndex, static_cast<int16_t>(columnNumber), firstPosition);
        for (std::size_t i = 0; i < levels.size(); ++i) {
            if (levels[i].blocked())
                continue;
            const GridCellId id = makeGridCellId(rowIndex, firstPosition + static_cast<int>(i));
            Vector centre;
            cellPosition(id, centre);
            const Vector offset{centre.x + cellSize * 0.5f - position.x, centre.y - position.y,
                                centre.z + cellSize * 0.5f - position.z};
            const bool penalised = offset.y > 0.25f || (aimed && dot(direction, offset) < 0.0f);
            const float cost = penalised ? CellSideCost : offset.length();
            // On equal cost the later visit wins, so the visiting order is part of the result.
            // Penalised cells all cost the same and are replaced by any unpenalised one of lower
            // cost.
            if (best < 0.0f || cost <= best) {
                best = cost;
                result = id;
            }
        }
    };
    // Compares ring number times cell size, not the straight distance to a cell. With cell size
    // 0.5 and a best cost of 1.2, ring 2 is still walked and ring 3 stops. A maxDistance of 0
    // stops before the first cell.
    auto stops = [&](int d) {
        const float ring = static_cast<float>(d) * cellSize;
        return (best >= 0.0f && ring >= best) || (maxDistance >= 0.0f && ring >= maxDistance);
    };
    // Rings are walked while they cost no more than the map's cells; past that (a tiny
    // cell size in a damaged or odd file makes the bound useless and the rings many), the
    // columns the map holds are visited in the walk's own order instead, with the same
    // stops, so the answer is the same and the cost stays near the cell count.
    const std::size_t budget = 4 * cells + 64;
    std::size_t spent = 0;
    int d = 0;
    for (; d <= reach && spent <= budget; ++d) {
        if (stops(d))
            return result;
        if (d == 0) {
            consider(a, b);
            continue;
        }
        // Each pass visits one cell on each of the four sides, giving 4 × d cells without repeats.
        // Ring 1 goes to column b - 1, row a - 1, column b + 1, then row a + 1.
        for (int h = 0; h < d; ++h) {
            consider(a - h, b - d + h);
            consider(a - d + h, b + h);
            consider(a + h, b + d - h);
            consider(a + d - h, b - h);
        }
        spent += 4 * static_cast<std::size_t>(d);
    }
    if (d > reach)
        return result;

    // A column's place in the walk: its ring, then the step within the ring, then
    // which of the ring's four sides visits it at that step.
    struct Place {
        int ring, step, side, rowNumber, columnNumber;
        bool operator<(const Place& o) const
        {
            return std::tie(ring, step, side) < std::tie(o.ring, o.step, o.side);
        }
    };
    std::vector<Place> places;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int rowNumber = firstRow + static_cast<int>(r);
        const int dr = rowNumber - a;
        std::vector<int16_t> columns;
        columns.reserve(rows[r].size());
        for (const GridCell& c : rows[r])
            columns.push_back(c.column);
        std::sort(columns.begin(), columns.end());
        // consider handles all levels of a column at once, so each column is wanted only once.
        columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
        for (const int16_t columnNumber : columns) {
            const int dc = columnNumber - b;
            const int ring = std::abs(dr) + std::abs(dc);
            if (ring < d)
                continue;
            // Inverts the four consider calls of the ring walk. A column at dr = -1, dc = 2 is
            // ring 3, step 2, side 1, which is where the walk reaches it with h = 2. Changing the
            // order of one must change the other.
            if (dr <= 0 && dc < 0)
                places.push_back({ring, -dr, 0, rowNumber, columnNumber});
            else if (dr < 0)
                places.push_back({ring, dc, 1, rowNumber, columnNumber});
            else if (dc > 0)
                places.push_back({ring, dr, 2, rowNumber, columnNumber});
            else
                places.push_back({ring, -dc, 3, rowNumber, columnNumber});
        }
    }
    std::sort(places.begin(), places.end());
    int lastRing = -1;
    for (const Place& place : places) {
        // Stops only grow with the ring for a usable cell size, so checking at the
        // rings that hold columns is enough.
        if (place.ring != lastRing) {
            if (stops(place.ring))
                break;
            lastRing = place.ring;
        }
        consider(place.rowNumber, place.columnNumber);
    }
    return result;
}

GridCellId GridCellMap::freeCellAt(int rowIndex, int position) const
{
    // Links and side steps are not checked when the map is read, so their targets are checked here
    // on each use.
    if (rowIndex < 0 || rowIndex >= static_cast<int>(rows.size()))
        return 0;
    const GridRow& row = rows[static_cast<std::size_t>(rowIndex)];
    if (position < 0 || position >= static_cast<int>(row.size()) || row[static_cast<std::size_t>(position)].blocked())
        return 0;
    return makeGridCellId(rowIndex, position);
}

GridCellId GridCellMap::rowNeighbour(GridCellId id, int step) const
{
    const GridCell* c = cell(id);
    if (!c)
        return 0;
    // step must be -1 or 1: its sign picks the link and its value is added to the row index.
    const int link = step < 0 ? c->prevLink : c->nextLink;
    return link < 0 ? 0 : freeCellAt(gridCellRow(id) + step, link);
}

GridCellId GridCellMap::prevRowNeighbour(GridCellId id) const
{
    return rowNeighbour(id, -1);
}

GridCellId GridCellMap::nextRowNeighbour(GridCellId id) const
{
    return rowNeighbour(id, 1);
}

GridCellId GridCellMap::leftNeighbour(GridCellId id) const
{
    const GridCell* c = cell(id);
    // The step is counted in entries, not columns, because levels of either column may lie
    // between. From position 7, a left step of 2 leads to position 5.
    return c && c->leftStep() != 0 ? freeCellAt(gridCellRow(id), gridCellPosition(id) - c->leftStep()) : 0;
}

GridCellId GridCellMap::rightNeighbour(GridCellId id) const
{
    const GridCell* c = cell(id);
    return c && c->rightStep() != 0 ? freeCellAt(gridCellRow(id), gridCellPosition(id) + c->rightStep()) : 0;
}

// Blocking is not counted: one clearing call frees a cell however often it was blocked, and
// repeated ids do no harm.
void GridCellMap::setBlocked(const IntArray& cells, bool blocked)
{
    for (int32_t item : cells.items) {
        const auto id = static_cast<GridCellId>(item);
        if (!cell(id))
            continue;
        GridCell* target = &rows[static_cast<std::size_t>(gridCellRow(id))][static_cast<std::size_t>(gridCellPosition(id))];
        if (blocked)
            target->height |= GridCell::BlockedBit;
        else
            target->height &= static_cast<uint16_t>(~GridCell::BlockedBit);
    }
}
