// bench/model: one frame of models on the null device's fixed pipeline: the
// four update phases of every model, the render context's visibility and
// queueing and the drawing of the queued items.
//   ModelFrameTenfold: 1,000 models against 100 (goal: at most 10.5x).
//   SleepingModels: 1,000 models updated only when visible, outside every
//   visible area, beside 100 visible ones, against the 100 alone (goal: at
//   most 1.3x).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/Time.h"
#include "model/MeshInstance.h"
#include "model/Model.h"
#include "render/VideoSystem.h"
#include "tests/model/ModelFixture.h"
#include "tests/model/SeamScene.h"
#include "tools/packwriter/DdsWriter.h"

namespace {

// Two elements of two subsets each on "rock", not skinned.
packwriter::ModelRecord frameModelRecord()
{
    packwriter::MeshRecord mesh = modeltest::simpleMesh(3, 2);
    mesh.bones.clear();
    mesh.ranges = {modeltest::range(0, 3, 0, 1), modeltest::range(0, 3, 3, 1)};
    auto record = modeltest::oneElementModel(mesh, "body");
    record.elements.push_back(modeltest::oneElementModel(mesh, "lid").elements[0]);
    return record;
}

class ModelFrame {
public:
    // `visible` models within view, then `sleeping` ones updated only when
    // visible and outside every visible area.
    ModelFrame(int visible, int sleeping)
    {
        fixture.video.video.settings(1).details = 0;
        // Every model draws on its own, none in instance groups.
        meshInstanceConfig().minInstancesPerGroup = -1;
        packwriter::DdsImage image{packwriter::DdsFormat::A8R8G8B8, 4, 4};
        image.levels.push_back(
            packwriter::ddsLevel(packwriter::DdsFormat::A8R8G8B8, std::vector<uint32_t>(16, 0xFF808080u), 4, 4));
        fixture.package.add(".dds", "", "rock", packwriter::ddsFile(image), packwriter::BlockMode::Raw);
        fixture.add("crate", frameModelRecord());
        // The models find a light set where they stand, as in a lit scene.
        scene.placeLightSet = "yard";
        ok = fixture.start();
        for (int i = 0; ok && i < visible + sleeping; ++i) {
            const std::string name = "m" + std::to_string(i);
            auto& model = models.emplace_back(std::make_unique<Model>(&scene, fixture.slot("crate"), name.c_str()));
            Matrix43 place = Matrix43::identity();
            place.translation() = {static_cast<float>(i % 40), 0.0f, 2.0f + static_cast<float>(i / 40)};
            ok = model->initialize(place, 0) && model->push();
            if (ok && i >= visible) {
                // Outside every visible area: its entry of the visible sets marks each element.
                ok = model->pvsIndex >= 0;
                model->flags2 |= modelflag2::UpdateWhenVisible;
                scene.hideEntry(static_cast<std::size_t>(std::max(model->pvsIndex, 0)), model->elements.size());
            }
        }
    }
    ~ModelFrame()
    {
        for (auto& model : models) {
            if (model->hasFlag(modelflag::Registered))
                model->pop(0);
        }
    }

    void frame()
    {
        // While the null device logs its calls, the log is kept to one frame.
        fixture.video.control->clearLog();
        time.game.time = time.world.time = time.real.time = time.game.time + 0.04;
        time.game.delta = time.world.delta = time.real.delta = 0.04;
        // Each phase over every model before the next, in the game loop's order.
        for (auto& model : models)
            model->updateFrame(time, 0);
        for (auto& model : models)
            model->updateSubStep(time, 0);
        for (auto& model : models)
            model->updateSubStepLate(time, 0);
        for (auto& model : models)
            model->updateRender(time, 0);
        const Matrix43 camera = Matrix43::identity();
        fixture.render.context().update(&camera);
        fixture.render.context().render();
    }

    bool ok = false;
    modeltest::ModelFixture fixture;
    modeltest::SeamScene scene;
    std::vector<std::unique_ptr<Model>> models;
    CurrentTime time;
};

void runFrames(benchmark::State& state, int visible, int sleeping)
{
    ModelFrame frame(visible, sleeping);
    if (!frame.ok) {
        state.SkipWithError("the models could not be pushed");
        return;
    }
    frame.frame();
    state.counters["draws"] = static_cast<double>(frame.fixture.video.control->callCount("DrawIndexedPrimitive"));
    // Nothing reads the device's log after this: its calls write no texts.
    frame.fixture.video.control->setRecording(false);
    for (auto _ : state)
        frame.frame();
}

void Engine_ModelFrameTenfold(benchmark::State& state)
{
    runFrames(state, 1000, 0);
}
void Baseline_ModelFrameTenfold(benchmark::State& state)
{
    runFrames(state, 100, 0);
}
void Engine_SleepingModels(benchmark::State& state)
{
    runFrames(state, 100, 1000);
}
void Baseline_SleepingModels(benchmark::State& state)
{
    runFrames(state, 100, 0);
}

} // namespace

BENCHMARK(Engine_ModelFrameTenfold)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_ModelFrameTenfold)->Unit(benchmark::kMillisecond);
BENCHMARK(Engine_SleepingModels)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_SleepingModels)->Unit(benchmark::kMillisecond);
