// bench/scene: the rain map's height map read from its ".raindata" form, a
// 64 x 64-cell map at 4 samples per unit with every subcell sampled, against
// one bulk copy of each of its four arrays out of the same bytes; and one cell
// mesh at 12 samples per unit built (samples in the order of the quads, their
// random phases and columns, the shuffle) against the same vertices written
// into a mesh in order.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/DataStream.h"
#include "render/RainMapData.h"
#include "scene/SceneRain.h"
#include "tools/packwriter/RainWriter.h"

namespace {

const packwriter::Bytes& rainBenchFile(uint32_t n, uint32_t cells)
{
    static const packwriter::Bytes wide = packwriter::rainDataFile(packwriter::rainDataFromFunction(
        4, {0.0f, 0.0f, 0.0f}, 64, 64, [](float x, float z) { return 0.01f * x - 0.02f * z; }));
    static const packwriter::Bytes fine = packwriter::rainDataFile(
        packwriter::rainDataFromFunction(12, {0.0f, 0.0f, 0.0f}, 1, 1, [](float x, float z) { return 0.5f * x + z; }));
    return n == 4 && cells == 64 ? wide : fine;
}

void rainBenchFill(MemoryStream& stream, const packwriter::Bytes& bytes)
{
    stream.write(bytes.data(), static_cast<int>(bytes.size()));
}

void Engine_RainHeightMapRead(benchmark::State& state)
{
    MemoryStream stream;
    rainBenchFill(stream, rainBenchFile(4, 64));
    RainHeightMap map;
    for (auto _ : state) {
        stream.setPosition(0);
        benchmark::DoNotOptimize(map.read(stream));
        benchmark::DoNotOptimize(map.heights.data());
    }
    if (map.cellCount() != 64 * 64)
        state.SkipWithError("the height map did not read");
}

// The same bytes taken as four counted arrays, each one copy.
void Baseline_RainHeightMapRead(benchmark::State& state)
{
    const packwriter::Bytes& bytes = rainBenchFile(4, 64);
    std::vector<int32_t> first, valid;
    std::vector<uint8_t> subcells;
    std::vector<int16_t> heights;
    for (auto _ : state) {
        std::size_t at = 24;
        const auto take = [&](auto& items) {
            uint32_t count = 0;
            std::memcpy(&count, bytes.data() + at, 4);
            at += 4;
            items.resize(count);
            const std::size_t size = count * sizeof(items[0]);
            std::memcpy(items.data(), bytes.data() + at, size);
            at += size;
        };
        take(first);
        take(valid);
        take(subcells);
        take(heights);
        benchmark::DoNotOptimize(heights.data());
    }
}

void Engine_RainCellMesh(benchmark::State& state)
{
    MemoryStream stream;
    rainBenchFill(stream, rainBenchFile(12, 1));
    stream.setPosition(0);
    Q7RainMapData data("bench");
    data.settings.samplesPerUnit = 12;
    if (data.read(stream, false) < 0) {
        state.SkipWithError("the height map did not read");
        return;
    }
    for (auto _ : state) {
        RainCellSlot slot;
        SceneRain::fillRainSlotMesh(data, slot);
        benchmark::DoNotOptimize(slot.mesh->data());
    }
}

// The vertices of a full n = 12 cell written in order, without the sample walk,
// the random numbers or the shuffle.
void Baseline_RainCellMesh(benchmark::State& state)
{
    constexpr int Quads = 100 * 12 * 12;
    for (auto _ : state) {
        Q7MeshStream_Q7MS_LM_N mesh(4 * Quads);
        for (int vertex = 0; vertex < 4 * Quads; ++vertex) {
            const auto at = static_cast<float>(vertex);
            mesh.setPosition(vertex, Vector{at, 0.0f, at});
            mesh.setNormal(vertex, Vector{at, 1.0f, 0.0f});
            mesh.setBaseUv(vertex, StreamUv{0.5f, 1.0f});
            mesh.setLightmapUv(vertex, StreamUv{0.25f, at});
        }
        benchmark::DoNotOptimize(mesh.data());
    }
}

} // namespace

BENCHMARK(Engine_RainHeightMapRead);
BENCHMARK(Baseline_RainHeightMapRead);
BENCHMARK(Engine_RainCellMesh);
BENCHMARK(Baseline_RainCellMesh);
