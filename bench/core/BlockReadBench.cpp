// Reading compressed blocks through the engine's stream against zlib's own
// uncompress of the same payloads: one block of 4 KiB or 1 MiB, 200 files of
// 1 MiB and 2,000 small files. The payloads stand for package contents:
// Lua scripts, settings text and mesh data in turn.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/core/Payloads.h"
#include "core/DataStream.h"

namespace {

using benchpayload::FileSet;

std::vector<uint8_t> zlibCompressed(const std::vector<uint8_t>& raw)
{
    uLongf bound = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(bound);
    compress2(packed.data(), &bound, raw.data(), static_cast<uLong>(raw.size()), 6);
    packed.resize(bound);
    return packed;
}

std::vector<uint8_t> engineBlock(const std::vector<uint8_t>& raw)
{
    MemoryStream source;
    source.write(raw.data(), static_cast<int>(raw.size()));
    MemoryStream block;
    source.writeBlock(true, 6, block);
    return {block.data(), block.data() + block.size()};
}

struct BlockSet {
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<std::vector<uint8_t>> zlibOnly;
    std::vector<std::size_t> rawSizes;
    std::size_t rawTotal = 0;

    void add(const std::vector<uint8_t>& raw)
    {
        blocks.push_back(engineBlock(raw));
        zlibOnly.push_back(zlibCompressed(raw));
        rawSizes.push_back(raw.size());
        rawTotal += raw.size();
    }
};

// Sets 0 and 1: one mixed block of 4 KiB or 1 MiB; set 2: the 200 files of
// 1 MiB; set 3: the 2,000 small files.
BlockSet& blockSet(int which)
{
    static std::unique_ptr<BlockSet> sets[4];
    if (sets[which])
        return *sets[which];
    auto set = std::make_unique<BlockSet>();
    if (which < 2) {
        set->add(benchpayload::mixedPayload(which == 0 ? 4096 : 1u << 20));
    } else {
        const FileSet files = which == 2 ? FileSet::Large : FileSet::Small;
        for (int i = 0; i < benchpayload::fileCount(files); ++i)
            set->add(benchpayload::setFile(files, i));
    }
    sets[which] = std::move(set);
    return *sets[which];
}

void readEngine(benchmark::State& state, BlockSet& set)
{
    for (auto _ : state) {
        for (std::vector<uint8_t>& block : set.blocks) {
            MemoryStream source(block.data(), static_cast<int>(block.size()));
            MemoryStream target;
            benchmark::DoNotOptimize(target.readBlock(-1, true, source));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.rawTotal));
}

void readBaseline(benchmark::State& state, BlockSet& set)
{
    for (auto _ : state) {
        for (std::size_t i = 0; i < set.zlibOnly.size(); ++i) {
            // The engine's reader allocates its output for every block; so does this.
            auto out = std::make_unique_for_overwrite<uint8_t[]>(set.rawSizes[i]);
            uLongf length = static_cast<uLongf>(set.rawSizes[i]);
            benchmark::DoNotOptimize(uncompress(out.get(), &length, set.zlibOnly[i].data(),
                                                static_cast<uLong>(set.zlibOnly[i].size())));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.rawTotal));
}

void Engine_BlockRead(benchmark::State& state)
{
    readEngine(state, blockSet(state.range(0) == 4096 ? 0 : 1));
}

void Baseline_BlockRead(benchmark::State& state)
{
    readBaseline(state, blockSet(state.range(0) == 4096 ? 0 : 1));
}

void Engine_BlockReadFiles(benchmark::State& state)
{
    readEngine(state, blockSet(2 + static_cast<int>(state.range(0))));
}

void Baseline_BlockReadFiles(benchmark::State& state)
{
    readBaseline(state, blockSet(2 + static_cast<int>(state.range(0))));
}

} // namespace

BENCHMARK(Engine_BlockReadFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_BlockReadFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Engine_BlockRead)->Arg(4096)->Arg(1 << 20);
BENCHMARK(Baseline_BlockRead)->Arg(4096)->Arg(1 << 20);
