#pragma once
// Save-game files: a JPEG picture, the end magic, the stored value, the game
// state as a compressed block, the UTF-16 title and the 20-byte footer. Every
// field can be set apart from the others, so tests can build damaged files.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tools/packwriter/PackWriter.h"

namespace packwriter {

constexpr uint32_t SaveEndMagic = 0x9A70DE31u;
constexpr uint32_t SaveTitleMagic = 0x1AE08570u;

// A baseline JPEG of width x height pixels, top row first: red, green, blue bytes
// (three components) or grey bytes (one).
Bytes encodeJpeg(int width, int height, std::span<const uint8_t> pixels, int quality = 60, int components = 3);
// A JPEG of a colour gradient, enough to make a save file over its 1024-byte minimum.
Bytes gradientJpeg(int width = 64, int height = 48);

struct SaveFile {
    Bytes jpeg;
    uint32_t endMagic = SaveEndMagic; // right after the picture
    double storedValue = 0.0;
    Bytes body; // the game state
    BlockMode mode = BlockMode::Zlib;
    std::optional<Bytes> block; // exact block bytes instead of makeBlock(body, mode)
    std::u16string title;
    std::optional<uint32_t> titleUnits; // n in the footer instead of the title's length
    uint32_t titleMagic = SaveTitleMagic;
    uint32_t footerMagic = SaveEndMagic; // at S-12
    std::optional<uint32_t> jpegSize;    // J in the footer instead of the picture's size
    uint32_t lastMagic = SaveEndMagic;   // at S-4
};

Bytes buildSaveFile(const SaveFile& save);

} // namespace packwriter
