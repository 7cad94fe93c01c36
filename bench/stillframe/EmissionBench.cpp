// The emission points of a still-frame particle made from a 512 x 512 mask
// picture (an item of the picture's size, cells of 2 x 2 pixels, the game's
// random draws) against one plain pass that reads every texel's alpha of the
// same picture and sums it: the floor of any emission that looks at the mask.
// The goal is at most 3x.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/ImageBuffer.h"
#include "stillframe/StillFrameParticles.h"
#include "stillframe/StillFrameScriptDataItem.h"
#include "tests/support/MaskWriter.h"

namespace {

constexpr int EmissionMaskSize = 512;

// Solid rings and a band across, alpha 255 where solid.
const ImageBuffer& emissionMask()
{
    static const ImageBuffer image = [] {
        testsupport::MaskRows rows(EmissionMaskSize, std::string(EmissionMaskSize, '.'));
        for (int y = 0; y < EmissionMaskSize; ++y) {
            for (int x = 0; x < EmissionMaskSize; ++x) {
                const int dx = x - 256;
                const int dy = y - 256;
                const int r2 = dx * dx + dy * dy;
                const bool ring = (r2 / 2000) % 3 == 0;
                const bool band = y > 400 && y < 440;
                if (ring || band)
                    rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
            }
        }
        const std::vector<uint8_t> file =
            testsupport::writeMask(rows, {testsupport::MaskFormat::Tga32, 0xFFFFFFFFu, 0x00000000u});
        ImageBuffer decoded;
        ImageBuffer::loadFromMemory(static_cast<int>(file.size()), decoded, file.data(), false);
        return decoded;
    }();
    return image;
}

// The alpha of the texel under (u, v), as a texture read gives it.
int32_t emissionAlpha(const ImageBuffer& image, float u, float v)
{
    const int x = static_cast<int>(u * static_cast<float>(image.width)) % image.width;
    const int y = static_cast<int>(v * static_cast<float>(image.height)) % image.height;
    return image.pixels()[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + x) * 4 + 3];
}

void Engine_MaskEmission(benchmark::State& state)
{
    const ImageBuffer& image = emissionMask();
    StillFrameRect rect;
    rect.width = rect.height = static_cast<float>(EmissionMaskSize);
    const StillFrameEmissionRandom random = StillFrameEmissionRandom::game();
    const auto alpha = [&image](float u, float v) { return emissionAlpha(image, u, v); };
    std::vector<Vector> points;
    for (auto _ : state) {
        StillFrameParticles::buildEmission(points, alpha, rect, 256.0f, 256.0f, 0.0f, 0.0f, 1.0f, 1.0f, random);
        benchmark::DoNotOptimize(points.data());
    }
}

void Baseline_MaskEmission(benchmark::State& state)
{
    const ImageBuffer& image = emissionMask();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (int y = 0; y < EmissionMaskSize; ++y)
            for (int x = 0; x < EmissionMaskSize; ++x)
                sum += static_cast<uint64_t>(emissionAlpha(image, (static_cast<float>(x) + 0.5f) / EmissionMaskSize,
                                                           (static_cast<float>(y) + 0.5f) / EmissionMaskSize));
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(Engine_MaskEmission)->Unit(benchmark::kMicrosecond);
BENCHMARK(Baseline_MaskEmission)->Unit(benchmark::kMicrosecond);

} // namespace
