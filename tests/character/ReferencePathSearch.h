/*
 * Finds a route between two cells by expanding the open node with the lowest f until it meets the
 * goal, runs out of nodes or passes the cost bound. In the last two cases the route leads to the
 * best cell seen so far. Nodes refer to each other by index into one growing vector, which the
 * open list and the visited map also use. Creation order and tie order are part of the result, so
 * the order of the neighbour checks must not change.
 */
#pragma once
// A plain rendering of the path search for comparison: the open list is one sorted
// list walked from its head (a node of equal f goes right after the first node of
// that f) and the visited cells are a map. It records every node in the order it was
// created, the order of expansion and how often a node was opened again.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <list>
#include <map>
#include <vector>

#include "character/GridCellMap.h"

namespace gridtest {

// The difference f - g is the estimate to the goal. A parent of -1 marks the start.
struct ReferenceNode {
    GridCellId cell = 0;
    int32_t g = 0;
    int32_t f = 0;
    int32_t parent = -1;
    bool open = false;
};

struct ReferenceResult {
    std::vector<GridCellId> route;
    std::vector<ReferenceNode> nodes;
    std::vector<GridCellId> expanded;
    int reopened = 0;
};

inline ReferenceResult referenceFindPath(const GridCellMap& map, GridCellId start, GridCellId goal, float maxDistance)
{
    ReferenceResult out;
    // With a cell size of 1, a distance of 5 gives 5 cells and a limit of 50. A distance below one
    // cell, or a negative one, gives no positive count and so no bound.
    const int32_t maxCells = static_cast<int32_t>(std::trunc(maxDistance / map.cellSize));
    const int32_t limit = maxCells * 10;
    auto estimate = [&](GridCellId c) {
        const int dc = std::abs(map.cell(c)->column - map.cell(goal)->column);
        const int dr = std::abs(gridCellRow(c) - gridCellRow(goal));
        // This can exceed the real cost: 3 columns and 1 row away gives 34, while one diagonal and
        // two straight steps cost 31. An expanded cell may therefore turn out cheaper later and be
        // opened again.
        return 11 * std::max(dc, dr) + std::min(dc, dr);
    };
    std::map<GridCellId, int32_t> visited;
    std::list<int32_t> open;
    auto& nodes = out.nodes;
    auto insert = [&](int32_t index) {
        nodes[static_cast<std::size_t>(index)].open = true;
        const int32_t f = nodes[static_cast<std::size_t>(index)].f;
        auto at = open.begin();
        while (at != open.end() && nodes[static_cast<std::size_t>(*at)].f < f)
            ++at;
        // Steps past one equal node at most: adding a third 7 to 5, 7, 7 puts it between the two
        // sevens.
        if (at != open.end() && nodes[static_cast<std::size_t>(*at)].f == f)
            ++at;
        open.insert(at, index);
    };
    auto relax = [&](int32_t from, GridCellId x, int32_t cost) {
        const int32_t g = nodes[static_cast<std::size_t>(from)].g + cost;
        const int32_t f = g + estimate(x);
        auto found = visited.find(x);
        if (found == visited.end()) {
            nodes.push_back({x, g, f, from, false});
            const auto index = static_cast<int32_t>(nodes.size() - 1);
            visited[x] = index;
            insert(index);
            return;
        }
        ReferenceNode& node = nodes[static_cast<std::size_t>(found->second)];
        // A cell's estimate is fixed, so comparing f amounts to comparing g. On a tie the earlier
        // parent stays.
        if (f >= node.f)
            return;
        // The old entry must go before the node is inserted again, or its index would be in the
        // list twice.
        if (node.open)
            open.remove(found->second);
        else
            ++out.reopened;
        node.g = g;
        node.f = f;
        node.parent = from;
        insert(found->second);
    };

    nodes.push_back({start, 0, estimate(start), -1, false});
    visited[start] = 0;
    insert(0);
    // Start and goal must be existing cells, as their records are dereferenced unchecked.
    const float goalHeight = map.cellHeight(*map.cell(goal));
    int32_t best = -1;
    int32_t end = -1;
    while (true) {
        if (open.empty()) {
            end = best;
            break;
        }
        const int32_t n = open.front();
        open.pop_front();
        nodes[static_cast<std::size_t>(n)].open = false;
        // A copy, because relax may grow the vector and invalidate references into it.
        const ReferenceNode current = nodes[static_cast<std::size_t>(n)];
        out.expanded.push_back(current.cell);
        if (current.cell == goal) {
            end = n;
            break;
        }
        const ReferenceNode* held = best < 0 ? nullptr : &nodes[static_cast<std::size_t>(best)];
        // The first expanded node is taken whatever its height. Later ones must be strictly nearer
        // and within 1.5 of the goal's height, so ground under a deck 3 units up does not replace
        // the start.
        if (!held || (current.f - current.g < held->f - held->g &&
                      std::fabs(map.cellHeight(*map.cell(current.cell)) - goalHeight) < 1.5f))
            best = n;
        // Tested after the goal and best checks, so a node past the limit can still be either. It
        // ends the whole search: with a limit of 50, a g of 50 is expanded and 51 stops.
        if (maxCells > 0 && current.g > limit) {
            end = best;
            break;
        }
        const GridCellId c = current.cell;
        // These keep the diagonals reached by way of a row neighbour, so the side passes below
        // relax a diagonal again only if their way round leads to a different cell.
        GridCellId d1 = 0, d2 = 0, d3 = 0, d4 = 0;
        if (GridCellId s = map.nextRowNeighbour(c)) {
            relax(n, s, 10);
            // A diagonal needs a free cell on both flanks. With one blocked, the corner costs two
            // straight steps, 20 instead of 11.
            if (map.leftNeighbour(c) && (d1 = map.leftNeighbour(s)))
                relax(n, d1, 11);
            if (map.rightNeighbour(c) && (d2 = map.rightNeighbour(s)))
                relax(n, d2, 11);
        }
        if (GridCellId s = map.prevRowNeighbour(c)) {
            relax(n, s, 10);
            if (map.leftNeighbour(c) && (d3 = map.leftNeighbour(s)))
                relax(n, d3, 11);
            if (map.rightNeighbour(c) && (d4 = map.rightNeighbour(s)))
                relax(n, d4, 11);
        }
        if (GridCellId s = map.leftNeighbour(c)) {
            relax(n, s, 10);
            GridCellId d = 0;
            if (map.nextRowNeighbour(c) && (d = map.nextRowNeighbour(s)) && d != d1)
                relax(n, d, 11);
            if (map.prevRowNeighbour(c) && (d = map.prevRowNeighbour(s)) && d != d3)
                relax(n, d, 11);
        }
        if (GridCellId s = map.rightNeighbour(c)) {
            relax(n, s, 10);
            GridCellId d = 0;
            if (map.nextRowNeighbour(c) && (d = map.nextRowNeighbour(s)) && d != d2)
                relax(n, d, 11);
            if (map.prevRowNeighbour(c) && (d = map.prevRowNeighbour(s)) && d != d4)
                relax(n, d, 11);
        }
    }
    // Parents lead from the end back to the start, hence the reversal. If the start is the goal,
    // the route is that one cell.
    for (int32_t at = end; at >= 0; at = nodes[static_cast<std::size_t>(at)].parent)
        out.route.push_back(nodes[static_cast<std::size_t>(at)].cell);
    std::reverse(out.route.begin(), out.route.end());
    return out;
}

} // namespace gridtest
