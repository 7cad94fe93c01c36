// Navigation grids (".grid"): the model header of kind 2 and the cell map. A grid
// that reads also answers the queries over its cells: every neighbour of every
// cell, the cells under and near its corners, and a bounded route across it.

#include <memory>

#include "character/Q7ModelGrid.h"
#include "core/IntArray.h"
#include "fuzz/FuzzSupport.h"

namespace {

void askEveryCell(GridCellMap& map)
{
    GridCellId first = 0;
    GridCellId last = 0;
    for (std::size_t row = 0; row < map.rows.size(); ++row) {
        for (std::size_t position = 0; position < map.rows[row].size(); ++position) {
            const GridCellId id = makeGridCellId(static_cast<int>(row), static_cast<int>(position));
            first = first ? first : id;
            last = id;
            map.prevRowNeighbour(id);
            map.nextRowNeighbour(id);
            map.leftNeighbour(id);
            map.rightNeighbour(id);
            Vector centre;
            if (map.cellPosition(id, centre)) {
                map.findCell(centre, false, 0.5f);
                map.findNearestCell(centre, Vector{1.0f, 0.0f, 0.0f}, 2.0f);
            }
        }
    }
    IntArray route;
    map.findPath(first, last, route, 20.0f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::unique_ptr<Q7GridData> grid;
    fuzzsupport::checkRoundTrip(
        data, size,
        [&grid](DataStream& stream) {
            int status = 0;
            grid = Q7GridData::createFromHeader(stream, "grid_fuzz", status);
            return status;
        },
        [&grid](DataStream& stream) { return grid->model->writeToStream(stream); }, "grid file");
    if (grid && grid->cellMap())
        askEveryCell(*grid->cellMap());
    if (grid)
        grid->releaseHeader("grid_fuzz");
    fuzzsupport::endInput();
    return 0;
}
