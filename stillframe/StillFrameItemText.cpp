/*
 * Turns an item's text into glyph pieces and makes the item's picture the font's texture, falling
 * back to a plain white picture when no font is available or the layout fails. Text from a
 * variable and text laid out again both go through set(), which drops the previous layout, keeps
 * its own copy of the string and lets the layout write the item's width and height. That kept copy
 * is what relayout() later hands back to set().
 */
#include "stillframe/StillFrameItemText.h"

#include <cmath>
#include <cstring>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "render/RenderCore.h"
#include "script/ScriptVariable.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameScriptDataItem.h"

StillFrameItemText::StillFrameItemText(StillFrameScriptDataItem& owner) : owner_(&owner)
{
    setFont(TextLayout::DefaultFont);
}

void StillFrameItemText::setFont(std::string_view name)
{
    // At most 127 bytes are copied, so the terminator still fits in the 128-byte field.
    const std::size_t length = std::min(name.size(), FontSize - 1);
    std::memcpy(font, name.data(), length);
    font[length] = '\0';
}

void StillFrameItemText::reset()
{
    size = 1.0f;
    setFont(TextLayout::DefaultFont);
    entries.clear();
    flags = 0;
}

// Size, font and flags survive, which lets set() store the new style first and then clear the old
// text.
void StillFrameItemText::clear()
{
    entries.clear();
    narrow_.clear();
    wide_.clear();
    hasNarrow_ = hasWide_ = false;
    RenderCore* render = owner_->data().services().render;
    if (render && owner_->image.texture.currentHandler())
        owner_->image.release(render->textures());
}

bool StillFrameItemText::showWhite()
{
    RenderCore* render = owner_->data().services().render;
    if (!render)
        return false;
    StillFrameItemImage& image = owner_->image;
    // The old texture is let go before the slot is given its new name.
    image.release(render->textures());
    image.textureIndex = 0;
    image.texture.set("ProcWhiteMap", texturereference::Flat, texturereference::AddressNo, texturereference::AddressNo);
    return image.allocate(render, *owner_, true) && image.texture.currentHandler();
}

bool StillFrameItemText::set(const char* fontName, const std::u16string* wide, const char* narrow, float newSize)
{
    StillFrameScriptDataItem& item = *owner_;
    if (newSize > 0.0f)
        size = newSize;
    if (fontName && *fontName)
        setFont(fontName);
    // Taken before the clear: the texts may be this member's own copies.
    const bool isWide = wide != nullptr;
    std::u16string wideText = isWide ? *wide : std::u16string();
    std::string narrowText = !isWide && narrow ? std::string(narrow) : std::string();
    clear();
    if (!wide && !narrow)
        return engineLog().gameError("Stillframe [%s] can't be set by NULL text ptr", item.name());
    // The layout then gets 0 instead of the width left by the previous text.
    if (automaticWidth())
        item.rect.width = 0.0f;

    const StillFrameServices& services = item.data().services();
    RenderCore* render = services.render;
    if (render && render->fonts()) {
        TextLayout layout(*render->fonts(), render->textures(), services.scripts);
        layout.setStyle(font, static_cast<int>(std::lround(item.rect.width)), size, &item.image.texture);
        if (layout.font) {
            item.image.spriteFrame = 0;
            item.image.texture.currentFrame = 0;
            TextureHandlerRef::noteChange();
            // The item becomes as tall as its laid-out lines, so that the
            // glyphs' fractions of its size are the font's metrics times the
            // size; the text height given to the item places them in it.
            float width = 0.0f;
            bool laidOut = false;
            if (isWide) {
                wide_ = std::move(wideText);
                hasWide_ = !wide_.empty();
                laidOut = layout.setWideText(entries, wide_, item.rect.height, width, item.textHeight);
            } else {
                narrow_ = std::move(narrowText);
                hasNarrow_ = !narrow_.empty();
                laidOut = layout.setText(entries, narrow_, item.rect.height, width, item.textHeight);
            }
            laidOutWidth = width;
            // A reported width of 0 leaves the rectangle alone, so with automatic width it stays
            // 0.
            if (width > 0.0f)
                item.rect.width = width;
            if (laidOut)
                return true;
            // The font exists but the layout failed: the item is shown white and the answer is
            // false even if that works. The string stays kept unless clear() runs.
            item.image.flags &= ~(StillFrameItemImage::Video | StillFrameItemImage::Animated);
            if (!showWhite())
                clear();
            return false;
        }
    }
    // Without a renderer or font the result depends on the white picture alone: true may be
    // returned although no text was laid out or kept.
    item.image.flags &= ~(StillFrameItemImage::Video | StillFrameItemImage::Animated);
    if (showWhite())
        return true;
    clear();
    return false;
}

bool StillFrameItemText::setFromVariable(const ScriptVariable* variable, float newSize, const char* fontName)
{
    if (!variable)
        return engineLog().error("Stillframe: Can't set wchar text to NULL ptr for stillframe [%s]", owner_->name());
    const std::u16string text = variable->asWideString();
    return set(fontName, &text, nullptr, newSize);
}

bool StillFrameItemText::relayout(const char* fontName, float newSize)
{
    // When nothing is kept, the narrow path passes an empty string rather than null, so set() does
    // not stop at its null text error.
    if (hasWide_) {
        const std::u16string text = wide_;
        return set(fontName, &text, nullptr, newSize);
    }
    const std::string text = narrow_;
    return set(fontName, nullptr, text.c_str(), newSize);
}
