// Particle layers written through the quad batch, every layer's material
// comparing equal to the last so that all of them make one run, against
// copying the same vertices, already built, into one locked buffer and drawing
// them: the floor of what a frame's particles cost the batch on the engine's
// side. Both run on the null device, which keeps the buffer in memory.
// ParticleQuadsTenfold: the batch's 800 layers against its 80, whose ratio
// is 10 when its time grows with the vertices alone (800 layers wrap the
// 50,000-vertex ring five times a frame, 80 layers never).

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "render/Material.h"
#include "render/QuadBatch.h"
#include "render/RenderCore.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/render/VideoFixture.h"

namespace {

constexpr int Layers = 80;
constexpr int TenfoldLayers = 10 * Layers;
constexpr int ParticlesPerLayer = 60;

std::vector<ParticleRecord> layerParticles(int layer)
{
    std::vector<ParticleRecord> particles(ParticlesPerLayer);
    for (int i = 0; i < ParticlesPerLayer; ++i) {
        ParticleRecord& p = particles[static_cast<std::size_t>(i)];
        p.active = 1;
        p.uExtent = p.vExtent = 0.25f;
        p.colour = {1.0f, 0.8f, 0.6f};
        p.alpha = 0.5f;
        p.position = {static_cast<float>(i), static_cast<float>(layer), 10.0f};
        p.width = p.height = 0.5f;
        p.direction = {0.0f, 1.0f, 0.0f};
    }
    return particles;
}

struct BatchScene {
    explicit BatchScene(int layerCount = Layers)
    {
        fixture.start();
        render.initialize();
        render.allocate_device();
        render.renderFrame();
        for (int k = 0; k < layerCount; ++k) {
            materials.push_back(std::make_unique<Material>());
            layers.push_back(layerParticles(k));
        }
    }

    videotest::VideoFixture fixture;
    StillFrameSystem stillFrames;
    RenderCore render{fixture.video, stillFrames};
    std::vector<std::unique_ptr<Material>> materials;
    std::vector<std::vector<ParticleRecord>> layers;
};

// Writes every layer of the scene through the batch, once per iteration.
void writeLayers(benchmark::State& state, BatchScene& scene)
{
    QuadBatch& batch = scene.render.quadBatch();
    for (auto _ : state) {
        for (std::size_t k = 0; k < scene.layers.size(); ++k)
            batch.addParticles(scene.layers[k], BillboardDirection, scene.materials[k].get(), false);
        batch.finishPass();
        state.PauseTiming();
        scene.fixture.control->clearLog();
        state.ResumeTiming();
    }
}

void Engine_ParticleQuads(benchmark::State& state)
{
    BatchScene scene;
    writeLayers(state, scene);
}

void Engine_ParticleQuadsTenfold(benchmark::State& state)
{
    BatchScene scene(TenfoldLayers);
    writeLayers(state, scene);
}

void Baseline_ParticleQuadsTenfold(benchmark::State& state)
{
    BatchScene scene;
    writeLayers(state, scene);
}

void Baseline_ParticleQuads(benchmark::State& state)
{
    BatchScene scene;
    QuadBatch& batch = scene.render.quadBatch();
    // The vertices the batch wrote, taken from its buffer once.
    for (int k = 0; k < Layers; ++k)
        batch.addParticles(scene.layers[static_cast<std::size_t>(k)], BillboardDirection,
                           scene.materials[static_cast<std::size_t>(k)].get(), false);
    std::vector<BatchVertex> vertices(static_cast<std::size_t>(batch.used));
    std::memcpy(vertices.data(), batch.stream.lock(platform::gfx::lock::NOOVERWRITE),
                vertices.size() * sizeof(BatchVertex));
    batch.stream.unlock();
    // The batch's draw leaves its buffer bound as stream 0.
    batch.finishPass();
    platform::gfx::Device* device = scene.render.video().device().device();
    const auto triangles = static_cast<uint32_t>(vertices.size() / 3);
    for (auto _ : state) {
        uint8_t* target = batch.stream.lock(platform::gfx::lock::DISCARD);
        std::memcpy(target, vertices.data(), vertices.size() * sizeof(BatchVertex));
        batch.stream.unlock();
        device->drawPrimitive(platform::gfx::PrimitiveType::TRIANGLELIST, 0, triangles);
        state.PauseTiming();
        scene.fixture.control->clearLog();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(Engine_ParticleQuads);
BENCHMARK(Baseline_ParticleQuads);
BENCHMARK(Engine_ParticleQuadsTenfold);
BENCHMARK(Baseline_ParticleQuadsTenfold);
