// Reading fonts and mapping character codes to glyphs.

#include "render/Q7FontHandler.h"

#include <cstring>
#include <new>

#include "core/DataStream.h"
#include "core/StreamIO.h"

// Both arrays are emptied first, so a handler that is read again keeps nothing of its former font
// when a step fails. The result adds up the parts in stored order: magic, metrics, glyph records,
// ranges.
int Q7FontHandler::read(DataStream& stream)
{
    glyphs_.clear();
    ranges_.clear();
    uint32_t magic = 0;
    int total = streamio::read(stream, magic);
    if (total < 0)
        return total;
    if (magic != Magic)
        return -1;
    const int header = streamio::readAll(stream, extra, cellWidth, lineHeight, lineGap);
    if (header < 0)
        return header;
    total += header;
    const int glyphs = readRecordArray32(glyphs_, stream);
    if (glyphs < 0)
        return glyphs;
    // A font without glyphs has nothing to draw, not even the glyph of unmapped codes.
    if (glyphs_.count() == 0)
        return -1;
    const int ranges = readRecordArray16(ranges_, stream);
    if (ranges < 0) {
        // The glyphs were read in full by now; they are dropped so that a failed read leaves none
        // behind.
        glyphs_.clear();
        return ranges;
    }
    return total + glyphs + ranges;
}

int Q7FontHandler::createFromStream(DataStream& stream, std::unique_ptr<Q7FontHandler>& out)
{
    out.reset();
    auto handler = std::make_unique<Q7FontHandler>();
    const int result = handler->read(stream);
    if (result < 0)
        return result;
    out = std::move(handler);
    return result;
}

std::unique_ptr<Q7FontHandler> Q7FontHandler::createFromHeader(DataStream& stream, const char*, int& status)
{
    std::unique_ptr<Q7FontHandler> handler;
    status = createFromStream(stream, handler);
    return handler;
}

FontGlyph Q7FontHandler::glyph(int index) const
{
    // An index outside the records gives the default glyph, with every field zero.
    FontGlyph out;
    if (index >= 0 && index < glyphs_.count())
        std::memcpy(&out, glyphs_.record(index), sizeof out);
    return out;
}

FontRange Q7FontHandler::range(int index) const
{
    FontRange out;
    if (index >= 0 && index < ranges_.count())
        std::memcpy(&out, ranges_.record(index), sizeof out);
    return out;
}

int Q7FontHandler::glyphFor(uint32_t code) const
{
    // The first range that holds the code decides, in stored order; later ranges are not tried
    // even when its index turns out to be too large.
    for (int i = 0; i < ranges_.count(); ++i) {
        const FontRange r = range(i);
        if (r.first <= code && code <= r.last) {
            // With first 65, firstGlyph 10 and code 67 the index is 2 + 10 = 12. The sum is made
            // in 64 bits because a large firstGlyph could wrap in 32 bits and pass for a small
            // valid index.
            const uint64_t index = static_cast<uint64_t>(code - r.first) + r.firstGlyph;
            return index < static_cast<uint64_t>(glyphs_.count()) ? static_cast<int>(index) : 0;
        }
    }
    return 0;
}
