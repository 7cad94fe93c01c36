// The grid's path search against a plain A* with a binary heap that uses the same
// step costs, estimate, neighbour rules, cost bound and fall-back, on generated
// 1024 × 1024 grids with fixed random start and goal cells. An iteration runs every
// pair once; "per_call" is the time of one call in seconds and "nodes" the mean
// number of cells visited per call. PathSearchTenfold: one search across the
// open field against one in the same direction ten times shorter, whose ratio
// is 10 when the search's time grows with the path alone.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <queue>
#include <random>
#include <vector>

#include "character/GridCellMap.h"
#include "character/Q7ModelGrid.h"
#include "core/DataStream.h"
#include "core/IntArray.h"
#include "tests/support/GridFixtures.h"
#include "tools/packwriter/GridWriter.h"

namespace {

constexpr int GridSide = 1024;
constexpr int PairCount = 8;

struct Pair {
    GridCellId start;
    GridCellId goal;
};

// `map` points into the grid owned by `data`, so the two must stay together.
struct Fixture {
    std::unique_ptr<Q7GridData> data;
    GridCellMap* map = nullptr;
    std::vector<Pair> pairs;
};

enum GridKind { OpenField, Maze, Bridges, WalledGoal };

// Builds each kind's grid on first use and keeps it until the program ends, so the engine and the
// baseline run on the same map and the same pairs. The array has one slot for each GridKind value;
// a new kind needs another slot and a case in the switch.
Fixture& fixture(GridKind kind)
{
    static std::unique_ptr<Fixture> fixtures[4];
    auto& slot = fixtures[kind];
    if (slot)
        return *slot;
    packwriter::GridSpec spec;
    switch (kind) {
    case OpenField: spec = testsupport::openFieldGrid(GridSide); break;
    case Maze: spec = testsupport::mazeGrid(GridSide, 11); break;
    case Bridges: spec = testsupport::bridgeGrid(GridSide); break;
    case WalledGoal: spec = testsupport::walledGoalGrid(GridSide); break;
    }
    const packwriter::Bytes file = packwriter::gridFile(spec);
    MemoryStream stream(const_cast<uint8_t*>(file.data()), static_cast<int>(file.size()));
    slot = std::make_unique<Fixture>();
    int status = 0;
    slot->data = Q7GridData::createFromHeader(stream, "grid_bench", status);
    slot->map = slot->data->cellMap();
    // Seeded afresh for each kind, so a kind's pairs do not depend on which benchmarks ran before
    // it.
    std::mt19937 random(1234);
    for (int i = 0; i < PairCount; ++i) {
        // The braces fix the order of the two draws, start before goal. With plain function
        // arguments the order would be up to the compiler, and the pairs with it.
        Pair pair{testsupport::randomGridCell(*slot->map, random), testsupport::randomGridCell(*slot->map, random)};
        if (kind == WalledGoal) {
            // The goal inside the ring around the centre.
            const int centre = GridSide / 2;
            const GridRow& row = slot->map->rows[static_cast<std::size_t>(centre)];
            // A cell id holds the place within the row, not the column, so the row is searched for
            // the cell whose column is the centre. The random start stays.
            for (std::size_t p = 0; p < row.size(); ++p)
                if (row[p].column == centre)
                    pair.goal = makeGridCellId(centre, static_cast<int>(p));
        }
        slot->pairs.push_back(pair);
    }
    return *slot;
}

// A textbook A*: binary heap with lazy deletion, visited nodes in an array indexed by cell.
class HeapAStar {
public:
    // Numbers the cells row after row: rows of 3, 0 and 5 cells start at 0, 3 and 3, with 8 cells
    // in total. The map must outlive the search and keep its rows, as these starts are computed
    // once.
    explicit HeapAStar(const GridCellMap& map) : map_(map)
    {
        int32_t total = 0;
        for (const GridRow& row : map.rows) {
            rowStart_.push_back(total);
            total += static_cast<int32_t>(row.size());
        }
        nodeOf_.assign(static_cast<std::size_t>(total), -1);
    }

    // Fills `out` with the cells from start to goal, both included, and returns their number. When
    // the goal is not reached the path leads to the best cell seen. The first node closed is the
    // start and becomes `best`, so the path has at least one cell. Both ids must name cells of the
    // map.
    int32_t findPath(GridCellId start, GridCellId goal, std::vector<GridCellId>& out, float maxDistance)
    {
        out.clear();
        // Only the entries the previous search set are reset, which spares a pass over the table
        // of every cell. This has to come before the nodes are cleared, since they say which
        // entries those are.
        for (const Node& node : nodes_)
            nodeOf_[index(node.cell)] = -1;
        nodes_.clear();
        Heap heap;
        // The bound becomes whole cells, then cost at 10 a straight step: 30 with a cell size of
        // 0.5 gives 60 cells and a limit of 600. A negative distance, or one shorter than a cell,
        // leaves `maxCells` at zero or below, which turns the bound off.
        const int32_t maxCells = static_cast<int32_t>(std::trunc(maxDistance / map_.cellSize));
        const int32_t limit = maxCells * 10;
        goal_ = goal;
        goalColumn_ = map_.cell(goal)->column;
        const float goalHeight = map_.cellHeight(*map_.cell(goal));
        add(start, 0, -1, heap);
        int32_t best = -1;
        int32_t end = -1;
        while (true) {
            if (heap.empty()) {
                end = best;
                break;
            }
            const Entry top = heap.top();
            heap.pop();
            // This reference is good only until expand(), which may grow `nodes_` and move its
            // elements; from there on the index `n` is used.
            Node& node = nodes_[static_cast<std::size_t>(top.node)];
            // A node whose cost improved has several heap entries. Only the one matching its
            // present f counts; the older ones are dropped here.
            if (node.closed || top.f != node.f)
                continue;
            node.closed = true;
            const int32_t n = top.node;
            if (node.cell == goal) {
                end = n;
                break;
            }
            // f - g is the estimate to the goal. A node replaces the best one only if it is
            // strictly nearer by that measure and its height is within 1.5 of the goal's, so the
            // fall-back does not end on another level below or above the goal. The start is taken
            // whatever its height.
            if (best < 0 || (node.f - node.g < nodes_[static_cast<std::size_t>(best)].f - nodes_[static_cast<std::size_t>(best)].g &&
                             std::fabs(map_.cellHeight(*map_.cell(node.cell)) - goalHeight) < 1.5f))
                best = n;
            // Tested after the goal, so a goal taken from the heap still counts as reached when
            // its cost is over the limit.
            if (maxCells > 0 && node.g > limit) {
                end = best;
                break;
            }
            expand(n, heap);
        }
        // Parents lead from the end back to the start, hence the reversal.
        for (int32_t at = end; at >= 0; at = nodes_[static_cast<std::size_t>(at)].parent)
            out.push_back(nodes_[static_cast<std::size_t>(at)].cell);
        std::reverse(out.begin(), out.end());
        return static_cast<int32_t>(out.size());
    }

    // Counts the nodes the last search created, including those still open when it ended.
    std::size_t visited() const { return nodes_.size(); }

private:
    struct Node {
        GridCellId cell;
        int32_t g;
        int32_t f;
        // An index into `nodes_`, -1 for the start. Indices stay valid when the vector grows,
        // pointers would not.
        int32_t parent;
        bool closed;
    };
    struct Entry {
        int32_t f;
        int32_t node;
        // Reversed on purpose: std::priority_queue puts the largest element on top, and the search
        // needs the smallest f there.
        bool operator<(const Entry& other) const { return f > other.f; }
    };
    using Heap = std::priority_queue<Entry>;

    std::size_t index(GridCellId id) const
    {
        return static_cast<std::size_t>(rowStart_[static_cast<std::size_t>(gridCellRow(id))] + gridCellPosition(id));
    }
    // For 90 columns and 45 rows this gives 11 * 90 + 45 = 1035, while 45 diagonal and 45 straight
    // steps across open ground cost 945. The estimate can thus exceed the real cost: the search
    // heads for the goal more directly, but the path need not be the cheapest, and a closed node
    // may later be reached at less cost.
    int32_t estimate(GridCellId c) const
    {
        const int dc = std::abs(map_.cell(c)->column - goalColumn_);
        const int dr = std::abs(gridCellRow(c) - gridCellRow(goal_));
        return 11 * std::max(dc, dr) + std::min(dc, dr);
    }
    void add(GridCellId cell, int32_t g, int32_t parent, Heap& heap)
    {
        const int32_t f = g + estimate(cell);
        nodes_.push_back({cell, g, f, parent, false});
        const auto n = static_cast<int32_t>(nodes_.size() - 1);
        nodeOf_[index(cell)] = n;
        heap.push({f, n});
    }
    void relax(int32_t from, GridCellId cell, int32_t cost, Heap& heap)
    {
        const int32_t g = nodes_[static_cast<std::size_t>(from)].g + cost;
        const int32_t existing = nodeOf_[index(cell)];
        if (existing < 0)
            return add(cell, g, from, heap);
        Node& node = nodes_[static_cast<std::size_t>(existing)];
        const int32_t f = g + estimate(cell);
        // Both values hold the same estimate for the same cell, so comparing f compares the costs
        // so far. An equal cost keeps the earlier parent.
        if (f >= node.f)
            return;
        node.g = g;
        node.f = f;
        node.parent = from;
        // A closed node is opened again so that its neighbours get the lower cost too. Its old
        // heap entries no longer match f and are skipped when they surface.
        node.closed = false;
        heap.push({f, existing});
    }
    // A diagonal needs both straight neighbours beside it, so paths do not cut corners. Each is
    // looked up by both routes, row first and column first, because where cells lie above one
    // another the two may end in different cells. The row-first results d1 to d4 are kept so that
    // the second route relaxes only a cell that differs; the row steps must therefore come first.
    void expand(int32_t n, Heap& heap)
    {
        const GridCellId c = nodes_[static_cast<std::size_t>(n)].cell;
        const GridCellId left = map_.leftNeighbour(c);
        const GridCellId right = map_.rightNeighbour(c);
        const GridCellId next = map_.nextRowNeighbour(c);
        const GridCellId prev = map_.prevRowNeighbour(c);
        GridCellId d1 = 0, d2 = 0, d3 = 0, d4 = 0;
        if (next) {
            relax(n, next, 10, heap);
            if (left && (d1 = map_.leftNeighbour(next)))
                relax(n, d1, 11, heap);
            if (right && (d2 = map_.rightNeighbour(next)))
                relax(n, d2, 11, heap);
        }
        if (prev) {
            relax(n, prev, 10, heap);
            if (left && (d3 = map_.leftNeighbour(prev)))
                relax(n, d3, 11, heap);
            if (right && (d4 = map_.rightNeighbour(prev)))
                relax(n, d4, 11, heap);
        }
        GridCellId d = 0;
        if (left) {
            relax(n, left, 10, heap);
            if (next && (d = map_.nextRowNeighbour(left)) && d != d1)
                relax(n, d, 11, heap);
            if (prev && (d = map_.prevRowNeighbour(left)) && d != d3)
                relax(n, d, 11, heap);
        }
        if (right) {
            relax(n, right, 10, heap);
            if (next && (d = map_.nextRowNeighbour(right)) && d != d2)
                relax(n, d, 11, heap);
            if (prev && (d = map_.prevRowNeighbour(right)) && d != d4)
                relax(n, d, 11, heap);
        }
    }

    const GridCellMap& map_;
    GridCellId goal_ = 0;
    int goalColumn_ = 0;
    std::vector<int32_t> rowStart_;
    std::vector<int32_t> nodeOf_;
    std::vector<Node> nodes_;
};

void reportPerCall(benchmark::State& state, double nodes)
{
    // The sum over all calls is divided by the pairs here and by the iterations in the library:
    // 800000 nodes in 100 iterations of 8 pairs give 1000.
    state.counters["nodes"] = benchmark::Counter(nodes / PairCount, benchmark::Counter::kAvgIterations);
    // The rate flag makes this calls per second and the inversion turns it into seconds per call:
    // 8 pairs in 100 iterations taking 2 s are 400 calls a second, so 0.0025.
    state.counters["per_call"] = benchmark::Counter(
        PairCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * PairCount);
}

void runEngine(benchmark::State& state, GridKind kind, float maxDistance)
{
    Fixture& f = fixture(kind);
    IntArray cells;
    double nodes = 0;
    for (auto _ : state) {
        for (const Pair& pair : f.pairs) {
            benchmark::DoNotOptimize(f.map->findPath(pair.start, pair.goal, cells, maxDistance));
            // Read right after each call, before the next search replaces the nodes.
            nodes += static_cast<double>(f.map->searchNodes().size());
        }
    }
    reportPerCall(state, nodes);
}

void runBaseline(benchmark::State& state, GridKind kind, float maxDistance)
{
    Fixture& f = fixture(kind);
    // Built before the timed loop, so sizing the cell table is not measured; resetting it and
    // growing the heap in each search are.
    HeapAStar search(*f.map);
    std::vector<GridCellId> cells;
    double nodes = 0;
    for (auto _ : state) {
        for (const Pair& pair : f.pairs) {
            benchmark::DoNotOptimize(search.findPath(pair.start, pair.goal, cells, maxDistance));
            nodes += static_cast<double>(search.visited());
        }
    }
    reportPerCall(state, nodes);
}

// A distance of -1 searches without a cost bound; the Bound variants below pass their distance
// instead.
void Engine_OpenField(benchmark::State& state) { runEngine(state, OpenField, -1.0f); }
void Baseline_OpenField(benchmark::State& state) { runBaseline(state, OpenField, -1.0f); }
void Engine_OpenFieldBound30(benchmark::State& state) { runEngine(state, OpenField, 30.0f); }
void Baseline_OpenFieldBound30(benchmark::State& state) { runBaseline(state, OpenField, 30.0f); }
void Engine_Maze(benchmark::State& state) { runEngine(state, Maze, -1.0f); }
void Baseline_Maze(benchmark::State& state) { runBaseline(state, Maze, -1.0f); }
void Engine_Bridges(benchmark::State& state) { runEngine(state, Bridges, -1.0f); }
void Baseline_Bridges(benchmark::State& state) { runBaseline(state, Bridges, -1.0f); }
void Engine_Unreachable(benchmark::State& state) { runEngine(state, WalledGoal, -1.0f); }
void Baseline_Unreachable(benchmark::State& state) { runBaseline(state, WalledGoal, -1.0f); }
void Engine_UnreachableBound50(benchmark::State& state) { runEngine(state, WalledGoal, 50.0f); }
void Baseline_UnreachableBound50(benchmark::State& state) { runBaseline(state, WalledGoal, 50.0f); }

// The search from a corner of the open field to a goal 90 x `scale` columns
// and 45 x `scale` rows away.
void searchAcrossField(benchmark::State& state, int scale)
{
    Fixture& f = fixture(OpenField);
    const GridCellId start = makeGridCellId(20, 20);
    // The row comes first, then the place in the row. At scale 10 the goal is row 470, place 920,
    // still inside the 1024 cells a side; a scale of 12 would pass the edge.
    const GridCellId goal = makeGridCellId(20 + 45 * scale, 20 + 90 * scale);
    IntArray cells;
    double nodes = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.map->findPath(start, goal, cells, -1.0f));
        nodes += static_cast<double>(f.map->searchNodes().size());
    }
    // One search per iteration, so there is no division by the pair count as in reportPerCall().
    state.counters["nodes"] = benchmark::Counter(nodes, benchmark::Counter::kAvgIterations);
    state.counters["path"] = static_cast<double>(cells.count());
}

// Both of these run the engine's search; here the Baseline name marks the path ten times shorter,
// not HeapAStar.
void Engine_PathSearchTenfold(benchmark::State& state) { searchAcrossField(state, 10); }
void Baseline_PathSearchTenfold(benchmark::State& state) { searchAcrossField(state, 1); }

} // namespace

// Each engine run is registered next to its baseline so that their results print in adjacent rows.
// The unit applies to the time columns only; "per_call" stays in seconds.
BENCHMARK(Engine_OpenField)->Unit(benchmark::kMicrosecond);
BENCHMARK(Baseline_OpenField)->Unit(benchmark::kMicrosecond);
BENCHMARK(Engine_OpenFieldBound30)->Unit(benchmark::kMicrosecond);
BENCHMARK(Baseline_OpenFieldBound30)->Unit(benchmark::kMicrosecond);
BENCHMARK(Engine_Maze)->Unit(benchmark::kMicrosecond);
BENCHMARK(Baseline_Maze)->Unit(benchmark::kMicrosecond);
BENCHMARK(Engine_Bridges)->Unit(benchmark::kMicrosecond);
BENCHMARK(Baseline_Bridges)->Unit(benchmark::kMicrosecond);
BENCHMARK(Engine_Unreachable)->Unit(benchmark::kMicrosecond);
BENCHMARK(Baseline_Unreachable)->Unit(benchmark::kMicrosecond);
BENCHMARK(Engine_UnreachableBound50)->Unit(benchmark::kMicrosecond);
BENCHMARK(Baseline_UnreachableBound50)->Unit(benchmark::kMicrosecond);
BENCHMARK(Engine_PathSearchTenfold)->Unit(benchmark::kMicrosecond);
BENCHMARK(Baseline_PathSearchTenfold)->Unit(benchmark::kMicrosecond);
