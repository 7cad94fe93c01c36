/*
 * Finds a route between two grid cells with a best-first search over f, the cost so far plus an
 * estimate. findPath takes the cheapest open node, relaxes its neighbours and repeats until it
 * meets the goal, runs out of nodes or passes the cost limit; then it follows the parent links
 * back to write the route. The working state belongs to the map and is reused, so each search must
 * start with begin, and a new search overwrites the nodes of the last one.
 */
#include "character/PathSearch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/IntArray.h"

namespace {

// Two side steps cost 20 and one diagonal 11, so a diagonal wins wherever it is allowed.
constexpr int32_t SideCost = 10;
constexpr int32_t DiagonalCost = 11;
// Cells of the goal's height: the fall-back route only ends on one of these (or the start).
constexpr float FallbackHeight = 1.5f;
// A bound of more cells than this would overflow the cost bound.
constexpr double MaxBoundCells = std::numeric_limits<int32_t>::max() / SideCost;

} // namespace

// rowStart_ maps a row and position to one dense index: rows of 3, 2 and 4 cells start at 0, 3 and
// 5, so position 1 of the third row is index 6. The sizes are taken once, so the state fits only a
// map whose rows keep their lengths.
PathSearchState::PathSearchState(const GridCellMap& map)
{
    rowStart_.reserve(map.rows.size());
    int32_t total = 0;
    for (const GridRow& row : map.rows) {
        rowStart_.push_back(total);
        total += static_cast<int32_t>(row.size());
    }
    // Stamp 0 means not visited, because begin makes the generation at least 1 before a search
    // reads it.
    stamps_.assign(static_cast<std::size_t>(total), 0);
    nodes_.assign(static_cast<std::size_t>(total), -1);
    // Every cell gets at most one node, plus the start: the pool never moves.
    pool.reserve(std::bit_ceil(static_cast<std::size_t>(total) + 1));
}

void PathSearchState::begin()
{
    pool.clear();
    // Raising the generation outdates the cell and bucket stamps at once, without touching the
    // arrays.
    if (++generation_ == 0) {
        // The stamps wrapped: forget every old search for real.
        std::fill(stamps_.begin(), stamps_.end(), 0);
        for (Bucket& b : buckets_)
            b.stamp = 0;
        generation_ = 1;
    }
    // The occupancy bits carry no stamp, so they need real clearing; a search that stopped early
    // leaves some set.
    std::fill(occupied_.begin(), occupied_.end(), 0);
    std::fill(occupiedWords_.begin(), occupiedWords_.end(), 0);
    lowestF_ = std::numeric_limits<int32_t>::max();
    openCount_ = 0;
}

int32_t PathSearchState::addNode(GridCellId id, int32_t g, int32_t f, int32_t parent)
{
    const auto index = static_cast<int32_t>(pool.size());
    PathSearchNode& node = pool.emplace_back();
    node.init(id, f);
    node.g = g;
    node.parent = parent;
    // Stamp and index are written together, since nodeOf trusts the index only under the current
    // stamp.
    const std::size_t dense = denseIndex(id);
    stamps_[dense] = generation_;
    nodes_[dense] = index;
    return index;
}

// Gives the bucket for f, growing the table and emptying a bucket left from an earlier search. f
// must not be negative, as it is used as an index. Growth moves the buckets, so a reference must
// not be kept across another call.
PathSearchState::Bucket& PathSearchState::bucket(int32_t f)
{
    const auto index = static_cast<std::size_t>(f);
    if (index >= buckets_.size()) {
        buckets_.resize(std::max(index + 1, buckets_.size() * 2));
        // The bit arrays grow with the table, rounded up: 100 buckets need 2 words, and those need
        // 1 summary word.
        occupied_.resize((buckets_.size() + 63) / 64);
        occupiedWords_.resize((occupied_.size() + 63) / 64);
    }
    Bucket& b = buckets_[index];
    if (b.stamp != generation_) {
        b.stamp = generation_;
        b.first = -1;
    }
    return b;
}

void PathSearchState::markOccupied(std::size_t index)
{
    occupied_[index / 64] |= uint64_t{1} << (index % 64);
    // 4096 is 64 words of 64 bits. Bucket 5000 is bit 8 of word 78, and word 78 is bit 14 of
    // summary word 1.
    occupiedWords_[index / 4096] |= uint64_t{1} << (index / 64 % 64);
}

void PathSearchState::markEmpty(std::size_t index)
{
    uint64_t& word = occupied_[index / 64];
    word &= ~(uint64_t{1} << (index % 64));
    // The summary bit may go only when the whole word is empty, or other occupied buckets in it
    // would be skipped.
    if (word == 0)
        occupiedWords_[index / 4096] &= ~(uint64_t{1} << (index / 64 % 64));
}

int64_t PathSearchState::nextOccupied(std::size_t from) const
{
    std::size_t word = from / 64;
    if (word >= occupied_.size())
        return -1;
    // The mask hides the buckets below the starting one: from 70 looks at word 1 without its
    // lowest 6 bits.
    if (const uint64_t bits = occupied_[word] & (~uint64_t{0} << (from % 64)))
        return static_cast<int64_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
    ++word;
    for (std::size_t group = word / 64; group < occupiedWords_.size(); ++group) {
        uint64_t words = occupiedWords_[group];
        // Only the first summary word needs masking, to hide words already passed.
        if (group == word / 64)
            words &= ~uint64_t{0} << (word % 64);
        if (words) {
            const std::size_t found = group * 64 + static_cast<std::size_t>(std::countr_zero(words));
            // A set summary bit promises a nonzero word, so the bit count here stays below 64.
            return static_cast<int64_t>(found * 64 + static_cast<std::size_t>(std::countr_zero(occupied_[found])));
        }
    }
    return -1;
}

void PathSearchState::pushOpen(int32_t index)
{
    PathSearchNode& node = pool[static_cast<std::size_t>(index)];
    Bucket& b = bucket(node.f);
    node.inOpen = 1;
    ++openCount_;
    // f can fall along a route, so the lower bound must be able to move back. With the goal 3
    // columns away the start has f 33; one straight step gives g 10 plus estimate 22, which is 32.
    if (node.f < lowestF_)
        lowestF_ = node.f;
    if (b.first < 0) {
        node.openPrev = -1;
        node.openNext = -1;
        b.first = index;
        markOccupied(static_cast<std::size_t>(node.f));
        return;
    }
    // Right after the first node of the same f.
    PathSearchNode& first = pool[static_cast<std::size_t>(b.first)];
    // Nodes A, B and C pushed with equal f are linked as A, C, B and popped in that order.
    node.openPrev = b.first;
    node.openNext = first.openNext;
    if (first.openNext >= 0)
        pool[static_cast<std::size_t>(first.openNext)].openPrev = index;
    first.openNext = index;
}

void PathSearchState::removeOpen(int32_t index)
{
    PathSearchNode& node = pool[static_cast<std::size_t>(index)];
    // relax also calls this for nodes already popped; they are in no list, so there is nothing to
    // unlink.
    if (!node.inOpen)
        return;
    if (node.openPrev >= 0) {
        pool[static_cast<std::size_t>(node.openPrev)].openNext = node.openNext;
    } else {
        // With no predecessor the node heads its bucket, so the bucket must point to the next one,
        // and its bit is cleared when none follows.
        bucket(node.f).first = node.openNext;
        if (node.openNext < 0)
            markEmpty(static_cast<std::size_t>(node.f));
    }
    if (node.openNext >= 0)
        pool[static_cast<std::size_t>(node.openNext)].openPrev = node.openPrev;
    node.openNext = -1;
    node.openPrev = -1;
    node.inOpen = 0;
    --openCount_;
}

int32_t PathSearchState::popOpen()
{
    if (openCount_ == 0)
        return -1;
    // Every open node's f is at least lowestF_.
    const int64_t f = nextOccupied(static_cast<std::size_t>(lowestF_));
    if (f < 0)
        return -1;
    // The buckets below f are empty, so the next pop can start from here.
    lowestF_ = static_cast<int32_t>(f);
    const int32_t index = bucket(lowestF_).first;
    removeOpen(index);
    return index;
}

namespace {

// The greedy estimate towards one goal: 11 per cell of the longer axis plus 1 per
// cell of the shorter.
class Estimate {
public:
    // The goal must be a valid cell, because its column is read through the pointer at once.
    Estimate(const GridCellMap& map, GridCellId goal)
        : map_(map), goalColumn_(map.cell(goal)->column), goalRow_(gridCellRow(goal))
    {
    }

    // `cell` must be a valid id of the map.
    int32_t operator()(GridCellId cell) const
    {
        const int row = gridCellRow(cell);
        const int column = map_.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(gridCellPosition(cell))].column;
        const int columns = std::abs(column - goalColumn_);
        const int rowsApart = std::abs(row - goalRow_);
        // For 3 columns and 1 row this gives 33 + 1 = 34, while one diagonal and two side steps
        // cost 31. The estimate can exceed the real cost, so the route found is not always the
        // cheapest.
        return DiagonalCost * std::max(columns, rowsApart) + std::min(columns, rowsApart);
    }

private:
    const GridCellMap& map_;
    int goalColumn_;
    int goalRow_;
};

} // namespace

// The span views the live pool, so the next findPath replaces what it shows; it is empty before
// the first search.
std::span<const PathSearchNode> GridCellMap::searchNodes() const
{
    if (!search_)
        return {};
    return search_->pool;
}

int32_t GridCellMap::findPath(GridCellId start, GridCellId goal, IntArray& cells, float maxDistance)
{
    // The output is emptied first, so a return of 0 leaves no old route behind.
    cells.items.clear();
    cells.items.shrink_to_fit();
    double boundCells = std::trunc(static_cast<double>(maxDistance) / cellSize);
    if (!std::isfinite(boundCells))
        boundCells = std::isnan(boundCells) ? 0.0 : std::copysign(MaxBoundCells, boundCells);
    // Distance becomes whole cells: 7.9 with a cell size of 2 gives 3 cells and a limit of 30. The
    // clamp keeps the multiplication by SideCost within int32_t.
    const auto maxCells = static_cast<int32_t>(std::clamp(boundCells, -MaxBoundCells, MaxBoundCells));
    costLimit = maxCells * SideCost;
    // This test must precede the estimate and the goal height, which both dereference the goal
    // cell.
    if (!cell(start) || !cell(goal))
        return 0;

    if (!search_)
        search_ = std::make_unique<PathSearchState>(*this);
    PathSearchState& state = *search_;
    state.begin();
    const float goalHeight = cellHeight(*cell(goal));
    const Estimate estimate(*this, goal);

    state.pushOpen(state.addNode(start, 0, estimate(start), -1));
    int32_t best = -1;
    int32_t found = -1;

    auto relax = [&](int32_t from, GridCellId target, int32_t stepCost) {
        const int32_t g = state.pool[static_cast<std::size_t>(from)].g + stepCost;
        const int32_t f = g + estimate(target);
        const int32_t existing = state.nodeOf(target);
        if (existing < 0) {
            state.pushOpen(state.addNode(target, g, f, from));
            return;
        }
        PathSearchNode& node = state.pool[static_cast<std::size_t>(existing)];
        // The estimate for one cell is fixed, so comparing f compares g. On a tie the earlier
        // parent stays, which makes the order of the relax calls below affect the route.
        if (f >= node.f)
            return;
        // The node must leave the list before f changes, because removeOpen finds the bucket
        // through f. A popped node that gets cheaper is opened again.
        state.removeOpen(existing);
        node.g = g;
        node.f = f;
        node.parent = from;
        state.pushOpen(existing);
    };

    for (;;) {
        const int32_t current = state.popOpen();
        if (current < 0) {
            found = best;
            break;
        }
        const PathSearchNode node = state.pool[static_cast<std::size_t>(current)];
        if (node.cell == goal) {
            found = current;
            break;
        }
        // The first node popped is the start, so a fall-back exists from then on. Later nodes
        // replace it only with a smaller estimate, f minus g, and a height close to the goal's.
        if (best < 0) {
            best = current;
        } else {
            const PathSearchNode& held = state.pool[static_cast<std::size_t>(best)];
            if (node.f - node.g < held.f - held.g &&
                std::fabs(cellHeight(*cell(node.cell)) - goalHeight) < FallbackHeight)
                best = current;
        }
        // A limit of zero or fewer cells means no limit. The test follows the goal check, so a
        // goal popped beyond the limit still counts; otherwise the first node over it ends the
        // whole search.
        if (maxCells > 0 && node.g > costLimit) {
            found = best;
            break;
        }

        const GridCellId c = node.cell;
        const GridCellId left = leftNeighbour(c);
        const GridCellId right = rightNeighbour(c);
        const GridCellId next = nextRowNeighbour(c);
        const GridCellId prev = prevRowNeighbour(c);
        GridCellId diagonals[4] = {};  // after-left, after-right, before-left, before-right
        // The row after, then the row before: the side cell and the diagonals beside it.
        const GridCellId rowSides[2] = {next, prev};
        for (int group = 0; group < 2; ++group) {
            const GridCellId side = rowSides[group];
            if (!side)
                continue;
            relax(current, side, SideCost);
            // A diagonal needs both side cells next to the current one, so a route does not cut
            // past a missing cell.
            if (left) {
                diagonals[group * 2] = leftNeighbour(side);
                if (diagonals[group * 2])
                    relax(current, diagonals[group * 2], DiagonalCost);
            }
            if (right) {
                diagonals[group * 2 + 1] = rightNeighbour(side);
                if (diagonals[group * 2 + 1])
                    relax(current, diagonals[group * 2 + 1], DiagonalCost);
            }
        }
        // Left, then right: the side cell and the diagonals not relaxed already.
        const GridCellId columnSides[2] = {left, right};
        for (int group = 0; group < 2; ++group) {
            const GridCellId side = columnSides[group];
            if (!side)
                continue;
            relax(current, side, SideCost);
            if (next) {
                const GridCellId diagonal = nextRowNeighbour(side);
                // The same diagonal reached through the column side is skipped; a different cell,
                // or one the first pass could not reach, is still relaxed.
                if (diagonal && diagonal != diagonals[group])
                    relax(current, diagonal, DiagonalCost);
            }
            if (prev) {
                const GridCellId diagonal = prevRowNeighbour(side);
                if (diagonal && diagonal != diagonals[2 + group])
                    relax(current, diagonal, DiagonalCost);
            }
        }
    }

    if (found < 0)
        return 0;
    // The links run from the end to the start, so they are counted first and the array is then
    // filled from its back. The route includes both ends, with length 1 when start and goal are
    // equal. A fall-back route looks the same, so compare its last cell with the goal.
    int32_t length = 0;
    for (int32_t at = found; at >= 0; at = state.pool[static_cast<std::size_t>(at)].parent)
        ++length;
    cells.items.resize(static_cast<std::size_t>(length));
    int32_t slot = length;
    for (int32_t at = found; at >= 0; at = state.pool[static_cast<std::size_t>(at)].parent)
        cells.items[static_cast<std::size_t>(--slot)] = static_cast<int32_t>(state.pool[static_cast<std::size_t>(at)].cell);
    return length;
}
