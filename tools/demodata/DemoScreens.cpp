#include "tools/demodata/DemoData.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/FontWriter.h"

namespace demodata {

namespace {

// The screens' font "console": 3 x 5 pixel capitals, digits and a few marks,
// and small letters whose tails reach two rows lower, each in a 4 x 8 cell of
// a 64 x 64 picture. The cells stand a texel apart (twelve a row), so a glyph
// drawn larger, whose edge texels blend with the texels beside its cell, never
// takes in a neighbour's pixels. The bar is the text box's cursor.
struct ScreenGlyph {
    char code;
    std::string_view rows; // five rows of three pixels, '1' set, or seven with a tail
};

constexpr ScreenGlyph ScreenGlyphs[] = {
    {' ', "000000000000000"},       {'0', "111101101101111"},       {'1', "010110010010111"},
    {'2', "111001111100111"},       {'3', "111001111001111"},       {'4', "101101111001001"},
    {'5', "111100111001111"},       {'6', "111100111101111"},       {'7', "111001001010010"},
    {'8', "111101111101111"},       {'9', "111101111001111"},       {':', "000010000010000"},
    {'A', "010101111101101"},       {'B', "110101110101110"},       {'C', "011100100100011"},
    {'D', "110101101101110"},       {'E', "111100110100111"},       {'F', "111100110100100"},
    {'G', "011100101101011"},       {'H', "101101111101101"},       {'I', "111010010010111"},
    {'J', "001001001101010"},       {'K', "101101110101101"},       {'L', "100100100100111"},
    {'M', "101111111101101"},       {'N', "110101101101101"},       {'O', "010101101101010"},
    {'P', "110101110100100"},       {'Q', "010101101110011"},       {'R', "110101110101101"},
    {'S', "011100010001110"},       {'T', "111010010010010"},       {'U', "101101101101111"},
    {'V', "101101101101010"},       {'W', "101101111111101"},       {'X', "101101010101101"},
    {'Y', "101101010010010"},       {'Z', "111001010100111"},       {'-', "000000111000000"},
    {'.', "000000000000010"},       {'_', "000000000000111"},       {'|', "010010010010010"},
    {'a', "000000011101011"},       {'b', "100100110101110"},       {'c', "000000011100011"},
    {'d', "001001011101011"},       {'e', "000010101110011"},       {'f', "011010111010010"},
    {'g', "000000011101011001110"}, {'h', "100100110101101"},       {'i', "010000010010010"},
    {'j', "001000001001001101010"}, {'k', "100100101110101"},       {'l', "110010010010111"},
    {'m', "000000111111101"},       {'n', "000000110101101"},       {'o', "000000010101010"},
    {'p', "000000110101110100100"}, {'q', "000000011101011001001"}, {'r', "000000011100100"},
    {'s', "000000011010110"},       {'t', "010010111010011"},       {'u', "000000101101011"},
    {'v', "000000101101010"},       {'w', "000000101111111"},       {'x', "000000101010101"},
    {'y', "000000101101011001110"}, {'z', "000111011110111"},
};

constexpr uint32_t AtlasWidth = 64;
constexpr uint32_t AtlasHeight = 64;
constexpr uint32_t CellWidth = 4;
constexpr uint32_t CellHeight = 8;
// A cell and the blank texel column or row after it.
constexpr uint32_t CellPitchX = CellWidth + 1;
constexpr uint32_t CellPitchY = CellHeight + 1;
constexpr uint32_t CellsPerRow = AtlasWidth / CellPitchX;
static_assert((std::size(ScreenGlyphs) + CellsPerRow - 1) / CellsPerRow * CellPitchY <= AtlasHeight);

// The glyph index of a character of the table.
uint32_t screenGlyphIndex(char code)
{
    for (uint32_t i = 0; i < std::size(ScreenGlyphs); ++i) {
        if (ScreenGlyphs[i].code == code)
            return i;
    }
    return 0;
}

packwriter::Bytes consoleFontPicture()
{
    std::vector<uint32_t> pixels(std::size_t{AtlasWidth} * AtlasHeight, 0x00FFFFFFu);
    for (uint32_t i = 0; i < std::size(ScreenGlyphs); ++i) {
        const uint32_t left = (i % CellsPerRow) * CellPitchX;
        const uint32_t top = (i / CellsPerRow) * CellPitchY + 1;
        for (uint32_t bit = 0; bit < ScreenGlyphs[i].rows.size(); ++bit) {
            if (ScreenGlyphs[i].rows[bit] == '1')
                pixels[(top + bit / 3) * AtlasWidth + left + bit % 3] = 0xFFFFFFFFu;
        }
    }
    packwriter::DdsImage image{packwriter::DdsFormat::A8R8G8B8, AtlasWidth, AtlasHeight};
    image.levels.push_back(packwriter::ddsLevel(image.format, pixels, AtlasWidth, AtlasHeight));
    return packwriter::ddsFile(image);
}

packwriter::Bytes consoleFont()
{
    packwriter::FontFile font;
    font.cellWidth = static_cast<float>(CellWidth);
    font.lineHeight = static_cast<float>(CellHeight);
    for (uint32_t i = 0; i < std::size(ScreenGlyphs); ++i) {
        const float left = static_cast<float>((i % CellsPerRow) * CellPitchX) / AtlasWidth;
        const float top = static_cast<float>((i / CellsPerRow) * CellPitchY) / AtlasHeight;
        font.glyphs.push_back({left, left + static_cast<float>(CellWidth) / AtlasWidth, top,
                               top + static_cast<float>(CellHeight) / AtlasHeight, static_cast<float>(CellWidth),
                               static_cast<float>(CellWidth), 0.0f, 0.0f});
    }
    // Code ranges in rising order.
    const auto range = [](uint32_t first, uint32_t last, char glyph) {
        return packwriter::FontRangeRecord{first, last, screenGlyphIndex(glyph), 0};
    };
    font.ranges = {range(' ', ' ', ' '), range('-', '.', '-'), range('0', ':', '0'), range('A', 'Z', 'A'),
                   range('_', '_', '_'), range('a', 'z', 'a'), range('|', '|', '|')};
    return packwriter::fontFile(font);
}

// The buttons' and boxes' plain picture; the items tint it.
packwriter::Bytes buttonPicture()
{
    constexpr uint32_t Side = 4;
    packwriter::DdsImage image{packwriter::DdsFormat::A8R8G8B8, Side, Side};
    image.levels.push_back(
        packwriter::ddsLevel(image.format, std::vector<uint32_t>(std::size_t{Side} * Side, 0xFFFFFFFFu), Side, Side));
    return packwriter::ddsFile(image);
}

// The lab screen's floor mask, 64 x 16: its lower half solid. In a 32-bit
// mask a pixel is solid when its alpha is below 128 and it has colour, so the
// solid half is transparent white and the empty half opaque black.
packwriter::Bytes labFloorMask()
{
    constexpr uint32_t Width = 64;
    constexpr uint32_t Height = 16;
    std::vector<uint32_t> pixels(std::size_t{Width} * Height, 0xFF000000u);
    std::fill(pixels.begin() + std::size_t{Width} * (Height / 2), pixels.end(), 0x00FFFFFFu);
    packwriter::DdsImage image{packwriter::DdsFormat::A8R8G8B8, Width, Height};
    image.levels.push_back(packwriter::ddsLevel(image.format, pixels, Width, Height));
    return packwriter::ddsFile(image);
}

// The lab screen's ball, 16 x 16: a white disc, transparent around it; the
// item tints it.
packwriter::Bytes labBallPicture()
{
    constexpr int Side = 16;
    constexpr float Radius = Side / 2.0f;
    std::vector<uint32_t> pixels(std::size_t{Side} * Side, 0x00FFFFFFu);
    for (int y = 0; y < Side; ++y) {
        for (int x = 0; x < Side; ++x) {
            const float dx = static_cast<float>(x) + 0.5f - Radius;
            const float dy = static_cast<float>(y) + 0.5f - Radius;
            if (dx * dx + dy * dy <= Radius * Radius)
                pixels[static_cast<std::size_t>(y * Side + x)] = 0xFFFFFFFFu;
        }
    }
    packwriter::DdsImage image{packwriter::DdsFormat::A8R8G8B8, Side, Side};
    image.levels.push_back(packwriter::ddsLevel(image.format, pixels, Side, Side));
    return packwriter::ddsFile(image);
}

// The screens' pointer, 16 x 16: a white arrow outlined in black, its tip at
// the top-left pixel; transparent around it.
packwriter::Bytes pointerPicture()
{
    constexpr uint32_t Side = 16;
    constexpr uint32_t Rows = 13;
    std::vector<uint32_t> pixels(std::size_t{Side} * Side, 0x00000000u);
    for (uint32_t y = 0; y < Rows; ++y) {
        const uint32_t width = y * 2 / 3;
        for (uint32_t x = 0; x <= width; ++x) {
            const bool edge = x == 0 || x == width || y == Rows - 1;
            pixels[std::size_t{y} * Side + x] = edge ? 0xFF000000u : 0xFFFFFFFFu;
        }
    }
    packwriter::DdsImage image{packwriter::DdsFormat::A8R8G8B8, Side, Side};
    image.levels.push_back(packwriter::ddsLevel(image.format, pixels, Side, Side));
    return packwriter::ddsFile(image);
}

} // namespace

std::vector<File> screenFiles()
{
    return {
        {"console.font4", consoleFont()},        {"console.dds", consoleFontPicture()},
        {"demo_button.dds", buttonPicture()},    {"demo_lab_floor.dds", labFloorMask()},
        {"demo_lab_ball.dds", labBallPicture()}, {"demo_pointer.dds", pointerPicture()},
    };
}

} // namespace demodata
