#pragma once
// Writes mask pictures for tests: a picture drawn as text rows ('#' solid, any
// other character empty) stored as an 8-, 24- or 32-bit TGA file or an RGB or
// RGBA PNG file, each pixel holding the solid or the empty value given.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

enum class MaskFormat { Tga8, Tga24, Tga32, Png24, Png32 };

struct MaskLayout {
    MaskFormat format = MaskFormat::Tga24;
    // Pixel values as 0xAARRGGBB; 8 bits keep the blue byte, 24 bits drop alpha.
    uint32_t solid = 0x00FFFFFF;
    uint32_t empty = 0;
    // TGA only: rows stored bottom to top, or packed in run-length packets.
    bool bottomUp = false;
    bool runLength = false;
};

// Rows of equal length, top row first.
using MaskRows = std::vector<std::string>;

// A width x height picture, empty but for the solid rectangle of sizeX x sizeY
// pixels from (left, top).
MaskRows maskRectangle(int width, int height, int left, int top, int sizeX, int sizeY);

std::vector<uint8_t> writeMask(const MaskRows& rows, const MaskLayout& layout);

} // namespace testsupport
