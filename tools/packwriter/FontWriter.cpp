/*
 * Writes a font as a 24-byte header, 32-byte glyph records, a range count and 16-byte ranges; two
 * glyphs and one range make 108 bytes.
 */
#include "tools/packwriter/FontWriter.h"

#include <bit>

namespace packwriter {

namespace {

ByteWriter& f32(ByteWriter& out, float value)
{
    // Keeps the exact bit pattern, including negative zero and NaN.
    return out.u32(std::bit_cast<uint32_t>(value));
}

} // namespace

Bytes fontFile(const FontFile& font)
{
    ByteWriter out;
    out.u32(font.magic).u32(font.extra);
    f32(out, font.cellWidth);
    f32(out, font.lineHeight);
    f32(out, font.lineGap);
    out.u32(font.glyphCount.value_or(static_cast<uint32_t>(font.glyphs.size())));
    for (const FontGlyphRecord& g : font.glyphs) {
        // This order is the stored glyph layout.
        for (float value : {g.texLeft, g.texRight, g.texTop, g.texBottom, g.advance, g.extent, g.xOffset, g.last})
            f32(out, value);
    }
    out.u32(font.rangeCount.value_or(static_cast<uint32_t>(font.ranges.size())));
    for (const FontRangeRecord& r : font.ranges)
        out.u32(r.first).u32(r.last).u32(r.firstGlyph).u32(r.unused);
    return out.take();
}

} // namespace packwriter
