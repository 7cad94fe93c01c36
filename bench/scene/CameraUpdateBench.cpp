// bench/scene: a camera's update with its portal walk over a generated 8 x 8
// grid of rooms, each joined to its neighbours by a doorway, against the same
// update followed by a walk that copies its excluded sets, path and planes at
// every step. The counter "allocs" is the heap allocations per update, "areas"
// the areas seen. CameraUpdateTenfold: the update over a 20 x 32 grid, ten
// times the rooms, against the 8 x 8 grid, the camera in the same corner room
// looking the same way; "areas" gives how many more of them the walk sees.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "core/GameCore.h"
#include "core/Time.h"
#include "scene/PVSSystem.h"
#include "scene/Scene.h"
#include "scene/camera/CameraCore.h"
#include "scene/camera/PVSData.h"
#include "story/SaveGame.h"

namespace {

std::atomic<long> allocations{0};

} // namespace

// Every replaced form is kept out of line: inlined into a caller, GCC sees a
// block from malloc go to operator delete, or one from operator new go to
// free, and warns of a mismatched deallocation.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* p) noexcept
{
    std::free(p);
}

[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

// The nothrow forms are replaced too: left to the runtime, their blocks would
// come back through the plain delete above from another allocator.
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace {

constexpr int GridSide = 8;

struct GridShape {
    int columns;
    int rows;
};
constexpr GridShape SmallGrid{GridSide, GridSide};
constexpr GridShape TenfoldGrid{20, 32};
constexpr float RoomSize = 10.0f;

Matrix43 placedAt(const Vector& centre)
{
    Matrix43 m = Matrix43::identity();
    m.translation() = centre;
    return m;
}

// Rooms of the grid in rows along -z, doorways in the middle of every inner wall.
void buildGrid(PVSSystem& system, GridShape shape)
{
    const auto room = [shape](int x, int z) { return z * shape.columns + x; };
    for (int z = 0; z < shape.rows; ++z) {
        for (int x = 0; x < shape.columns; ++x) {
            auto area = std::make_unique<PVSArea>(&system);
            auto box = std::make_unique<IntersectionOBBox>();
            box->setTransformExtents(placedAt({x * RoomSize, 0.0f, -z * RoomSize}),
                                     {RoomSize / 2, RoomSize / 2, RoomSize / 2});
            area->boxes.push_back(std::move(box));
            system.areas.push_back(std::move(area));
        }
    }
    const auto join = [&system](int a, int b, const Vector& centre, const Vector& half) {
        auto portal = std::make_unique<PVSPortal>(&system);
        portal->box.setTransformExtents(placedAt(centre), half);
        portal->sides[0].area = a;
        portal->sides[1].area = b;
        const auto index = static_cast<int32_t>(system.portals.size());
        system.portals.push_back(std::move(portal));
        system.areas[static_cast<std::size_t>(a)]->portals.append(index);
        system.areas[static_cast<std::size_t>(b)]->portals.append(index);
    };
    for (int z = 0; z < shape.rows; ++z) {
        for (int x = 0; x < shape.columns; ++x) {
            if (x + 1 < shape.columns)
                join(room(x, z), room(x + 1, z), {(x + 0.5f) * RoomSize, 0.0f, -z * RoomSize}, {0.05f, 4.0f, 4.0f});
            if (z + 1 < shape.rows)
                join(room(x, z), room(x, z + 1), {x * RoomSize, 0.0f, -(z + 0.5f) * RoomSize}, {4.0f, 4.0f, 0.05f});
        }
    }
}

// The corner room, looking across the grid.
Matrix43 cornerView()
{
    Matrix43 m;
    const Vector forward = Vector{1.0f, 0.0f, -1.2f}.normalized();
    const Vector z = -forward;
    const Vector x = cross(Vector{0.0f, 1.0f, 0.0f}, z).normalized();
    m.axis(0) = x;
    m.axis(1) = cross(z, x);
    m.axis(2) = z;
    m.translation() = {0.0f, 0.0f, 0.0f};
    return m;
}

// The walk as the visibility data describes it: every step enters the next area
// with its own copies of the excluded sets, the path and the planes.
class CopyingWalk {
public:
    CopyingWalk(const PVSSystem& system, const CameraCore& camera) : system_(system), camera_(camera) {}

    void run(int32_t start, std::vector<uint8_t>& areaVisible)
    {
        visible_ = &areaVisible;
        eye_ = camera_.matrix.translation();
        const std::vector<PVSPlane> planes{{(-camera_.matrix.axis(2)).normalized(), eye_}};
        for (int32_t portal : system_.areas[static_cast<std::size_t>(start)]->portals.items) {
            const PVSPortal& p = *system_.portals[static_cast<std::size_t>(portal)];
            const int32_t next = p.sides[0].area == start ? p.sides[1].area : p.sides[0].area;
            enter(portal, next, p.excludedAreas.items, p.excludedPortals.items, {}, planes);
        }
    }

private:
    static bool contains(const std::vector<int32_t>& set, int32_t value)
    {
        return std::find(set.begin(), set.end(), value) != set.end();
    }

    void enter(int32_t portal, int32_t area, std::vector<int32_t> excludedAreas, std::vector<int32_t> excludedPortals,
               std::vector<int32_t> path, std::vector<PVSPlane> planes)
    {
        if (area < 0 || contains(path, portal))
            return;
        const PVSPortal& through = *system_.portals[static_cast<std::size_t>(portal)];
        if (!camera_.frustum.test(through.box) || contains(excludedAreas, area))
            return;
        path.push_back(portal);
        (*visible_)[static_cast<std::size_t>(area)] = 1;
        appendPortalPlanes(through.box, eye_, planes);
        for (int32_t next : system_.areas[static_cast<std::size_t>(area)]->portals.items) {
            if (next == portal)
                continue;
            const PVSPortal& beyond = *system_.portals[static_cast<std::size_t>(next)];
            const int32_t nextArea = beyond.sides[0].area == area ? beyond.sides[1].area : beyond.sides[0].area;
            std::vector<int32_t> areas = excludedAreas;
            areas.insert(areas.end(), beyond.excludedAreas.items.begin(), beyond.excludedAreas.items.end());
            std::vector<int32_t> portals = excludedPortals;
            portals.insert(portals.end(), beyond.excludedPortals.items.begin(), beyond.excludedPortals.items.end());
            if (!contains(portals, next) && !contains(areas, nextArea) && !outsideAnyPlane(beyond.box, planes))
                enter(next, nextArea, areas, portals, path, planes);
        }
    }

    const PVSSystem& system_;
    const CameraCore& camera_;
    std::vector<uint8_t>* visible_ = nullptr;
    Vector eye_{};
};

// A current scene holding the grid (or none) with one camera in its corner room.
class GridScene {
public:
    explicit GridScene(bool withGrid, GridShape shape = SmallGrid)
    {
        GameCore& core = GameCore::instance();
        core.cameraMode() = 5;  // the camera keeps its own matrix
        scene_ = std::make_unique<Scene>("grid");
        if (withGrid)
            buildGrid(scene_->pvs, shape);
        scene_->cameras.push_back(std::make_unique<CameraCore>(scene_.get(), "default"));
        scene_->currentCamera = 0;
        core.saveGame().setCurrentScene(scene_.get());
        camera().setMatrix(cornerView(), CurrentTime(-1.0));
    }
    ~GridScene()
    {
        GameCore::instance().saveGame().setCurrentScene(nullptr);
        scene_->release();
    }
    GridScene(const GridScene&) = delete;
    GridScene& operator=(const GridScene&) = delete;

    CameraCore& camera() { return *scene_->cameras.front(); }
    Scene& scene() { return *scene_; }

private:
    std::unique_ptr<Scene> scene_;
};

CurrentTime frame(double seconds)
{
    CurrentTime time;
    time.game = {seconds, 1.0 / 60.0, 0.0};
    time.world = time.game;
    time.real = time.game;
    return time;
}

// Updates the grid's camera once per iteration.
void updateGridCamera(benchmark::State& state, GridShape shape)
{
    GridScene grid(true, shape);
    double now = 1.0;
    grid.camera().update(frame(now));
    long visible = 0;
    const long before = allocations.load();
    for (auto _ : state) {
        now += 1.0 / 60.0;
        grid.camera().update(frame(now));
        visible = static_cast<long>(std::count_if(grid.camera().pvs.areaStates.begin(),
                                                  grid.camera().pvs.areaStates.end(),
                                                  [](const PVSState& s) { return s.visible != 0; }));
        benchmark::DoNotOptimize(visible);
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
    state.counters["areas"] = static_cast<double>(visible);
}

void Engine_CameraUpdateGrid(benchmark::State& state)
{
    updateGridCamera(state, SmallGrid);
}

void Engine_CameraUpdateTenfold(benchmark::State& state)
{
    updateGridCamera(state, TenfoldGrid);
}

void Baseline_CameraUpdateTenfold(benchmark::State& state)
{
    updateGridCamera(state, SmallGrid);
}

void Baseline_CameraUpdateGrid(benchmark::State& state)
{
    GridScene empty(false);
    GridScene grid(true);
    GameCore::instance().saveGame().setCurrentScene(&empty.scene());
    CameraCore& camera = empty.camera();
    double now = 1.0;
    camera.update(frame(now));
    grid.camera().update(frame(now));
    std::vector<uint8_t> visible(grid.scene().pvs.areas.size(), 0);
    const long before = allocations.load();
    for (auto _ : state) {
        now += 1.0 / 60.0;
        camera.update(frame(now));
        std::fill(visible.begin(), visible.end(), 0);
        visible[0] = 1;
        CopyingWalk(grid.scene().pvs, grid.camera()).run(0, visible);
        benchmark::DoNotOptimize(visible.data());
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
    state.counters["areas"] = static_cast<double>(std::count(visible.begin(), visible.end(), 1));
}

} // namespace

BENCHMARK(Engine_CameraUpdateGrid);
BENCHMARK(Baseline_CameraUpdateGrid);
BENCHMARK(Engine_CameraUpdateTenfold);
BENCHMARK(Baseline_CameraUpdateTenfold);
