// Fonts (".font4"): read whole or refused; a font that reads maps every
// character code to a glyph it holds.

#include "fuzz/FuzzSupport.h"
#include "render/Q7FontHandler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    auto input = fuzzsupport::streamOf(data, size);
    std::unique_ptr<Q7FontHandler> font;
    if (Q7FontHandler::createFromStream(*input, font) >= 0) {
        fuzzsupport::require(font->glyphCount() > 0, "font glyphs");
        for (int i = 0; i < font->rangeCount(); ++i) {
            const FontRange range = font->range(i);
            for (uint32_t code : {range.first, range.last, range.first + 1}) {
                const int glyph = font->glyphFor(code);
                fuzzsupport::require(glyph >= 0 && glyph < font->glyphCount(), "font glyph index");
            }
        }
    }
    fuzzsupport::endInput();
    return 0;
}
