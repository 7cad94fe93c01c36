// Fonts (".font4"): read whole or refused; a font that reads maps every
// character code to a glyph it holds, and lays out a still-frame item's text
// (8-bit and wide, in every alignment, within a width and without one).

#include <string>
#include <vector>

#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "fuzz/FuzzSupport.h"
#include "render/FontData.h"
#include "render/Q7FontHandler.h"
#include "render/TextLayout.h"
#include "render/textures/TextureManager.h"
#include "tests/support/RecordingProgress.h"

namespace {

// What a layout stands on; it finds no font by name here, it is given one.
struct LayoutGround {
    PathTable paths;
    FilePackageSystem packages{paths};
    ClockSet clocks;
    testsupport::RecordingProgress progress;
    FontData fonts{ResourceServices{packages, clocks, progress}};
    TextureManager textures;
};

void layOutTexts(Q7FontHandler& font)
{
    static LayoutGround* ground = new LayoutGround;
    std::string narrow = "Ab c\tde\nfgh  ij ";
    std::u16string wide = u"Ab c\nd ";
    for (int i = 0; i < font.rangeCount() && i < 8; ++i) {
        const FontRange range = font.range(i);
        for (uint32_t code : {range.first, range.last}) {
            if (code > 0 && code < 256)
                narrow += static_cast<char>(code);
            if (code > 0 && code < 0x10000)
                wide += static_cast<char16_t>(code);
        }
        narrow += ' ';
        wide += u' ';
    }
    TextLayout layout(ground->fonts, ground->textures);
    for (int align : {TEXT_ALIGN_LEFT, TEXT_ALIGN_RIGHT, TEXT_ALIGN_CENTER, TEXT_ALIGN_ALIGN}) {
        for (int maxWidth : {0, 40}) {
            layout.setStyle(nullptr, maxWidth, 1.0f, nullptr);
            layout.font = &font;
            layout.align = align;
            std::vector<StillFramePiece> pieces;
            float height = 0.0f;
            float width = 0.0f;
            layout.setText(pieces, narrow, height, width, 0.0f);
            layout.setWideText(pieces, wide, height, width, 100.0f);
        }
    }
}

} // namespace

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
        layOutTexts(*font);
    }
    fuzzsupport::endInput();
    return 0;
}
