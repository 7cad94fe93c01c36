#pragma once
// The path search's working state on one grid: the node pool (one node per visited
// cell, plus the start), the map from cell to node, and the open list ordered by f.
// The open list keeps one bucket per f value; inside a bucket its first node comes
// first and later arrivals follow it last-in first-out, which is exactly the order
// of a sorted list where a node of equal f goes right after the first node of its f.
// A bit per bucket (and a bit per word of those) marks the buckets holding nodes, so
// the next one is found in a few word tests however far apart the f values lie.

#include <cstdint>
#include <vector>

#include "character/GridCellMap.h"

struct PathSearchNode {
    GridCellId cell = 0;
    int32_t parent = -1;  // index of the node it was reached from, -1 for the start
    int32_t g = 0;        // cost from the start
    int32_t f = 0;        // g plus the estimate
    int32_t openNext = -1;
    int32_t openPrev = -1;
    uint8_t inOpen = 0;

    void init(GridCellId id, int32_t estimate)
    {
        *this = PathSearchNode{};
        cell = id;
        f = estimate;
    }
};

class PathSearchState {
public:
    explicit PathSearchState(const GridCellMap& map);

    // Empties the pool, the visited map and the open list for a new search.
    void begin();
    // The node of a cell, or -1 when the cell was not visited in this search.
    int32_t nodeOf(GridCellId id) const
    {
        const std::size_t index = denseIndex(id);
        return stamps_[index] == generation_ ? nodes_[index] : -1;
    }
    // Appends a node for a cell not visited yet; its index.
    int32_t addNode(GridCellId id, int32_t g, int32_t f, int32_t parent);

    void pushOpen(int32_t node);
    void removeOpen(int32_t node);
    // The first node of the open list taken off it, or -1 when it is empty.
    int32_t popOpen();

    std::vector<PathSearchNode> pool;

private:
    struct Bucket {
        int32_t first = -1;
        uint32_t stamp = 0;
    };

    std::size_t denseIndex(GridCellId id) const
    {
        return static_cast<std::size_t>(rowStart_[static_cast<std::size_t>(gridCellRow(id))] + gridCellPosition(id));
    }
    Bucket& bucket(int32_t f);
    void markOccupied(std::size_t index);
    void markEmpty(std::size_t index);
    // The lowest occupied bucket at or after `from`, or -1 when there is none.
    int64_t nextOccupied(std::size_t from) const;

    std::vector<int32_t> rowStart_;
    std::vector<uint32_t> stamps_;
    std::vector<int32_t> nodes_;
    std::vector<Bucket> buckets_;
    std::vector<uint64_t> occupied_;  // bit per bucket: it holds open nodes
    std::vector<uint64_t> occupiedWords_;  // bit per word of occupied_: it is not zero
    uint32_t generation_ = 0;
    int32_t lowestF_ = 0;
    int32_t openCount_ = 0;
};
