// Word splitting, line breaking and glyph pieces of still-frame text.

#include "render/TextLayout.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "render/FontData.h"
#include "render/Q7FontHandler.h"
#include "render/TextureHandlerRef.h"
#include "render/textures/TextureManager.h"
#include "script/ScriptEngine.h"

namespace {

// Lays out a text as glyph rectangles for the still-frame quad batch. A style has to be set first,
// as it finds the font and stores the alignment, size and width limit; a text is then split into
// words, measured and broken into lines, and written out with one piece per mapped glyph. These
// steps share the word list, the line list and the scale, so they must run in that order. Words
// point into the caller's characters instead of copying them, so the text must outlive their use.
constexpr int MaxSpecLength = 255;
constexpr int MaxAlignNameLength = 127;
constexpr int MaxLayoutWidth = 1024;
// The position found here is stored as the alignment, so the order must match the TEXT_ALIGN
// constants. Names are lower case because the spec is lowered before the search.
constexpr const char* AlignNames[] = {"left", "right", "center", "align"};
// The word stored for a text without any.
constexpr char Blank[] = " ";
constexpr char16_t WideBlank[] = u" ";

} // namespace

uint32_t TextWord::code(int index) const
{
    if (flags & Wide)
        return static_cast<const char16_t*>(text)[index];
    // Going through unsigned char keeps bytes above 127 positive: 0xE4 gives 228 instead of a
    // sign-extended value.
    return static_cast<unsigned char>(static_cast<const char*>(text)[index]);
}

TextLayout::TextLayout(FontData& fonts, TextureManager& textures, const ScriptEngine* scripts)
    : fonts_(fonts), textures_(textures), scripts_(scripts)
{
}

// The font, size, width limit and scale are left as they were.
void TextLayout::reset()
{
    words.clear();
    lines.clear();
    align = TEXT_ALIGN_LEFT;
    styled = false;
}

// The spec is a font name with an optional alignment after the first dot: "Arial.Center" gives
// font "arial" and alignment index 2. Without a dot the alignment stays left; a null spec takes
// the default font and leaves the image reference alone.
void TextLayout::setStyle(const char* spec, int maxWidthValue, float fontSizeValue, TextureHandlerRef* image)
{
    reset();
    std::string fontName = DefaultFont;
    if (spec) {
        fontName.assign(spec, strnlen(spec, MaxSpecLength));
        for (char& c : fontName)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t dot = fontName.find('.');
        if (dot != std::string::npos) {
            const std::string alignName = fontName.substr(dot + 1, MaxAlignNameLength);
            fontName.resize(dot);
            // Stays in force when the name after the dot is empty or unknown.
            align = TEXT_ALIGN_NONE;
            if (!alignName.empty()) {
                const auto* found = std::find(std::begin(AlignNames), std::end(AlignNames), alignName);
                if (found != std::end(AlignNames))
                    align = static_cast<int>(found - std::begin(AlignNames));
                else
                    engineLog().error("Invalid TEXT_ALIGN map name [%s]", alignName.c_str());
            }
        }
    }
    font = fonts_.find(fontName.c_str());
    if (spec) {
        if (!font) {
            engineLog().error("Can`t find font [%s]", fontName.c_str());
        } else if (image) {
            // The old texture is released before the reference is renamed. The font's name is also
            // the name of its texture.
            image->release(textures_, false);
            image->set(fontName, 0, 0, 0);
            textures_.attachByName(*image, image->creationFlags, 0, fontName);
        }
    }
    fontSize = fontSizeValue;
    maxWidth = maxWidthValue;
    styled = true;
}

void TextLayout::splitText(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    // Reading past the end yields a zero, so the escape test can look two characters ahead and the
    // word loop has one end condition.
    const auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
    // The escapes are a backslash, the letter and a space.
    const auto escape = [&](std::size_t i, char letter) {
        return at(i) == '\\' && at(i + 1) == letter && at(i + 2) == ' ';
    };
    std::size_t pos = 0;
    for (;;) {
        while (at(pos) == ' ')
            ++pos;
        if (pos >= text.size())
            break;
        TextWord word;
        word.text = text.data() + pos;
        for (;;) {
            const char c = at(pos);
            if (c == '\0')
                break;
            if (c == ' ') {
                // The space is counted into the word but not stepped over; the skip loop above
                // then swallows it with its neighbours. "ab  cd" becomes "ab " and "cd".
                ++word.length;
                break;
            }
            if (c == '\t' || escape(pos, 't')) {
                // A word in progress ends first, and the tab is met again as the start of the next
                // one.
                if (word.length > 0)
                    break;
                word.text = TabText.data();
                word.length = static_cast<int>(TabText.size());
                // For an escape this passes the backslash and the letter; its closing space falls
                // to the skip loop.
                pos += c == '\t' ? 1 : 2;
                break;
            }
            if (c == '\n' || escape(pos, 'n')) {
                if (word.length > 0)
                    break;
                // A break is a word of its own with length 1, so it also receives a glyph entry
                // and a piece later.
                word.flags |= TextWord::LineBreak;
                word.length = 1;
                pos += c == '\n' ? 1 : 2;
                break;
            }
            ++word.length;
            ++pos;
        }
        if (word.length > 0)
            words.push_back(std::move(word));
    }
    if (words.empty()) {
        TextWord blank;
        blank.text = Blank;
        blank.length = 1;
        words.push_back(std::move(blank));
    }
}

// Splits at spaces alone: tabs, line breaks and backslash escapes stay inside the words, unlike in
// the narrow version.
void TextLayout::splitWideText(std::u16string_view text)
{
    text = text.substr(0, text.find(u'\0'));
    std::size_t pos = 0;
    for (;;) {
        while (pos < text.size() && text[pos] == u' ')
            ++pos;
        if (pos >= text.size())
            break;
        TextWord word;
        word.text = text.data() + pos;
        word.flags = TextWord::Wide;
        while (pos < text.size()) {
            ++word.length;
            if (text[pos] == u' ')
                break;
            ++pos;
        }
        words.push_back(std::move(word));
    }
    if (words.empty()) {
        TextWord blank;
        blank.text = WideBlank;
        blank.flags = TextWord::Wide;
        blank.length = 1;
        words.push_back(std::move(blank));
    }
}

void TextLayout::mapGlyphs(TextWord& word) const
{
    word.glyphs.resize(static_cast<std::size_t>(word.length));
    // The width is a sum of advances in font units, not yet scaled by the font size.
    word.width = 0.0f;
    for (int i = 0; i < word.length; ++i) {
        const int index = font->glyphFor(word.code(i));
        const FontGlyph glyph = font->glyph(index);
        word.glyphs[static_cast<std::size_t>(i)] = {index, glyph.advance, glyph.extent};
        word.width += glyph.advance;
    }
}

bool TextLayout::dropTrailingSpace(TextWord& word)
{
    if (word.length == 0 || word.code(word.length - 1) != ' ')
        return false;
    --word.length;
    return true;
}

int TextLayout::layoutLines(float& width)
{
    const int limit = std::min(maxWidth, MaxLayoutWidth);
    float natural = 0.0f;
    float run = 0.0f;
    for (std::size_t i = 0; i < words.size(); ++i) {
        TextWord& word = words[i];
        mapGlyphs(word);
        // The final word before a break or the end is measured to the extent of its last glyph
        // instead of its advance. Advances 10 and 10 with a last extent of 8 give 18, not 20.
        const bool last = i + 1 == words.size() || (words[i + 1].flags & TextWord::LineBreak);
        if (last && !word.glyphs.empty())
            word.width += word.glyphs.back().extent - word.glyphs.back().advance;
        if (word.flags & TextWord::LineBreak) {
            natural = std::max(natural, run);
            run = 0.0f;
        } else {
            run += word.width;
        }
    }
    natural = std::max(natural, run);

    const float layoutWidth = limit != 0 ? static_cast<float>(limit) : natural;
    // Converts font units to a fraction of the layout width. With a limit of 500 and size 20 the
    // scale is 0.04, so a word of 10 units takes 0.4 of the line.
    scale = layoutWidth > 0.0f ? fontSize / layoutWidth : 0.0f;
    width = layoutWidth;
    const float spaceAdvance = font->glyph(0).advance;
    // A line's run is summed in font units in the order the natural width was,
    // and it fits while run x fontSize is within the layout width: products of two
    // floats are exact in double, so the widest run fits the width it set.
    const auto fits = [&](float units) {
        return static_cast<double>(units) * static_cast<double>(fontSize) <= static_cast<double>(layoutWidth);
    };

    // There is at least one line from here on, which lines.back() and the later division by the
    // line count rely on.
    lines.assign(1, TextLine{});
    float lineRun = 0.0f;
    const auto closeLine = [&] { lines.back().width = lineRun * scale; };
    for (std::size_t i = 0; i < words.size(); ++i) {
        TextWord& word = words[i];
        if (word.flags & TextWord::LineBreak) {
            closeLine();
            // The new line starts with a count of 1 for the break itself, because the quad builder
            // walks the words by these counts.
            lines.push_back({1, 0.0f});
            lineRun = 0.0f;
            continue;
        }
        // This refers into the vector, so it must not be used after a push_back below.
        TextLine& line = lines.back();
        if (fits(lineRun + word.width)) {
            ++line.wordCount;
            lineRun += word.width;
        } else if (line.wordCount > 0) {
            // The space before a wrap would otherwise count towards the line's width and shift
            // right-aligned and centred lines. A run of 30 with a space of 10 closes at 20.
            if (dropTrailingSpace(words[i - 1]))
                lineRun -= spaceAdvance;
            closeLine();
            lines.push_back({1, 0.0f});
            lineRun = word.width;
        } else {
            // Wider than a line: it stays whole on a line of its own.
            if (i != 0 && dropTrailingSpace(word))
                lineRun -= spaceAdvance;
            line.wordCount = 1;
            lineRun += word.width;
            closeLine();
            lines.push_back({});
            lineRun = 0.0f;
        }
    }
    closeLine();
    // Counts mapped glyphs, not current word lengths, so a dropped trailing space still has its
    // piece.
    int entries = 0;
    for (const TextWord& word : words)
        entries += static_cast<int>(word.glyphs.size());
    return entries;
}

void TextLayout::buildGlyphQuads(std::vector<StillFramePiece>& pieces, float textHeight, float boxHeight) const
{
    // Given the height finishText computes, the step comes to one over the line count: 0.25 for
    // four lines.
    const float perHeight = textHeight != 0.0f ? fontSize / textHeight : 0.0f;
    const float quadHeight = font->lineHeight * perHeight;
    const float step = (font->lineHeight + font->lineGap) * perHeight;
    // A text of 60 in a box of 80 gives 0.25. A text of 120 gives -0.5, which is then divided by
    // the line count, so four lines shift by -0.125.
    float offset = boxHeight != 0.0f ? 1.0f - textHeight / boxHeight : 0.0f;
    if (offset < 0.0f)
        offset /= static_cast<float>(lines.size());

    // Both indices run on across lines, since words and pieces are flat lists.
    std::size_t wordIndex = 0;
    std::size_t piece = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const TextLine& line = lines[k];
        const float y = static_cast<float>(k) * step;
        float x = 0.0f;
        float gap = 0.0f;
        if (align == TEXT_ALIGN_RIGHT) {
            // A line of width 0.6 starts at 0.4 here and at 0.2 when centred.
            x = 1.0f - line.width;
        } else if (align == TEXT_ALIGN_CENTER) {
            x = (1.0f - line.width) / 2.0f;
        } else if (align == TEXT_ALIGN_ALIGN && k + 1 < lines.size() && line.wordCount > 1 && line.width > 0.75f) {
            // Spreads the unused width over the gaps between words: width 0.9 with three words
            // gives 0.05 each. The last line and lines up to 0.75 wide are left unstretched.
            gap = std::max(0.0f, (1.0f - line.width) / static_cast<float>(line.wordCount - 1));
        }
        // Moves from a 0 to 1 range to the piece coordinates, whose origin is the item's centre.
        x -= 0.5f;
        for (int j = 0; j < line.wordCount && wordIndex < words.size(); ++j) {
            const TextWord& word = words[wordIndex++];
            if (!(word.flags & TextWord::LineBreak)) {
                for (int e = 0; e < word.length; ++e) {
                    const TextGlyphEntry& entry = word.glyphs[static_cast<std::size_t>(e)];
                    const FontGlyph glyph = font->glyph(entry.glyph);
                    StillFramePiece& out = pieces[piece + static_cast<std::size_t>(e)];
                    out.left = x + glyph.xOffset * scale;
                    // The quad spans the font's common cell width, while the position moves on by
                    // the glyph's own advance.
                    out.right = x + (font->cellWidth + glyph.xOffset) * scale;
                    out.top = y + offset - 0.5f;
                    out.bottom = y + offset + quadHeight - 0.5f;
                    out.texLeft = glyph.texLeft;
                    out.texTop = glyph.texTop;
                    out.texRight = glyph.texRight;
                    out.texBottom = glyph.texBottom;
                    x += entry.advance * scale;
                }
            }
            // Steps by the mapped glyphs, so breaks and dropped spaces pass over their pieces and
            // leave them as zero-size rectangles.
            piece += word.glyphs.size();
            x += gap;
        }
    }
}

bool TextLayout::finishText(std::vector<StillFramePiece>& pieces, float& height, float& width, float boxHeight)
{
    // Must come first: it fills the lines and sets the scale that the height and the quads depend
    // on.
    const int entries = layoutLines(width);
    if (entries == 0) {
        if (scripts_)
            scripts_->logCallSite();
        return engineLog().error("Try to show EMPTY string (spaces or tabs only)");
    }
    pieces.assign(static_cast<std::size_t>(entries), StillFramePiece{});
    // With a line height of 1.0, a gap of 0.2, three lines and size 20 this is 72.
    height = (font->lineGap + font->lineHeight) * static_cast<float>(lines.size()) * fontSize;
    buildGlyphQuads(pieces, height, boxHeight);
    return true;
}

bool TextLayout::setText(std::vector<StillFramePiece>& pieces, std::string_view text, float& height, float& width,
                         float boxHeight)
{
    // Without a font the call fails before touching the pieces, height or width.
    if (!font)
        return engineLog().error("Font not initialized. Cannot setup text");
    // Only the previous text goes; the style stays, so one setStyle can serve several texts.
    words.clear();
    lines.clear();
    splitText(text);
    return finishText(pieces, height, width, boxHeight);
}

bool TextLayout::setWideText(std::vector<StillFramePiece>& pieces, std::u16string_view text, float& height,
                             float& width, float boxHeight)
{
    if (!font)
        return engineLog().error("Font not initialized. Cannot setup text");
    words.clear();
    lines.clear();
    splitWideText(text);
    return finishText(pieces, height, width, boxHeight);
}
