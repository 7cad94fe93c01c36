#pragma once
// Bitmap fonts (".font4"): header, glyph records and code ranges, written from
// plain values exactly as given (counts may be set apart from the records).

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/packwriter/PackWriter.h"

namespace packwriter {

constexpr uint32_t FontMagic = 0x239AD4FAu;

struct FontGlyphRecord {
    float texLeft = 0, texRight = 0, texTop = 0, texBottom = 0;
    float advance = 0, extent = 0, xOffset = 0, last = 0;
};

struct FontRangeRecord {
    uint32_t first = 0, last = 0, firstGlyph = 0, unused = 0;
};

struct FontFile {
    uint32_t magic = FontMagic;
    uint32_t extra = 0;
    float cellWidth = 1.0f;
    float lineHeight = 1.0f;
    float lineGap = 0.0f;
    std::vector<FontGlyphRecord> glyphs;
    std::vector<FontRangeRecord> ranges;
    // Stored counts other than the records' own, for damaged files.
    std::optional<uint32_t> glyphCount;
    std::optional<uint32_t> rangeCount;
};

Bytes fontFile(const FontFile& font);

} // namespace packwriter
