// bench/scene: the automatic camera's update (area search, group, choice and
// matrix) over a waypoint list of 8 area volumes and 12 camera poses, the
// character standing in one of the areas, among 10,000 other poses against
// the same among 100: the list is sorted by name and searched by bisection,
// so the other poses should cost next to nothing.
//   CameraAutoPoses: 10,000 other poses against 100 (goal: at most 1.3x).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/Time.h"
#include "physics/PhysicsQueries.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/WaypointData.h"
#include "scene/camera/CameraAuto.h"
#include "scene/camera/CameraCore.h"
#include "story/SaveGame.h"

namespace {

// Builds a scene with area volumes, camera poses, filler poses and a hero, and makes it the
// current one so that the automatic camera can be updated alone. runAutoCamera constructs the
// scene, checks one update and then times further updates with advancing time. Both benchmarks
// share this path and differ only in the filler count. The constructor registers the scene and its
// physics queries with the GameCore singleton, and the destructor withdraws them, so only one such
// scene should live at a time.
constexpr int AreaCount = 8;
constexpr int CameraCount = 12;
constexpr float AreaSpacing = 30.0f;
constexpr float AreaHalf = 10.0f;

class AutoBenchHero final : public InertGameObject {
public:
    AutoBenchHero() : InertGameObject("hero") {}
    GameObjectKind kind() const override { return GameObjectKind::Model; }
    const char* name() const override { return nameField(); }
    ObjectHandle ownerHandle() const override { return {}; }
    bool worldMatrix(Matrix43& out) override
    {
        out = placement;
        return true;
    }
    Matrix43 placement = Matrix43::identity();
};

// Nothing under the cursor.
class AutoBenchSpace final : public PhysicsQueries {
public:
    // Returning the full maxDistance reports that the ray met nothing on its way.
    float traceRay(Vector&, const Vector&, const Vector&, float maxDistance, uint32_t) override { return maxDistance; }
    bool intersectScene(const Intersection&, uint32_t) override { return false; }
    bool applyToPathGrid(IntArray&, const GridCellMap&, float, IntArray*) override { return true; }
};

template <class Pose>
std::unique_ptr<Pose> benchPose(const std::string& name, const Vector& at)
{
    auto pose = std::make_unique<Pose>();
    pose->setName(name.c_str());
    pose->matrix = Matrix43::identity();
    pose->matrix.translation() = at;
    return pose;
}

class AutoCameraScene {
public:
    explicit AutoCameraScene(int others)
    {
        scene.waypointData = std::make_unique<WaypointDataInstance>();
        WaypointDataInstance& list = *scene.waypointData;
        for (int a = 0; a < AreaCount; ++a) {
            const Vector centre{static_cast<float>(a) * AreaSpacing, 0.0f, 0.0f};
            auto volume = benchPose<Q7Pose_Volume>("2d:area" + std::to_string(a), centre);
            // A square of 20 units around the centre; with centres 30 apart, area 0 covers x from
            // -10 to 10 and area 1 from 20 to 40, so no two areas overlap.
            volume->polygon.items = {{centre.x - AreaHalf, 0, -AreaHalf},
                                     {centre.x + AreaHalf, 0, -AreaHalf},
                                     {centre.x + AreaHalf, 0, AreaHalf},
                                     {centre.x - AreaHalf, 0, AreaHalf}};
            list.add(std::move(volume));
        }
        for (int c = 0; c < CameraCount; ++c) {
            // Twelve cameras over eight areas wrap round: areas 0 to 3 get two each, the rest one.
            // Area 0 has cam0 at x = 0 and cam8 at x = 8.
            const int area = c % AreaCount;
            list.add(
                benchPose<Q7Pose_Camera>("2d>area" + std::to_string(area) + ".cam" + std::to_string(c),
                                         {static_cast<float>(area) * AreaSpacing + static_cast<float>(c), 2.0f, 8.0f}));
        }
        // The other poses on both sides of the areas' and cameras' names.
        for (int i = 0; i < others; ++i) {
            char name[32];
            // Names starting with '1' sort before the "2d" names and those with 'z' after them: i
            // = 0 gives "100000", i = 1 "z00001". Half the fillers thus land on each side.
            std::snprintf(name, sizeof name, "%c%05d", i % 2 ? 'z' : '1', i);
            list.add(benchPose<Q7Pose_Point>(name, {static_cast<float>(i % 100), 0.0f, static_cast<float>(i / 100)}));
        }
        scene.cameras.push_back(std::make_unique<CameraCore>(&scene, "default"));
        scene.currentCamera = 0;
        // Inside area 0, whose square reaches 10 units from the origin along x and z.
        hero.placement.translation() = {1.0f, 0.0f, 2.0f};
        scene.mainCharacterHandle = hero.handle();
        GameCore::instance().setPhysicsQueries(&space);
        GameCore::instance().saveGame().setCurrentScene(&scene);
    }
    ~AutoCameraScene()
    {
        // The singleton outlives this object, so its pointers to scene and space are cleared
        // before those members are destroyed.
        GameCore::instance().saveGame().setCurrentScene(nullptr);
        GameCore::instance().setPhysicsQueries(nullptr);
        scene.mainCharacterHandle = {};
        scene.release();
    }

    bool update(double seconds)
    {
        CurrentTime time;
        // All three clocks get the same time and a step of 1/30 s, matching the advance in
        // runAutoCamera.
        time.game = time.world = time.real = {seconds, 1.0 / 30.0, 0.0};
        Matrix43 out;
        return scene.cameras.front()->autoCamera().update(out, time);
    }

    Scene scene{"auto_bench"};
    AutoBenchHero hero;
    AutoBenchSpace space;
};

void runAutoCamera(benchmark::State& state, int others)
{
    AutoCameraScene bench(others);
    double seconds = 1.0;
    // This untimed update proves that a camera is chosen, so a broken setup ends in an error
    // instead of a meaningless timing, and it keeps first-call work out of the loop.
    if (!bench.update(seconds)) {
        state.SkipWithError("the automatic camera chose no camera");
        return;
    }
    for (auto _ : state) {
        seconds += 1.0 / 30.0;
        benchmark::DoNotOptimize(bench.update(seconds));
    }
}

void Engine_CameraAutoPoses(benchmark::State& state)
{
    runAutoCamera(state, 10000);
}

void Baseline_CameraAutoPoses(benchmark::State& state)
{
    runAutoCamera(state, 100);
}

} // namespace

BENCHMARK(Engine_CameraAutoPoses);
BENCHMARK(Baseline_CameraAutoPoses);
