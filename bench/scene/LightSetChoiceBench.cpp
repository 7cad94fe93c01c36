// bench/scene: light sets chosen and pushed for 1,000 lights placed over a
// scene of 50 trigger volumes (10 x 5 rooms) with a set per time of day each:
// the scene's choice for a sphere of radius 1 about the light's place (the
// first volume it meets, else the default), then the set of that name from the library, stored as the
// light's. The baseline makes the same lookups over plain vectors: the boxes
// in a vector of values, the names in a sorted vector of (name, set) pairs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "scene/LightSetLibrary.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "tests/support/DataRoot.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/LightSetWriter.h"

namespace {

constexpr int LightSetBenchColumns = 10;
constexpr int LightSetBenchRows = 5;
constexpr int LightSetBenchAreas = LightSetBenchColumns * LightSetBenchRows;
constexpr int LightSetBenchLights = 1000;
constexpr float LightSetBenchRoom = 10.0f;
// The radius of the sphere a model's light set is chosen with by default.
constexpr float LightSetBenchRadius = 1.0f;

std::string lightSetBenchName(int index)
{
    return "set_" + std::to_string(index);
}

// The set an area takes at a time of day.
std::string lightSetBenchAreaSet(int area, int mode)
{
    return lightSetBenchName((area + mode * 7) % LightSetBenchAreas);
}

Vector lightSetBenchCentre(int area)
{
    return {static_cast<float>(area % LightSetBenchColumns) * LightSetBenchRoom, 0.0f,
            static_cast<float>(area / LightSetBenchColumns) * LightSetBenchRoom};
}

// The lights' places, a few beyond the rooms, and each light's time of day.
struct LightSetBenchLight {
    Vector place;
    int32_t mode;
};

std::vector<LightSetBenchLight> lightSetBenchLights()
{
    std::mt19937 random(4357);
    std::uniform_real_distribution<float> x(-8.0f, LightSetBenchColumns * LightSetBenchRoom + 3.0f);
    std::uniform_real_distribution<float> z(-8.0f, LightSetBenchRows * LightSetBenchRoom + 3.0f);
    std::vector<LightSetBenchLight> lights;
    for (int i = 0; i < LightSetBenchLights; ++i)
        lights.push_back({{x(random), 1.0f, z(random)}, i % 4});
    return lights;
}

// The packages with the 50 sets, the scene with its 50 volumes, made once.
class LightSetBenchWorld {
public:
    LightSetBenchWorld()
    {
        GameCore& core = GameCore::instance();
        packwriter::Package package;
        for (int i = 0; i < LightSetBenchAreas; ++i) {
            packwriter::LightSetFileSpec file;
            file.set.shadowPower = static_cast<float>(i);
            package.add(".ls", "", lightSetBenchName(i), packwriter::lightSetFile(file));
        }
        root_.writeRules("[pak/l#.pak]\r\n.ls >> lightsets\r\n");
        root_.writePackage("pak/l#.pak", 0, package);
        root_.initializePaths(core.paths());
        ok = core.packages().initialize() && core.lightSets().reset();
        scene_ = std::make_unique<Scene>("rooms");
        for (int mode = 0; mode < 4; ++mode)
            ok = scene_->setDefaultLightSet(lightSetBenchName(0).c_str(), mode) && ok;
        for (int area = 0; area < LightSetBenchAreas; ++area) {
            Q7Pose_Trigger pose;
            pose.setName("room_" + std::to_string(area));
            pose.matrix = Matrix43::identity();
            pose.matrix.translation() = lightSetBenchCentre(area);
            pose.size = {LightSetBenchRoom / 2, 4.0f, LightSetBenchRoom / 2};
            for (int mode = 0; mode < 4; ++mode)
                ok = scene_->setAreaLightSet(mode, pose, lightSetBenchAreaSet(area, mode).c_str()) && ok;
        }
    }
    ~LightSetBenchWorld() { scene_->release(); }
    LightSetBenchWorld(const LightSetBenchWorld&) = delete;
    LightSetBenchWorld& operator=(const LightSetBenchWorld&) = delete;

    Scene& scene() { return *scene_; }
    bool ok = false;

private:
    testsupport::TempDir dir_;
    testsupport::DataRoot root_{dir_};
    std::unique_ptr<Scene> scene_;
};

LightSetBenchWorld& lightSetBenchWorld()
{
    static LightSetBenchWorld world;
    return world;
}

void Engine_LightSetChoice(benchmark::State& state)
{
    LightSetBenchWorld& world = lightSetBenchWorld();
    if (!world.ok) {
        state.SkipWithError("the light sets did not load");
        return;
    }
    LightSetLibrary& library = GameCore::instance().lightSets();
    const std::vector<LightSetBenchLight> lights = lightSetBenchLights();
    std::vector<BoundingSphere> places(lights.size());
    for (std::size_t i = 0; i < lights.size(); ++i)
        buildSphereAt(places[i], lights[i].place, LightSetBenchRadius);
    std::vector<LightSet*> pushed(lights.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < lights.size(); ++i) {
            const LightSet* chosen = world.scene().selectModelLightSet(lights[i].mode, places[i]);
            pushed[i] = library.getLightSet(chosen->name, true);
        }
        benchmark::DoNotOptimize(pushed.data());
        benchmark::ClobberMemory();
    }
}

// The same choice and name lookup over plain vectors.
struct LightSetBenchBox {
    Vector centre;
    std::array<Vector, 3> axes;
    Vector extents;
    std::array<std::string, 4> sets;

    // Whether the sphere about `point` reaches into the box.
    bool meets(const Vector& point, float radius) const
    {
        const Vector offset = point - centre;
        float outside = 0.0f;
        for (int i = 0; i < 3; ++i) {
            const float beyond = std::fabs(dot(offset, axes[static_cast<std::size_t>(i)])) - extents[i];
            if (beyond > 0.0f)
                outside += beyond * beyond;
        }
        return outside <= radius * radius;
    }
};

void Baseline_LightSetChoice(benchmark::State& state)
{
    LightSetBenchWorld& world = lightSetBenchWorld();
    if (!world.ok) {
        state.SkipWithError("the light sets did not load");
        return;
    }
    LightSetLibrary& library = GameCore::instance().lightSets();
    std::vector<std::pair<std::string, LightSet*>> sorted;
    for (int i = 0; i < LightSetBenchAreas; ++i)
        sorted.emplace_back(lightSetBenchName(i), library.getLightSet(lightSetBenchName(i).c_str(), true));
    std::sort(sorted.begin(), sorted.end());
    std::vector<LightSetBenchBox> boxes;
    for (int area = 0; area < LightSetBenchAreas; ++area) {
        LightSetBenchBox box{lightSetBenchCentre(area),
                             {Vector{1.0f, 0.0f, 0.0f}, Vector{0.0f, 1.0f, 0.0f}, Vector{0.0f, 0.0f, 1.0f}},
                             {LightSetBenchRoom / 2, 4.0f, LightSetBenchRoom / 2},
                             {}};
        for (int mode = 0; mode < 4; ++mode)
            box.sets[static_cast<std::size_t>(mode)] = lightSetBenchAreaSet(area, mode);
        boxes.push_back(std::move(box));
    }
    const std::string fallback = lightSetBenchName(0);
    const std::vector<LightSetBenchLight> lights = lightSetBenchLights();
    std::vector<LightSet*> pushed(lights.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < lights.size(); ++i) {
            const std::string* name = &fallback;
            for (const LightSetBenchBox& box : boxes) {
                if (box.meets(lights[i].place, LightSetBenchRadius)) {
                    name = &box.sets[static_cast<std::size_t>(lights[i].mode)];
                    break;
                }
            }
            const auto found = std::lower_bound(sorted.begin(), sorted.end(), *name,
                                                [](const auto& entry, const std::string& wanted) {
                                                    return entry.first < wanted;
                                                });
            pushed[i] = found->second;
        }
        benchmark::DoNotOptimize(pushed.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(Engine_LightSetChoice);
BENCHMARK(Baseline_LightSetChoice);
