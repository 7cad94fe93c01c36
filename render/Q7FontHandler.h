#pragma once
// Bitmap fonts (".font4"): the cell metrics, the glyph records (texture cell,
// advance, extent, offset) and the ranges that map character codes to glyphs.
// The whole font is its resource's header file.

#include <cstdint>
#include <memory>

#include "render/streams/RecordArray.h"

class DataStream;

struct FontGlyph {
    float texLeft = 0.0f;
    float texRight = 0.0f;
    float texTop = 0.0f;
    float texBottom = 0.0f;
    float advance = 0.0f;
    // Counted instead of the advance for the last glyph before a line break or the end.
    float extent = 0.0f;
    float xOffset = 0.0f;
    float unused = 0.0f;
};
static_assert(sizeof(FontGlyph) == 32);

struct FontRange {
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t firstGlyph = 0;
    uint32_t unused = 0;
};
static_assert(sizeof(FontRange) == 16);

class Q7FontHandler {
public:
    static constexpr uint32_t Magic = 0x239AD4FAu;

    // Reads a font: the bytes read or a negative result (then the handler holds no glyphs).
    int read(DataStream& stream);
    // A new handler read from the stream, or none with the read's negative result.
    static int createFromStream(DataStream& stream, std::unique_ptr<Q7FontHandler>& out);
    // The resource manager's creation from the header file.
    static std::unique_ptr<Q7FontHandler> createFromHeader(DataStream& stream, const char* name, int& status);

    int glyphCount() const { return glyphs_.count(); }
    FontGlyph glyph(int index) const;
    int rangeCount() const { return ranges_.count(); }
    FontRange range(int index) const;
    // The glyph of a character code: the first range holding it, else glyph 0;
    // a range that points past the glyphs also gives glyph 0.
    int glyphFor(uint32_t code) const;

    uint32_t extra = 0;
    float cellWidth = 0.0f;
    float lineHeight = 0.0f;
    float lineGap = 0.0f;

private:
    RecordArray glyphs_{static_cast<int>(sizeof(FontGlyph))};
    RecordArray ranges_{static_cast<int>(sizeof(FontRange))};
};
