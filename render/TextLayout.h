#pragma once
// Text of still-frame items laid out in a bitmap font: the text is split into
// words (8-bit text also at tabs and line breaks), the words are broken into
// lines within a maximum width and aligned, and every glyph becomes one piece:
// a rectangle of the item (fractions of its size, centre at 0) and the glyph's
// cell of the font texture.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "render/StillFrameDrawRecord.h"

class FontData;
class Q7FontHandler;
class ScriptEngine;
class TextureHandlerRef;
class TextureManager;

enum TextAlign : int {
    TEXT_ALIGN_LEFT = 0,
    TEXT_ALIGN_RIGHT = 1,
    TEXT_ALIGN_CENTER = 2,
    TEXT_ALIGN_ALIGN = 3,
    // An empty or unknown alignment name: laid out as left.
    TEXT_ALIGN_NONE = 5,
};

struct TextGlyphEntry {
    int glyph = 0;
    float advance = 0.0f;
    float extent = 0.0f;
};

struct TextWord {
    static constexpr uint32_t LineBreak = 0x2;
    static constexpr uint32_t Wide = 0x4;

    // The word's characters: 8-bit, or 16-bit with Wide.
    const void* text = nullptr;
    uint32_t flags = 0;
    // Characters, with one trailing space when the word ended at a space.
    int length = 0;
    float width = 0.0f;
    std::vector<TextGlyphEntry> glyphs;

    uint32_t code(int index) const;
};

struct TextLine {
    int wordCount = 0;
    float width = 0.0f;
};

class TextLayout {
public:
    // The font used when a layout is given no font spec.
    static constexpr const char* DefaultFont = "console";
    // A tab stands for this many blanks.
    static constexpr std::string_view TabText = "        ";

    // `scripts` names the script position in the empty-text report; it may be none.
    TextLayout(FontData& fonts, TextureManager& textures, const ScriptEngine* scripts = nullptr);

    // "font" or "font.alignment"; no spec takes the default font and leaves the
    // image alone, else the image becomes the texture named like the font.
    void setStyle(const char* spec, int maxWidth, float fontSize, TextureHandlerRef* image);
    bool setText(std::vector<StillFramePiece>& pieces, std::string_view text, float& height, float& width,
                 float boxHeight);
    bool setWideText(std::vector<StillFramePiece>& pieces, std::u16string_view text, float& height, float& width,
                     float boxHeight);

    int align = TEXT_ALIGN_LEFT;
    Q7FontHandler* font = nullptr;
    float scale = 0.0f;
    int maxWidth = 0;
    std::vector<TextWord> words;
    std::vector<TextLine> lines;
    float fontSize = 0.0f;
    bool styled = false;

private:
    void reset();
    void splitText(std::string_view text);
    void splitWideText(std::u16string_view text);
    void mapGlyphs(TextWord& word) const;
    // Measures, breaks lines and sets the scale; the number of glyph entries.
    int layoutLines(float& width);
    void buildGlyphQuads(std::vector<StillFramePiece>& pieces, float textHeight, float boxHeight) const;
    bool finishText(std::vector<StillFramePiece>& pieces, float& height, float& width, float boxHeight);
    // Drops a word's trailing space; false when its last character is no space.
    static bool dropTrailingSpace(TextWord& word);

    FontData& fonts_;
    TextureManager& textures_;
    const ScriptEngine* scripts_;
};
