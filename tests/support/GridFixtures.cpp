/*
 * Builds navigation grids as GridSpec values and draws random cells from a map. The open field,
 * the maze and the walled goal start as a table of open and closed cells, which fromMask turns
 * into a flat grid. The bridges need two heights in one column, which such a table cannot hold, so
 * bridgeGrid writes its cells directly.
 */
#include "tests/support/GridFixtures.h"

#include <random>
#include <utility>
#include <vector>

namespace testsupport {

using packwriter::GridCellSpec;
using packwriter::GridSpec;

namespace {

// A closed cell is left out rather than marked, so each cell carries its own column number. A row
// is added even when it stays empty, which keeps row indexes equal to mask indexes. Columns are
// stored as int16_t, so a line can hold at most 32768.
GridSpec fromMask(const std::vector<std::vector<bool>>& open)
{
    GridSpec spec;
    spec.heightRange = 8.0f;
    for (const auto& line : open) {
        auto& row = spec.rows.emplace_back();
        for (std::size_t column = 0; column < line.size(); ++column) {
            if (line[column])
                row.push_back({static_cast<int16_t>(column), 0.0f, false, 0});
        }
    }
    return spec;
}

} // namespace

GridSpec openFieldGrid(int size)
{
    return fromMask(std::vector<std::vector<bool>>(static_cast<std::size_t>(size),
                                                   std::vector<bool>(static_cast<std::size_t>(size), true)));
}

GridSpec mazeGrid(int size, uint32_t seed)
{
    // Room (r, c) sits at cell (2r, 2c) and the cells between rooms are walls. Size 8 gives rooms
    // at 0, 2, 4 and 6, and row and column 7 stay closed. The size must be at least 2, since the
    // walk starts in room (0, 0).
    const int rooms = size / 2;
    std::vector<std::vector<bool>> open(static_cast<std::size_t>(size), std::vector<bool>(static_cast<std::size_t>(size)));
    std::vector<std::vector<bool>> seen(static_cast<std::size_t>(rooms), std::vector<bool>(static_cast<std::size_t>(rooms)));
    std::mt19937 random(seed);
    auto openCell = [&](int row, int column) { open[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = true; };
    std::vector<std::pair<int, int>> stack{{0, 0}};
    seen[0][0] = true;
    openCell(0, 0);
    const int steps[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
    while (!stack.empty()) {
        const auto [row, column] = stack.back();
        std::vector<int> choices;
        for (int s = 0; s < 4; ++s) {
            const int r = row + steps[s][0];
            const int c = column + steps[s][1];
            if (r >= 0 && r < rooms && c >= 0 && c < rooms && !seen[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])
                choices.push_back(s);
        }
        // At a dead end the walk goes back one room to try its other neighbours. It ends once the
        // start room is popped, when every room has been reached.
        if (choices.empty()) {
            stack.pop_back();
            continue;
        }
        // A plain modulo keeps the maze of a seed the same on every standard library, which the
        // standard distributions do not promise.
        const int s = choices[random() % choices.size()];
        const int r = row + steps[s][0];
        const int c = column + steps[s][1];
        seen[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = true;
        // Opens the wall between the two rooms: a step right from room (1, 1) opens cell (2, 3),
        // then the room's own cell (2, 4).
        openCell(2 * row + steps[s][0], 2 * column + steps[s][1]);
        openCell(2 * r, 2 * c);
        stack.emplace_back(r, c);
    }
    // Open some walls between rooms for loops.
    for (int row = 0; row + 2 < 2 * rooms; row += 2) {
        for (int column = 0; column + 2 < 2 * rooms; column += 2) {
            if (random() % 20 == 0)
                openCell(row + 1, column);
            if (random() % 20 == 0)
                openCell(row, column + 1);
        }
    }
    return fromMask(open);
}

GridSpec bridgeGrid(int size)
{
    GridSpec spec;
    spec.heightRange = 8.0f;
    constexpr int Band = 32;
    constexpr int Width = 3;
    constexpr int Ramp = 6;
    const int deckStart = size / 4;
    const int deckEnd = size - size / 4;
    for (int row = 0; row < size; ++row) {
        auto& cells = spec.rows.emplace_back();
        // Bridges take rows 16 to 18, 48 to 50 and so on.
        const bool onBridge = row % Band >= Band / 2 && row % Band < Band / 2 + Width;
        for (int column = 0; column < size; ++column) {
            const auto at = static_cast<int16_t>(column);
            if (!onBridge) {
                cells.push_back({at, 0.0f, false, 0});
                continue;
            }
            if (column >= deckStart - Ramp && column < deckStart) {
                // Climbs from 0.5 at the first ramp column to 3.0 at the sixth, level with the
                // deck; the far ramp mirrors it.
                cells.push_back({at, 0.5f * static_cast<float>(column - (deckStart - Ramp) + 1), false, 0});
            } else if (column >= deckEnd && column < deckEnd + Ramp) {
                cells.push_back({at, 0.5f * static_cast<float>(deckEnd + Ramp - column), false, 0});
            } else if (column >= deckStart && column < deckEnd) {
                cells.push_back({at, 0.0f, false, 0});
                cells.push_back({at, 3.0f, false, 0});
            } else {
                cells.push_back({at, 0.0f, false, 0});
            }
        }
    }
    return spec;
}

GridSpec walledGoalGrid(int size)
{
    std::vector<std::vector<bool>> open(static_cast<std::size_t>(size), std::vector<bool>(static_cast<std::size_t>(size), true));
    const int side = size / 8;
    // The ring lies just outside the square: size 64 gives side 8, low 27 and high 36, leaving 28
    // to 35 open inside.
    const int low = size / 2 - side / 2 - 1;
    const int high = size / 2 + side / 2;
    for (int i = low; i <= high; ++i) {
        open[static_cast<std::size_t>(low)][static_cast<std::size_t>(i)] = false;
        open[static_cast<std::size_t>(high)][static_cast<std::size_t>(i)] = false;
        open[static_cast<std::size_t>(i)][static_cast<std::size_t>(low)] = false;
        open[static_cast<std::size_t>(i)][static_cast<std::size_t>(high)] = false;
    }
    return fromMask(open);
}

GridCellId randomGridCell(const GridCellMap& map, std::mt19937& random)
{
    // Empty rows are drawn again, so a map without cells would never end the loop. Rows are
    // equally likely, so a cell in a short row comes up more often than one in a long row.
    for (;;) {
        const auto r = static_cast<int>(random() % map.rows.size());
        const auto& row = map.rows[static_cast<std::size_t>(r)];
        if (!row.empty())
            return makeGridCellId(r, static_cast<int>(random() % row.size()));
    }
}

} // namespace testsupport
