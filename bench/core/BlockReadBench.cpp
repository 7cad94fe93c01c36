// Reading compressed blocks through the engine's stream against zlib's own
// uncompress of the same payloads: one block of 4 KiB or 1 MiB, 200 blocks of
// 1 MiB and 2,000 small blocks of mixed text and binary.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/DataStream.h"

namespace {

// Mixed text and binary, roughly as packed game data compresses.
std::vector<uint8_t> samplePayload(size_t size, uint32_t seed = 12345)
{
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = (i / 4096) % 2 == 0 ? static_cast<uint8_t>("resource name text "[i % 19])
                                        : static_cast<uint8_t>((state >> 16) & 0x3f);
    }
    return bytes;
}

struct Sample {
    std::vector<uint8_t> raw;
    MemoryStream block;
    std::vector<uint8_t> zlibOnly;
};

Sample& sample(size_t size)
{
    static std::vector<std::unique_ptr<Sample>> samples;
    for (auto& s : samples)
        if (s->raw.size() == size)
            return *s;
    auto s = std::make_unique<Sample>();
    s->raw = samplePayload(size);
    MemoryStream source;
    source.write(s->raw.data(), static_cast<int>(s->raw.size()));
    source.writeBlock(true, 6, s->block);
    uLongf bound = compressBound(static_cast<uLong>(size));
    s->zlibOnly.resize(bound);
    compress2(s->zlibOnly.data(), &bound, s->raw.data(), static_cast<uLong>(size), 6);
    s->zlibOnly.resize(bound);
    samples.push_back(std::move(s));
    return *samples.back();
}

void Engine_BlockRead(benchmark::State& state)
{
    Sample& s = sample(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        MemoryStream source(s.block.data(), s.block.size());
        MemoryStream target;
        benchmark::DoNotOptimize(target.readBlock(-1, true, source));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Baseline_BlockRead(benchmark::State& state)
{
    Sample& s = sample(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> out(s.raw.size());
    for (auto _ : state) {
        uLongf length = static_cast<uLongf>(out.size());
        benchmark::DoNotOptimize(uncompress(out.data(), &length, s.zlibOnly.data(), static_cast<uLong>(s.zlibOnly.size())));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

struct FileSet {
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<std::vector<uint8_t>> zlibOnly;
    std::vector<std::size_t> rawSizes;
    std::size_t rawTotal = 0;
};

// Case 0: 200 files of 1 MiB; case 1: 2,000 small files of 200 bytes to 16 KiB.
FileSet& fileSet(int which)
{
    static std::unique_ptr<FileSet> sets[2];
    if (sets[which])
        return *sets[which];
    auto set = std::make_unique<FileSet>();
    const int count = which == 0 ? 200 : 2000;
    for (int i = 0; i < count; ++i) {
        const std::size_t size = which == 0 ? (1u << 20) : 200 + (static_cast<std::size_t>(i) * 7919u) % 16184u;
        const std::vector<uint8_t> raw = samplePayload(size, static_cast<uint32_t>(i) + 1);
        MemoryStream source;
        source.write(raw.data(), static_cast<int>(raw.size()));
        MemoryStream block;
        source.writeBlock(true, 6, block);
        set->blocks.emplace_back(block.data(), block.data() + block.size());
        uLongf bound = compressBound(static_cast<uLong>(size));
        std::vector<uint8_t> packed(bound);
        compress2(packed.data(), &bound, raw.data(), static_cast<uLong>(size), 6);
        packed.resize(bound);
        set->zlibOnly.push_back(std::move(packed));
        set->rawSizes.push_back(size);
        set->rawTotal += size;
    }
    sets[which] = std::move(set);
    return *sets[which];
}

void Engine_BlockReadFiles(benchmark::State& state)
{
    FileSet& set = fileSet(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (std::vector<uint8_t>& block : set.blocks) {
            MemoryStream source(block.data(), static_cast<int>(block.size()));
            MemoryStream target;
            benchmark::DoNotOptimize(target.readBlock(-1, true, source));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.rawTotal));
}

void Baseline_BlockReadFiles(benchmark::State& state)
{
    FileSet& set = fileSet(static_cast<int>(state.range(0)));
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

} // namespace

BENCHMARK(Engine_BlockReadFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_BlockReadFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Engine_BlockRead)->Arg(4096)->Arg(1 << 20);
BENCHMARK(Baseline_BlockRead)->Arg(4096)->Arg(1 << 20);
