#pragma once
// A colour of four float channels, set from numbers or hexadecimal text.
// Channels set from bytes are byte × (1/255).

#include <cstdint>
#include <string_view>

struct ARGBColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    // Channels by index: 0 red, 1 green, 2 blue, 3 alpha.
    float& operator[](int channel) { return channel == 0 ? r : channel == 1 ? g : channel == 2 ? b : a; }
    float operator[](int channel) const { return channel == 0 ? r : channel == 1 ? g : channel == 2 ? b : a; }

    // The three colour channels; alpha is kept.
    void set(float red, float green, float blue);
    // parseColorText, then r, g and b halved (still-frame colours are on a scale
    // where 0.5 is full intensity). False, with the colour unchanged, for a bad text.
    bool setHex(std::string_view text);
    // colorFromARGB, then r, g and b halved.
    void setInt(uint32_t value);

    // "#rrggbb", "xrrggbb" or "rrggbb" (alpha 1), or the same with eight digits
    // "aarrggbb". A bad text is refused and leaves the colour as it was.
    bool parseColorText(std::string_view text);
    // Exactly six hex digits "rrggbb"; alpha is kept.
    bool parseHexRGB(std::string_view text);
    // 0x??RRGGBB; alpha is kept.
    void colorFromRGB(uint32_t value);
    // 0xAARRGGBB.
    void colorFromARGB(uint32_t value);
};
