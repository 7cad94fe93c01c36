// bench/scene: a frame of a full particle layer of 3,000 points asked for 300
// new points a frame. The engine side replaces the 300 oldest (replace method
// 1), the baseline keeps its points and carries the request over (method 0):
// the ratio is what making room costs over the frame's point steps.

#include <benchmark/benchmark.h>

#include <memory>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "scene/Particle.h"
#include "tests/support/RecordingProgress.h"
#include "tools/packwriter/ParticleWriter.h"

namespace {

constexpr int LayerPoints = 3000;
constexpr double FrameSeconds = 1.0 / 30.0;

// The effect's data, read through a slot of its own as the repository would.
class EvictingEffect {
public:
    explicit EvictingEffect(int32_t replaceMethod)
    {
        packwriter::ParticleLayerSpec layer;
        layer.emitShape = 1;
        layer.outerRadius = 1.0f;
        layer.velocitySpread = {1.0f, 1.0f, 1.0f};
        layer.lifeMin = layer.lifeMax = packwriter::particleConstant(1.0e6);
        // 300 points a frame of a thirtieth of a second.
        layer.cumulativeA = layer.cumulativeB = packwriter::particleRamp(0.0, 300.0 * 30.0);
        layer.maxPoints = LayerPoints;
        layer.replaceMethod = replaceMethod;
        packwriter::ParticleEffectSpec effect;
        effect.layers = {layer};
        packwriter::Bytes file = packwriter::particleEffectFile(effect);
        MemoryStream stream(file.data(), static_cast<int>(file.size()));
        slot.entry.loadHeader(&stream);
        particle = Particle::createForStillFrame(false, slot, "evicting");
        particle->initialize(Matrix43::identity(), false, CurrentTime());
        particle->push();
        while (particle->layers[0]->pointCount() < LayerPoints)
            frame();
    }
    ~EvictingEffect()
    {
        particle.reset();
        slot.entry.releaseData();
    }

    void frame()
    {
        clock += FrameSeconds;
        CurrentTime time;
        time.game = time.world = time.real = {clock, FrameSeconds, 0.0};
        particle->updateRender(time, 0);
    }

    PathTable paths;
    FilePackageSystem packages{paths};
    ClockSet clocks;
    testsupport::RecordingProgress progress;
    ResourceServices services{packages, clocks, progress};
    ParticleDataSlot slot{"evicting", resourcekinds::Particle, services};
    std::unique_ptr<Particle> particle;
    double clock = 0.0;
};

void runFrames(benchmark::State& state, int32_t replaceMethod)
{
    EvictingEffect effect(replaceMethod);
    for (auto _ : state) {
        effect.frame();
        benchmark::DoNotOptimize(effect.particle->layers[0]->points.data());
    }
    state.counters["points"] = static_cast<double>(effect.particle->layers[0]->pointCount());
}

void Engine_ParticleEvictOldest(benchmark::State& state)
{
    runFrames(state, 1);
}

void Baseline_ParticleEvictOldest(benchmark::State& state)
{
    runFrames(state, 0);
}

} // namespace

BENCHMARK(Engine_ParticleEvictOldest);
BENCHMARK(Baseline_ParticleEvictOldest);
