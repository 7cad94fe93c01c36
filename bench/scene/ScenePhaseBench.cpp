// bench/scene: one sub-step's first and second update phases of a scene holding
// 1,000 objects, 250 in each of its model, light, particle and sprite lists,
// against the same two calls with the same update bits, in the same order, on a
// vector of pointers to the same objects. The scene's cost over the baseline is
// that of its handle lookups, schedules, link passes and the search for
// finished models.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/Time.h"
#include "model/Model.h"
#include "scene/Scene.h"

namespace {

constexpr int PhaseObjectsPerList = 250;

// An object whose phases only count.
class PhaseCounter final : public InertGameObject {
public:
    PhaseCounter(const char* name, GameObjectKind kind) : InertGameObject(name), kind_(kind) {}

    GameObjectKind kind() const override { return kind_; }
    const char* name() const override { return nameField(); }
    ObjectHandle ownerHandle() const override { return {}; }
    bool updateSubStep(const CurrentTime&, int32_t bits) override
    {
        calls += 1 + bits;
        return true;
    }
    bool updateSubStepLate(const CurrentTime&, int32_t bits) override
    {
        calls += 1 + bits;
        return true;
    }

    int64_t calls = 0;

private:
    GameObjectKind kind_;
};

// A scene with its four lists filled; `pointers` holds the same objects.
class PhaseScene {
public:
    PhaseScene() : scene_("bench")
    {
        for (int i = 0; i < PhaseObjectsPerList; ++i) {
            const std::string name = "object" + std::to_string(i);
            pointers.push_back(&scene_.addModel(std::make_unique<Model>(name.c_str())));
            add(Scene::List::Lights, name, GameObjectKind::Light);
            add(Scene::List::Particles, name, GameObjectKind::Particle);
            add(Scene::List::Sprites, name, GameObjectKind::Sprite);
        }
        // The scene walks its lists one after the other: so does the baseline.
        std::vector<GameObject*> ordered;
        for (std::size_t first = 0; first < 4; ++first) {
            for (std::size_t i = first; i < pointers.size(); i += 4)
                ordered.push_back(pointers[i]);
        }
        pointers = std::move(ordered);
    }
    ~PhaseScene() { scene_.release(); }

    Scene& scene() { return scene_; }
    std::vector<GameObject*> pointers;

private:
    void add(Scene::List list, const std::string& name, GameObjectKind kind)
    {
        pointers.push_back(&scene_.adopt(list, std::make_unique<PhaseCounter>(name.c_str(), kind)));
    }

    Scene scene_;
};

void Engine_ScenePhasePair(benchmark::State& state)
{
    PhaseScene objects;
    CurrentTime time;
    for (auto _ : state) {
        objects.scene().updateSubStep(time, 0);
        objects.scene().updateSubStepLate(time, 0);
    }
}

void Baseline_ScenePhasePair(benchmark::State& state)
{
    PhaseScene objects;
    CurrentTime time;
    int32_t offset = 0;
    for (auto _ : state) {
        offset = (offset + 1) % 40;
        // The models come first and get bits 0 and 3 in their turn, the other lists none.
        for (std::size_t i = 0; i < objects.pointers.size(); ++i) {
            const bool model = i < PhaseObjectsPerList;
            const int32_t bits = model && static_cast<int32_t>(i) % 40 == offset ? 9 : 0;
            objects.pointers[i]->updateSubStep(time, bits);
        }
        for (std::size_t i = 0; i < objects.pointers.size(); ++i) {
            const bool model = i < PhaseObjectsPerList;
            const int32_t bits = model && static_cast<int32_t>(i) % 40 == offset ? 9 : 0;
            objects.pointers[i]->updateSubStepLate(time, bits);
        }
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(Engine_ScenePhasePair);
BENCHMARK(Baseline_ScenePhasePair);
