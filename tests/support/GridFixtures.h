#pragma once
// Generated navigation grids for the tests and benchmarks, written through the
// ".grid" writer: an open field, a maze with some loops, a field crossed by bridges
// with ramps (two levels in the bridges' columns) and a field whose goal is walled in.

#include <cstdint>
#include <random>

#include "character/GridCellMap.h"

#include "tools/packwriter/GridWriter.h"

namespace testsupport {

// size × size cells of height 0, cell size 1, first row 0.
packwriter::GridSpec openFieldGrid(int size);
// Corridors one cell wide between missing cells; `seed` picks the maze, and about
// one wall in twenty is opened to make loops.
packwriter::GridSpec mazeGrid(int size, uint32_t seed);
// An open field with bridges at height 3 every 32 rows, each reached by ramps of
// half a unit per cell; the ground goes on under the decks.
packwriter::GridSpec bridgeGrid(int size);
// An open field with a closed ring of missing cells around the square of side
// size / 8 at its centre.
packwriter::GridSpec walledGoalGrid(int size);

// A cell of the map drawn from `random` (the map must hold at least one cell).
GridCellId randomGridCell(const GridCellMap& map, std::mt19937& random);

} // namespace testsupport
