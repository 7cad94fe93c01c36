/*
 * Turns hex text or packed integers into float colour channels. Text passes through prefix
 * stripping, a length check and digit parsing before any channel is written, so refused text
 * leaves the colour as it was. setHex and setInt then halve red, green and blue, while
 * parseColorText and the colorFrom methods keep the full 0..1 scale.
 */
#include "script/Color.h"

#include <optional>

#include "core/Logger.h"

namespace {

constexpr float ByteScale = 1.0f / 255.0f;

// Byte 0 is the lowest, so 0xFF8000 has red in byte 2.
float channel(uint32_t value, int byte)
{
    return static_cast<float>((value >> (8 * byte)) & 0xFFu) * ByteScale;
}

// The digits of the text as one number, case ignored; a character that is no
// hex digit is logged and refuses the text.
std::optional<uint32_t> parseHexDigits(std::string_view text)
{
    uint32_t value = 0;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else {
            engineLog().error("Unexpected symbol [%c] in color value string", c);
            return std::nullopt;
        }
        // Each digit adds four bits, so eight digits just fill the value; callers check the length
        // first.
        value = value << 4 | digit;
    }
    return value;
}

// Still-frame colours are on a halved scale: 0.5 per channel is full intensity.
void toHalvedScale(ARGBColor& color)
{
    color.r *= 0.5f;
    color.g *= 0.5f;
    color.b *= 0.5f;
}

} // namespace

void ARGBColor::set(float red, float green, float blue)
{
    r = red;
    g = green;
    b = blue;
}

bool ARGBColor::setHex(std::string_view text)
{
    if (!parseColorText(text))
        return false;
    toHalvedScale(*this);
    return true;
}

void ARGBColor::setInt(uint32_t value)
{
    colorFromARGB(value);
    toHalvedScale(*this);
}

bool ARGBColor::parseColorText(std::string_view text)
{
    if (text.starts_with('#'))
        text.remove_prefix(1);
    // "#xFF8000" is accepted, but "0xFF8000" keeps its prefix, counts as eight characters and
    // fails on the x.
    if (text.starts_with('x'))
        text.remove_prefix(1);
    if (text.size() == 6) {
        if (!parseHexRGB(text))
            return false;
        // Six digits carry no alpha, so the colour becomes opaque.
        a = 1.0f;
        return true;
    }
    // Other lengths are refused without a log entry.
    if (text.size() != 8)
        return false;
    const std::optional<uint32_t> value = parseHexDigits(text);
    if (!value)
        return false;
    colorFromARGB(*value);
    return true;
}

bool ARGBColor::parseHexRGB(std::string_view text)
{
    if (text.size() != 6)
        return false;
    const std::optional<uint32_t> value = parseHexDigits(text);
    if (!value)
        return false;
    colorFromRGB(*value);
    return true;
}

void ARGBColor::colorFromRGB(uint32_t value)
{
    r = channel(value, 2);
    g = channel(value, 1);
    b = channel(value, 0);
}

void ARGBColor::colorFromARGB(uint32_t value)
{
    colorFromRGB(value);
    // 0x80FF0000 gives an alpha of 128/255, about 0.502.
    a = channel(value, 3);
}
