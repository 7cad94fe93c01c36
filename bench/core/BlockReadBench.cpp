// Reading a compressed block through the engine's stream against zlib's own
// uncompress of the same payload: zlib is the floor the block reader builds on.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/DataStream.h"

namespace {

// Mixed text and binary, roughly as packed game data compresses.
std::vector<uint8_t> samplePayload(size_t size)
{
    std::vector<uint8_t> bytes(size);
    uint32_t state = 12345;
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

} // namespace

BENCHMARK(Engine_BlockRead)->Arg(4096)->Arg(1 << 20);
BENCHMARK(Baseline_BlockRead)->Arg(4096)->Arg(1 << 20);
