// Walls traced from a 1024 x 768 mask picture against one plain pass over the
// same picture that reads every pixel's 3 x 3 neighbourhood (clamped at the
// border, each pixel read by the same rule) and counts its solid pixels: the
// floor of any tracing that looks at neighbourhoods. The goal is at most 8x.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/ImageBuffer.h"
#include "stillframe/WallMesh.h"
#include "tests/support/MaskWriter.h"

namespace {

constexpr int MaskWidth = 1024;
constexpr int MaskHeight = 768;

// A floor with steps, a disc, a diagonal beam and a few boxes.
testsupport::MaskRows benchMaskRows()
{
    testsupport::MaskRows rows(MaskHeight, std::string(MaskWidth, '.'));
    for (int y = 0; y < MaskHeight; ++y) {
        std::string& row = rows[static_cast<std::size_t>(y)];
        for (int x = 0; x < MaskWidth; ++x) {
            const int dx = x - 600;
            const int dy = y - 300;
            const bool floor = y > 700 - (x / 128) * 8;
            const bool disc = dx * dx + dy * dy < 160 * 160;
            const bool beam = x - y > 40 && x - y < 90 && y < 500;
            const bool box = (x % 200 > 20 && x % 200 < 60) && (y % 150 > 30 && y % 150 < 70) && x > 800;
            if (floor || disc || beam || box)
                row[static_cast<std::size_t>(x)] = '#';
        }
    }
    return rows;
}

const ImageBuffer& benchMask()
{
    static const ImageBuffer image = [] {
        const std::vector<uint8_t> file =
            testsupport::writeMask(benchMaskRows(), {testsupport::MaskFormat::Tga32, 0x00FFFFFF, 0xFF000000});
        ImageBuffer decoded;
        ImageBuffer::loadFromMemory(static_cast<int>(file.size()), decoded, file.data(), false);
        return decoded;
    }();
    return image;
}

void Engine_MaskWalls(benchmark::State& state)
{
    const ImageBuffer& image = benchMask();
    for (auto _ : state) {
        WallMesh mesh;
        mesh.trace(&image, "bench", 1024.0f, 768.0f, 1024.0f);
        benchmark::DoNotOptimize(mesh.points.data());
    }
}

void Baseline_MaskWalls(benchmark::State& state)
{
    const ImageBuffer& image = benchMask();
    const int width = image.width;
    const int height = image.height;
    const uint8_t* pixels = image.pixels();
    std::vector<uint8_t> counts(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (auto _ : state) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                int solid = 0;
                for (int r = -1; r <= 1; ++r) {
                    for (int c = -1; c <= 1; ++c) {
                        const int px = std::clamp(x + c, 0, width - 1);
                        const int py = std::clamp(y + r, 0, height - 1);
                        int32_t value = 0;
                        std::memcpy(&value, pixels + (static_cast<std::size_t>(py) * width + px) * 4, 4);
                        solid += value > 0 ? 1 : 0;
                    }
                }
                counts[static_cast<std::size_t>(y) * width + x] = static_cast<uint8_t>(solid);
            }
        }
        benchmark::DoNotOptimize(counts.data());
    }
}

BENCHMARK(Engine_MaskWalls)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_MaskWalls)->Unit(benchmark::kMillisecond);

} // namespace
