// Rain map header and height map files, written from the formats.

#include "tools/packwriter/RainWriter.h"

#include <algorithm>
#include <cmath>

namespace packwriter {

namespace {

constexpr std::size_t RainNameField = 128;

// No count is written; the order of the values in the braces is the order in the file.
void rainFloats(ByteWriter& out, std::initializer_list<float> values)
{
    for (float value : values)
        out.f32(value);
}

// Copies at most 128 bytes over a zeroed field, so the field's size never depends on the text.
void rainTextureField(ByteWriter& out, const std::string& text)
{
    Bytes field(RainNameField, 0);
    std::copy_n(text.begin(), std::min(text.size(), RainNameField), field.begin());
    out.bytes(field);
}

// The element's size picks the stored width, and the unsigned casts keep the bits: an int32 of -1
// becomes 0xFFFFFFFF. A given count replaces only the number in front; the items written stay the
// same.
template <class T>
void rainArray(ByteWriter& out, const std::vector<T>& items, std::optional<uint32_t> count)
{
    out.u32(count.value_or(static_cast<uint32_t>(items.size())));
    for (T item : items) {
        if constexpr (sizeof(T) == 1)
            out.u8(static_cast<uint8_t>(item));
        else if constexpr (sizeof(T) == 2)
            out.u16(static_cast<uint16_t>(item));
        else
            out.u32(static_cast<uint32_t>(item));
    }
}

// Can only shorten: a cut at or past the end changes nothing, and a cut of 0 leaves no bytes.
Bytes rainCut(Bytes bytes, std::optional<std::size_t> cut)
{
    if (cut && *cut < bytes.size())
        bytes.resize(*cut);
    return bytes;
}

} // namespace

// The 29 four-byte numbers take 116 bytes and the two texture fields 256, together 372. The order
// of the calls is the file layout, so a field moved here moves every later one.
Bytes rainSettingsBytes(const RainSettingsSpec& s)
{
    ByteWriter out;
    rainFloats(out, {s.intensityScale, s.speedLow, s.speedHigh});
    out.i32(s.playedFrames).i32(s.columnsToPick).i32(s.columnsAcross).i32(s.samplesPerUnit);
    rainFloats(out, {s.dropWidth, s.dropHeight, s.reserved});
    out.i32(s.dropFrameRate);
    rainFloats(out, {s.dropColor[0], s.dropColor[1], s.dropColor[2], s.dropColor[3]});
    rainFloats(out, {s.streakWidth, s.streakHeight, s.streakFall});
    out.i32(s.streakFrameRate);
    rainFloats(out, {s.streakColor[0], s.streakColor[1], s.streakColor[2], s.streakColor[3]});
    rainFloats(out, {s.boundsMin[0], s.boundsMin[1], s.boundsMin[2], s.boundsMax[0], s.boundsMax[1], s.boundsMax[2]});
    rainTextureField(out, s.dropTexture);
    rainTextureField(out, s.streakTexture);
    return out.take();
}

Bytes rainHeaderFile(const RainHeaderSpec& header)
{
    ByteWriter out;
    // An override changes only the stored length; the name's bytes are still written in full.
    out.u16(header.lengthOverride.value_or(static_cast<uint16_t>(header.name.size())));
    out.bytes(header.name);
    out.bytes(rainSettingsBytes(header.settings));
    // The cut counts from the start of the file, so it can fall inside the name or the settings.
    return rainCut(out.take(), header.cut);
}

Bytes rainDataFile(const RainDataSpec& data)
{
    ByteWriter out;
    out.u32(data.samplesPerUnit);
    rainFloats(out, {data.origin[0], data.origin[1], data.origin[2]});
    out.u32(data.cellsX).u32(data.cellsZ);
    rainArray(out, data.firstBlock, data.firstBlockCount);
    rainArray(out, data.validSamples, data.validSamplesCount);
    rainArray(out, data.subcells, data.subcellsCount);
    rainArray(out, data.heights, data.heightsCount);
    return rainCut(out.take(), data.cut);
}

// Visits cells row by row, the 10 x 10 subcells of each, and the n x n samples of each subcell.
// Only subcells with a valid sample add a block to the heights, so the blocks lie in visiting
// order.
RainDataSpec rainDataFromFunction(uint32_t samplesPerUnit, std::array<float, 3> origin, uint32_t cellsX,
                                  uint32_t cellsZ, const std::function<float(float x, float z)>& height)
{
    RainDataSpec data;
    data.samplesPerUnit = samplesPerUnit;
    data.origin = origin;
    data.cellsX = cellsX;
    data.cellsZ = cellsZ;
    const uint32_t n = samplesPerUnit;
    const auto cells = static_cast<std::size_t>(cellsX) * cellsZ;
    // Each cell has 100 entries, and 0 means no block. Block numbers within a cell therefore start
    // at 1.
    data.subcells.assign(cells * 100, 0);
    int32_t blocks = 0;
    // One buffer serves all subcells; every sample is overwritten before the block is appended.
    std::vector<int16_t> block(static_cast<std::size_t>(n) * n);
    for (uint32_t row = 0; row < cellsZ; ++row) {
        for (uint32_t column = 0; column < cellsX; ++column) {
            const std::size_t cell = static_cast<std::size_t>(row) * cellsX + column;
            // Stays -1 when no subcell of the cell gets a block.
            int32_t first = -1;
            int32_t valid = 0;
            int32_t inCell = 0;
            for (uint32_t l = 0; l < 10; ++l) {
                for (uint32_t k = 0; k < 10; ++k) {
                    int32_t validHere = 0;
                    for (uint32_t e = 0; e < n; ++e) {
                        for (uint32_t m = 0; m < n; ++m) {
                            // A cell is 10 units wide, a subcell 1, a sample step 1/n. With origin
                            // 0, column 2, k 3, m 1 and n 4, x is 23.25.
                            const float x = origin[0] + 10.0f * static_cast<float>(column) + static_cast<float>(k) +
                                            static_cast<float>(m) / static_cast<float>(n);
                            const float z = origin[2] + 10.0f * static_cast<float>(row) + static_cast<float>(l) +
                                            static_cast<float>(e) / static_cast<float>(n);
                            // Heights are kept in steps of 1/32, cut toward zero: 1.99 gives 63.68
                            // and is stored as 63. The clamp holds large heights within the int16
                            // range before the cast.
                            const float scaled = std::clamp(std::trunc(height(x, z) * 32.0f), -32768.0f, 32767.0f);
                            const auto stored = static_cast<int16_t>(scaled);
                            block[e * n + m] = stored;
                            // Tests the stored value, not the function's result: -1000.01
                            // truncates to -32000, reads back as exactly -1000 and does not count
                            // as valid.
                            if (static_cast<float>(stored) / 32.0f > -1000.0f)
                                ++validHere;
                        }
                    }
                    // One valid sample is enough to keep the whole block, including its invalid
                    // samples.
                    if (validHere == 0)
                        continue;
                    if (first < 0)
                        first = blocks;
                    ++blocks;
                    // The number restarts in each cell and reaches 100 at most, so it fits a byte.
                    // The block's place in the heights is first + number - 1: first 7 and number 3
                    // mean block 9, starting at sample 9 * n * n.
                    data.subcells[(cell * 10 + l) * 10 + k] = static_cast<uint8_t>(++inCell);
                    data.heights.insert(data.heights.end(), block.begin(), block.end());
                    valid += validHere;
                }
            }
            // One entry per cell, empty cells included, so both arrays are indexed by row * cellsX
            // + column.
            data.firstBlock.push_back(first);
            data.validSamples.push_back(valid);
        }
    }
    return data;
}

} // namespace packwriter
