#pragma once
// Rain map writers: the ".rain" header (a 16-bit name length, the name, then
// the 372-byte settings field by field) and the ".raindata" height map (samples
// per unit, origin, cell counts, then four counted arrays). Counts, lengths and
// values are written as given and files can be cut short, so tests can build
// damaged files as easily as good ones.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/packwriter/PackWriter.h"

namespace packwriter {

// The settings with the defaults of a new rain map (4 samples per unit).
struct RainSettingsSpec {
    float intensityScale = 1.0f;
    float speedLow = 0.2f;
    float speedHigh = 0.5f;
    int32_t playedFrames = 16;
    int32_t columnsToPick = 3;
    int32_t columnsAcross = 4;
    int32_t samplesPerUnit = 4;
    float dropWidth = 0.15f;
    float dropHeight = 0.1f;
    float reserved = 0.0f;
    int32_t dropFrameRate = 50;
    std::array<float, 4> dropColor{0.6f, 0.6f, 0.6f, 0.3f};
    float streakWidth = 0.2f;
    float streakHeight = 8.0f;
    float streakFall = 15.0f;
    int32_t streakFrameRate = 4;
    std::array<float, 4> streakColor{0.05f, 0.05f, 0.05f, 2.0f};
    std::array<float, 3> boundsMin{-100.0f, -100.0f, -100.0f};
    std::array<float, 3> boundsMax{100.0f, 100.0f, 100.0f};
    // Each written into a 128-byte field, zero-padded; a text of 128 bytes or
    // more fills the field without terminator.
    std::string dropTexture = "p_liquid_splat";
    std::string streakTexture = "p_spark_tail";
};

struct RainHeaderSpec {
    std::string name;
    // The stored length in place of the name's.
    std::optional<uint16_t> lengthOverride;
    RainSettingsSpec settings;
    // Only the first this many bytes of the file are kept.
    std::optional<std::size_t> cut;
};

Bytes rainHeaderFile(const RainHeaderSpec& header);
// The settings alone, 372 bytes.
Bytes rainSettingsBytes(const RainSettingsSpec& settings);

struct RainDataSpec {
    uint32_t samplesPerUnit = 4;
    std::array<float, 3> origin{};
    uint32_t cellsX = 0;
    uint32_t cellsZ = 0;
    std::vector<int32_t> firstBlock;
    std::vector<int32_t> validSamples;
    std::vector<uint8_t> subcells;
    std::vector<int16_t> heights;
    // Stored counts in place of the arrays' sizes.
    std::optional<uint32_t> firstBlockCount, validSamplesCount, subcellsCount, heightsCount;
    std::optional<std::size_t> cut;
};

Bytes rainDataFile(const RainDataSpec& data);

// The height map of a surface: every sample of every cell takes height(x, z),
// stored × 32 truncated toward zero; a subcell whose samples are all at -1000
// or below gets no block.
RainDataSpec rainDataFromFunction(uint32_t samplesPerUnit, std::array<float, 3> origin, uint32_t cellsX,
                                  uint32_t cellsZ, const std::function<float(float x, float z)>& height);

} // namespace packwriter
