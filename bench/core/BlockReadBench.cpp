// Reading compressed blocks through the engine's stream against zlib's own
// uncompress of the same payloads: one block of 4 KiB or 1 MiB, 200 files of
// 1 MiB and 2,000 small files. The payload stands for package contents: a third
// Lua scripts, a third settings text, a third mesh data (vertices of floats
// with jittered positions, then 16-bit triangle indices).

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"

namespace {

class Random {
public:
    explicit Random(uint32_t seed) : state_(seed) {}
    uint32_t next(uint32_t range)
    {
        state_ = state_ * 1103515245u + 12345u;
        return (state_ >> 8) % range;
    }

private:
    uint32_t state_;
};

constexpr const char* Words[] = {"world",  "player", "camera", "scene",    "object", "timer", "sound",
                                 "position", "rotation", "velocity", "health", "state", "update", "render",
                                 "name",   "value",  "count",  "index",    "event",  "quest", "item",
                                 "door",   "light",  "actor",  "anim",     "speed"};

std::string word(Random& random)
{
    return Words[random.next(std::size(Words))];
}

// Lua source: functions of assignments, calls, tests and comments.
void appendScript(std::string& text, Random& random, std::size_t size)
{
    int depth = 0;
    while (text.size() < size) {
        text.append(static_cast<std::size_t>(depth) * 4, ' ');
        switch (random.next(8)) {
        case 0:
            text += "function " + word(random) + "_" + word(random) + "(" + word(random) + ", " + word(random) + ")\n";
            depth = std::min(depth + 1, 4);
            break;
        case 1:
            if (depth > 0) {
                --depth;
                text.resize(text.size() - 4);
                text += "end\n";
                break;
            }
            [[fallthrough]];
        case 2:
            text += "local " + word(random) + " = " + word(random) + "." + word(random) + " + " +
                    std::to_string(random.next(1000)) + "\n";
            break;
        case 3:
            text += "if " + word(random) + "." + word(random) + " == nil then return false end\n";
            break;
        case 4:
            text += word(random) + ":" + word(random) + "(\"" + word(random) + "_" + std::to_string(random.next(100)) +
                    "\", " + std::to_string(random.next(100)) + "." + std::to_string(random.next(100)) + ")\n";
            break;
        case 5:
            text += "-- " + word(random) + " " + word(random) + " of the " + word(random) + "\n";
            break;
        default:
            text += "self." + word(random) + " = " + word(random) + "(" + word(random) + ", " +
                    std::to_string(random.next(64)) + ")\n";
        }
    }
}

// Settings: sections of "key = value" lines.
void appendSettings(std::string& text, Random& random, std::size_t size)
{
    while (text.size() < size) {
        text += '[';
        text += word(random);
        text += "]\n";
        for (uint32_t i = 3 + random.next(8); i > 0; --i)
            text += word(random) + "_" + word(random) + " = " + std::to_string(random.next(5000)) + "\n";
        text += "\n";
    }
}

// Mesh patches: 32 x 32 vertices (position, normal, texture coordinates) of a
// wavy surface, then the indices of their triangles.
void appendMesh(std::vector<uint8_t>& bytes, Random& random, std::size_t size)
{
    constexpr int Side = 32;
    const std::size_t start = bytes.size();
    float originX = static_cast<float>(random.next(100)) * 0.1f;
    const float originZ = static_cast<float>(random.next(100)) * 0.1f;
    auto append = [&bytes](const void* data, std::size_t count) {
        const auto* first = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), first, first + count);
    };
    while (bytes.size() - start < size) {
        for (int y = 0; y < Side; ++y) {
            for (int x = 0; x < Side; ++x) {
                const float px = originX + static_cast<float>(x) * 0.25f + static_cast<float>(random.next(1000)) * 1e-5f;
                const float pz = originZ + static_cast<float>(y) * 0.25f + static_cast<float>(random.next(1000)) * 1e-5f;
                const float nx = -0.7f * std::cos(px * 0.7f) * std::cos(pz * 0.5f);
                const float nz = 0.5f * std::sin(px * 0.7f) * std::sin(pz * 0.5f);
                const float length = std::sqrt(nx * nx + 1.0f + nz * nz);
                const float vertex[8] = {px, std::sin(px * 0.7f) * std::cos(pz * 0.5f), pz, nx / length,
                                         1.0f / length, nz / length, static_cast<float>(x) / (Side - 1),
                                         static_cast<float>(y) / (Side - 1)};
                append(vertex, sizeof vertex);
            }
        }
        for (int y = 0; y + 1 < Side; ++y) {
            for (int x = 0; x + 1 < Side; ++x) {
                const auto corner = static_cast<uint16_t>(y * Side + x);
                const uint16_t triangles[6] = {corner, static_cast<uint16_t>(corner + Side),
                                               static_cast<uint16_t>(corner + 1), static_cast<uint16_t>(corner + 1),
                                               static_cast<uint16_t>(corner + Side),
                                               static_cast<uint16_t>(corner + Side + 1)};
                append(triangles, sizeof triangles);
            }
        }
        originX += 3.0f;
    }
    bytes.resize(start + size);
}

enum class Content { Script, Settings, Mesh };

std::vector<uint8_t> fileOf(Content content, std::size_t size, uint32_t seed)
{
    Random random(seed);
    std::vector<uint8_t> bytes;
    if (content == Content::Mesh) {
        appendMesh(bytes, random, size);
        return bytes;
    }
    std::string text;
    if (content == Content::Script)
        appendScript(text, random, size);
    else
        appendSettings(text, random, size);
    bytes.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
    return bytes;
}

// One block holding a third of each kind.
std::vector<uint8_t> mixedPayload(std::size_t size)
{
    std::vector<uint8_t> bytes;
    for (int part = 0; part < 3; ++part) {
        const std::size_t length = part < 2 ? size / 3 : size - 2 * (size / 3);
        const std::vector<uint8_t> piece = fileOf(static_cast<Content>(part), length, 12345u + static_cast<uint32_t>(part));
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    return bytes;
}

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

struct FileSet {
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

// Sets 0 and 1: one mixed block of 4 KiB or 1 MiB; set 2: 200 files of 1 MiB;
// set 3: 2,000 small files of 200 bytes to 16 KiB. Files take the kinds in turn.
FileSet& fileSet(int which)
{
    static std::unique_ptr<FileSet> sets[4];
    if (sets[which])
        return *sets[which];
    auto set = std::make_unique<FileSet>();
    if (which < 2) {
        set->add(mixedPayload(which == 0 ? 4096 : 1u << 20));
    } else {
        const int count = which == 2 ? 200 : 2000;
        for (int i = 0; i < count; ++i) {
            const std::size_t size = which == 2 ? (1u << 20) : 200 + (static_cast<std::size_t>(i) * 7919u) % 16184u;
            set->add(fileOf(static_cast<Content>(i % 3), size, static_cast<uint32_t>(i) + 1));
        }
    }
    sets[which] = std::move(set);
    return *sets[which];
}

void readEngine(benchmark::State& state, FileSet& set)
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

void readBaseline(benchmark::State& state, FileSet& set)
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
    readEngine(state, fileSet(state.range(0) == 4096 ? 0 : 1));
}

void Baseline_BlockRead(benchmark::State& state)
{
    readBaseline(state, fileSet(state.range(0) == 4096 ? 0 : 1));
}

void Engine_BlockReadFiles(benchmark::State& state)
{
    readEngine(state, fileSet(2 + static_cast<int>(state.range(0))));
}

void Baseline_BlockReadFiles(benchmark::State& state)
{
    readBaseline(state, fileSet(2 + static_cast<int>(state.range(0))));
}

} // namespace

BENCHMARK(Engine_BlockReadFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_BlockReadFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Engine_BlockRead)->Arg(4096)->Arg(1 << 20);
BENCHMARK(Baseline_BlockRead)->Arg(4096)->Arg(1 << 20);
