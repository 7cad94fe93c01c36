// Finding a texture by name among 2,000 registered handlers against a plain
// bisection over a sorted vector of the same names: the floor a sorted
// registry can reach.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "render/textures/DXFileTextureHandler.h"
#include "render/textures/TextureManager.h"

namespace {

// Both benchmarks time one lookup per iteration, stepping through the list from names() in its
// generated order and wrapping at the end. The engine run registers a handler for each name before
// its timed loop; the baseline sorts a copy but still asks in the unsorted order.
constexpr int HandlerCount = 2000;

std::vector<std::string> names()
{
    std::vector<std::string> out;
    for (int i = 0; i < HandlerCount; ++i) {
        char name[32];
        // Since 7919 shares no factor with 2000, the suffixes run through 0 to 1999 without a
        // repeat, so the names are distinct yet unsorted: i = 1 gives "level01_texture_1919", i =
        // 2 "level02_texture_1838".
        std::snprintf(name, sizeof name, "level%02d_texture_%04d", i % 37, (i * 7919) % HandlerCount);
        out.push_back(name);
    }
    return out;
}

void Engine_TextureLookup(benchmark::State& state)
{
    const std::vector<std::string> wanted = names();
    TextureManager manager;
    for (const std::string& name : wanted)
        manager.insert(std::make_unique<DXPackedTextureHandler>(manager, name));
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.lookup(wanted[next], 0, false));
        next = next + 1 == wanted.size() ? 0 : next + 1;
    }
}

void Baseline_TextureLookup(benchmark::State& state)
{
    const std::vector<std::string> wanted = names();
    std::vector<std::string> sorted = wanted;
    std::sort(sorted.begin(), sorted.end());
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::lower_bound(sorted.begin(), sorted.end(), wanted[next]));
        next = next + 1 == wanted.size() ? 0 : next + 1;
    }
}

} // namespace

BENCHMARK(Engine_TextureLookup);
BENCHMARK(Baseline_TextureLookup);
