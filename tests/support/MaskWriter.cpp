/*
 * Draws masks as text rows and stores them as picture files. writeMask turns each character into
 * one pixel value, lays its bytes out in the order the chosen format needs, and passes the pixels
 * to makePng or makeTga.
 */
#include "tests/support/MaskWriter.h"

#include "tests/support/ImageFixtures.h"
#include "tests/support/TgaWriter.h"

namespace testsupport {

MaskRows maskRectangle(int width, int height, int left, int top, int sizeX, int sizeY)
{
    MaskRows rows(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), '.'));
    // Clipped at the right and bottom edges only: at width 8, left 6 and sizeX 4 fill columns 6
    // and 7. left and top must be zero or more, as they index the rows directly.
    for (int y = top; y < top + sizeY && y < height; ++y)
        for (int x = left; x < left + sizeX && x < width; ++x)
            rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
    return rows;
}

std::vector<uint8_t> writeMask(const MaskRows& rows, const MaskLayout& layout)
{
    const int height = static_cast<int>(rows.size());
    // The first row sets the width for the whole picture, so a row of another length would shift
    // the pixels after it.
    const int width = rows.empty() ? 0 : static_cast<int>(rows.front().size());
    const bool png = layout.format == MaskFormat::Png24 || layout.format == MaskFormat::Png32;
    const int bytes = layout.format == MaskFormat::Tga8                                          ? 1
                      : layout.format == MaskFormat::Tga32 || layout.format == MaskFormat::Png32 ? 4
                                                                                                 : 3;
    std::vector<uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                   static_cast<std::size_t>(bytes));
    for (const std::string& row : rows) {
        for (const char cell : row) {
            const uint32_t value = cell == '#' ? layout.solid : layout.empty;
            const uint8_t blue = static_cast<uint8_t>(value);
            const uint8_t green = static_cast<uint8_t>(value >> 8);
            const uint8_t red = static_cast<uint8_t>(value >> 16);
            // Alpha comes from the value as given, so the default solid 0x00FFFFFF is white with
            // alpha 0 in the 32-bit formats.
            const uint8_t alpha = static_cast<uint8_t>(value >> 24);
            if (bytes == 1) {
                pixels.push_back(blue);
                continue;
            }
            // TGA stores blue first, PNG red first.
            pixels.push_back(png ? red : blue);
            pixels.push_back(green);
            pixels.push_back(png ? blue : red);
            if (bytes == 4)
                pixels.push_back(alpha);
        }
    }
    if (png)
        return makePng(PngFixture{width, height, bytes == 4 ? 6 : 2, 8, false, pixels});
    // The pixels are still top row first here; row order and run-length packing are left to
    // makeTga.
    TgaLayout tga{
        width, height, bytes * 8, layout.runLength, !layout.bottomUp, static_cast<uint8_t>(bytes == 4 ? 8 : 0)};
    return makeTga(tga, pixels);
}

} // namespace testsupport
