// bench/scene: a frame's particle work for scene effects of two layers of 60
// points each, all in view of the current camera: every particle's two update
// phases, the render context's visibility test and queueing (one item per
// layer, every item of depth 0), and the drawing of the queued items into the
// quad batch, on the null device. ParticleFrameTenfold: 1,000 effects against
// 100, whose ratio is 10 when the frame's work grows with the effects alone.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/Time.h"
#include "render/RenderCore.h"
#include "render/VideoSystem.h"
#include "scene/Particle.h"
#include "scene/ParticleData.h"
#include "scene/Scene.h"
#include "scene/camera/CameraCore.h"
#include "story/SaveGame.h"
#include "tests/render/VideoFixture.h"
#include "tests/support/RecordingProgress.h"
#include "tools/packwriter/ParticleWriter.h"

namespace {

constexpr int FrameEffects = 100;
constexpr int FramePointsPerLayer = 60;
constexpr double ParticleFrameSeconds = 1.0 / 30.0;

// Two layers that emit nothing; the points the records place live on.
packwriter::Bytes steadyFrameEffect()
{
    packwriter::ParticleLayerSpec layer;
    layer.cumulativeA = layer.cumulativeB = packwriter::particleConstant(0.0);
    layer.maxPoints = FramePointsPerLayer;
    packwriter::ParticleLayerSpec second = layer;
    second.renderOrder = 1;
    packwriter::ParticleEffectSpec effect;
    effect.layers = {layer, second};
    return packwriter::particleEffectFile(effect);
}

// Effect `k`: 60 points a layer on a grid in front of the camera, with a
// life long enough to outlast the run.
packwriter::Bytes frameEffectRecord(int k)
{
    packwriter::ParticleSaveSpec record;
    record.flags |= particleflags::Active;
    for (int layer = 0; layer < 2; ++layer) {
        packwriter::ParticleLayerSaveSpec saved;
        saved.index = layer;
        saved.emitting = 0;
        for (int i = 0; i < FramePointsPerLayer; ++i) {
            packwriter::ParticlePointSpec point;
            point.position = {static_cast<float>(i % 10) - 5.0f, static_cast<float>(i / 10) - 3.0f,
                              -static_cast<float>(k % 50) * 0.1f};
            point.boundsPosition = point.position;
            point.width = point.height = 0.25f;
            point.invLife = 1.0e-6f;
            saved.points.push_back(point);
        }
        record.layers.push_back(saved);
    }
    return packwriter::particleSave(record);
}

class ParticleFrame {
public:
    explicit ParticleFrame(int effects)
    {
        GameCore& core = GameCore::instance();
        core.video().setConfig(core.config());
        core.video().loadRuntime(videotest::null::createApi(control));
        core.video().findResolutions();
        VideoSettings& settings = core.video().settingsInForce();
        settings.windowMode = true;
        settings.width = 1024;
        settings.height = 768;
        settings.details = 0;
        core.render().initialize();
        core.render().allocate_device();
        core.video().device().beginFrame();

        scene = std::make_unique<Scene>("bench");
        scene->cameras.push_back(std::make_unique<CameraCore>(scene.get(), "default"));
        scene->currentCamera = 0;
        core.saveGame().setCurrentScene(scene.get());
        Matrix43 eye = Matrix43::identity();
        eye.translation() = {0.0f, 0.0f, 20.0f};
        camera().setMatrix(eye, CurrentTime());

        packwriter::Bytes file = steadyFrameEffect();
        MemoryStream data(file.data(), static_cast<int>(file.size()));
        slot.entry.loadHeader(&data);
        for (int k = 0; k < effects; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "effect_%d", k);
            particles.push_back(std::make_unique<Particle>(name, &slot));
            packwriter::Bytes record = frameEffectRecord(k);
            MemoryStream stream(record.data(), static_cast<int>(record.size()));
            particles.back()->read(stream);
            particles.back()->push();
        }
    }
    ~ParticleFrame()
    {
        particles.clear();
        slot.entry.releaseData();
        GameCore& core = GameCore::instance();
        core.saveGame().setCurrentScene(nullptr);
        scene->release();
        scene.reset();
        core.video().device().endScene();
        core.render().release();
        core.video().release();
    }
    ParticleFrame(const ParticleFrame&) = delete;
    ParticleFrame& operator=(const ParticleFrame&) = delete;

    CameraCore& camera() { return *scene->cameras.front(); }

    void frame()
    {
        clock += ParticleFrameSeconds;
        CurrentTime time;
        time.game = time.world = time.real = {clock, ParticleFrameSeconds, 0.0};
        for (const auto& particle : particles) {
            particle->updateFrame(time, 0);
            particle->updateRender(time, 0);
        }
        RenderCore& render = GameCore::instance().render();
        render.context().update(&camera().matrix);
        render.context().render();
        render.quadBatch().finishPass();
    }

    std::shared_ptr<videotest::null::Control> control = std::make_shared<videotest::null::Control>(
        videotest::null::Config{{videotest::adapter("Null Graphics Adapter", videotest::commonModes())}});
    PathTable paths;
    FilePackageSystem packages{paths};
    ClockSet clocks;
    testsupport::RecordingProgress progress;
    ResourceServices services{packages, clocks, progress};
    ParticleDataSlot slot{"steady", resourcekinds::Particle, services};
    std::unique_ptr<Scene> scene;
    std::vector<std::unique_ptr<Particle>> particles;
    double clock = 0.0;
};

void runParticleFrames(benchmark::State& state, int effects)
{
    ParticleFrame frame(effects);
    // The null device's log of calls is not read here: its texts are spared.
    frame.control->setRecording(false);
    for (auto _ : state)
        frame.frame();
    state.counters["points"] = static_cast<double>(frame.particles.front()->layers[0]->pointCount()) * 2.0 * effects;
}

void Engine_ParticleFrameTenfold(benchmark::State& state)
{
    runParticleFrames(state, 10 * FrameEffects);
}

void Baseline_ParticleFrameTenfold(benchmark::State& state)
{
    runParticleFrames(state, FrameEffects);
}

} // namespace

BENCHMARK(Engine_ParticleFrameTenfold);
BENCHMARK(Baseline_ParticleFrameTenfold);
