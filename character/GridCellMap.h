#pragma once
// A scene's navigation grid: rows of walkable cells along z, each row sorted by
// column, several cells of one column being the levels of that column. Cells are
// referred to by GridCellId. The map answers the cell queries every navigation user
// shares and runs the path search between two cells.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/Vector.h"

class DataStream;
class IntArray;
struct PathSearchNode;
class PathSearchState;

// One cell, identical in memory and in the file (10 bytes).
struct GridCell {
    static constexpr uint16_t BlockedBit = 0x8000;
    static constexpr uint16_t LevelMask = 0x7FFF;

    int16_t column;     // covers x from column × cellSize to (column + 1) × cellSize
    uint16_t height;    // quantised height in bits 0-14, blocked in bit 15
    int16_t prevLink;   // index of the connected cell within the row before, -1 none
    int16_t nextLink;   // index within the row after, -1 none
    uint8_t sides;      // high nibble: entries back to the left neighbour; low: forward to the right one
    uint8_t spare;      // kept and written back, not interpreted

    bool blocked() const { return (height & BlockedBit) != 0; }
    int leftStep() const { return sides >> 4; }
    int rightStep() const { return sides & 0x0F; }
};

static_assert(sizeof(GridCell) == 10);

using GridRow = std::vector<GridCell>;

// Low 16 bits: row index + 1; high 16 bits: position within the row + 1; 0 no cell.
using GridCellId = uint32_t;

inline GridCellId makeGridCellId(int rowIndex, int position)
{
    return static_cast<uint32_t>(rowIndex + 1) | (static_cast<uint32_t>(position + 1) << 16);
}
inline int gridCellRow(GridCellId id) { return static_cast<int>(id & 0xFFFFu) - 1; }
inline int gridCellPosition(GridCellId id) { return static_cast<int>(id >> 16) - 1; }

class GridCellMap {
public:
    // The cost bound a freshly read map holds.
    static constexpr int32_t InitialCostLimit = 2000;
    // The most rows, and cells in a row, a cell id can address.
    static constexpr uint32_t MaxCount = 65535;

    GridCellMap();
    ~GridCellMap();
    GridCellMap(const GridCellMap&) = delete;
    GridCellMap& operator=(const GridCellMap&) = delete;

    // Replaces the rows with the stored body and sets the cost bound to 2000. Bytes
    // read or the first negative stream result; a header the rows cannot fit (cell
    // size not finite and positive, more than 65535 rows or cells in a row, counts
    // past the bytes left) is refused with -1.
    int read(DataStream& stream);
    int write(DataStream& stream) const;
    // Frees the rows and the search state.
    void release();

    // The cell of a valid id, else null.
    const GridCell* cell(GridCellId id) const;
    // The height of a cell in world units.
    float cellHeight(const GridCell& c) const;
    // The centre of the cell at its height; false (and `out` untouched) for an invalid id.
    bool cellPosition(GridCellId id, Vector& out) const;

    // The column (from x) or row number (from z) of a world coordinate.
    int16_t coordinateCell(float value) const;

    // The last stored level of the column under `position` below the feet plus half
    // a unit; with `tolerance` > 0 also no farther than it from there. 0 for none.
    GridCellId findCell(const Vector& position, bool onlyFree, float tolerance) const;
    // The nearest free cell in growing diamonds around `position`, preferring cells
    // not above it and, with a direction, not behind it; maxDistance < 0 no bound.
    GridCellId findNearestCell(const Vector& position, const Vector& direction, float maxDistance) const;

    // The connected free cell in the row before or after, or to the left or right in
    // the row; 0 for an invalid id, no link or a blocked or missing target.
    GridCellId prevRowNeighbour(GridCellId id) const;
    GridCellId nextRowNeighbour(GridCellId id) const;
    GridCellId leftNeighbour(GridCellId id) const;
    GridCellId rightNeighbour(GridCellId id) const;

    // Sets (or clears) the blocked bit of every valid id of the list.
    void setBlocked(const IntArray& cells, bool blocked);

    // The route of cells from start to goal, start first, into `cells` (emptied
    // first); its length, 0 for none. Without reaching the goal the route ends at the
    // expanded cell nearest the goal at about its height.
    int32_t findPath(GridCellId start, GridCellId goal, IntArray& cells, float maxDistance);
    // The nodes of the last search in the order they were created.
    std::span<const PathSearchNode> searchNodes() const;

    int32_t cellCount() const;

    std::vector<GridRow> rows;
    int32_t costLimit = InitialCostLimit;
    float heightBase = 0.0f;
    float heightRange = 0.0f;
    int16_t firstRow = 0;
    std::array<int16_t, 3> reserved{};
    float cellSize = 1.0f;

private:
    // The free cells of one column of a row, in stored order.
    std::span<const GridCell> column(int rowIndex, int16_t columnNumber, int& firstPosition) const;
    GridCellId rowNeighbour(GridCellId id, int step) const;
    // The id of a free cell at that place, 0 when the place lies outside the map
    // (links and steps leading out of their row count as absent) or is blocked.
    GridCellId freeCellAt(int rowIndex, int position) const;

    std::unique_ptr<PathSearchState> search_;
};
