#pragma once
// The text of a still-frame item: a narrow or wide text laid out in a bitmap
// font at a size into glyph pieces drawn over the item, whose picture becomes
// the font's texture. An item holding text passes its events on to the item it
// is attached to. Without its font the item shows a plain white picture.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "render/TextLayout.h"

class ScriptVariable;
class StillFrameScriptDataItem;

class StillFrameItemText {
public:
    // Bits of flags.
    static constexpr uint32_t AutoWidth = 0x1;
    static constexpr std::size_t FontSize = 128;

    explicit StillFrameItemText(StillFrameScriptDataItem& owner);

    // Laid out pieces or a kept copy of a text.
    bool hasText() const { return !entries.empty() || hasNarrow_ || hasWide_; }
    // Lays out the wide text, else the narrow one; a size above 0 and a
    // non-empty font name replace the current ones. False (the item white when
    // the font is missing) when the layout fails.
    bool set(const char* fontName, const std::u16string* wide, const char* narrow, float newSize);
    // The variable's value as wide text; false (logged) without a variable.
    bool setFromVariable(const ScriptVariable* variable, float newSize, const char* fontName);
    // Lays the kept text out again with another font or size.
    bool relayout(const char* fontName, float newSize);
    // Size 1, font "console", no pieces, no flags.
    void reset();
    // No pieces, no copies; the item's picture texture is let go.
    void clear();

    const char* fontName() const { return font; }
    // The wide text laid out; empty when the text was narrow.
    const std::u16string& wideText() const { return wide_; }
    // The narrow text laid out; empty when the text was wide.
    const std::string& narrowText() const { return narrow_; }
    bool automaticWidth() const { return flags & AutoWidth; }
    void setAutomaticWidth(bool on) { flags = on ? flags | AutoWidth : flags & ~AutoWidth; }

    float size = 1.0f;
    char font[FontSize] = {};
    std::vector<StillFramePiece> entries;
    uint32_t flags = 0;
    float laidOutWidth = 0.0f;

private:
    void setFont(std::string_view name);
    // The item's picture becomes the white procedural texture; false when it cannot.
    bool showWhite();

    StillFrameScriptDataItem* owner_;
    std::string narrow_;
    std::u16string wide_;
    bool hasNarrow_ = false;
    bool hasWide_ = false;
};
