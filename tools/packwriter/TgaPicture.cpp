/*
 * Decodes a TGA picture held in memory into packed pixels. The header is checked and the needed
 * size worked out before the output is resized, so the copy loop needs no checks of its own. Width
 * and height may already be set when it returns false.
 */
#include "tools/packwriter/TgaPicture.h"

namespace packwriter {

namespace {

constexpr std::size_t TgaHeader = 18;

} // namespace

bool readTga(std::span<const uint8_t> file, std::vector<uint32_t>& argb, uint32_t& width, uint32_t& height)
{
    // The size is tested first because the header bytes are read right after it.
    if (file.size() < TgaHeader || file[1] != 0 || file[2] != 2)
        return false;
    width = file[12] | uint32_t(file[13]) << 8;
    height = file[14] | uint32_t(file[15]) << 8;
    const unsigned bytes = file[16] / 8u;
    const bool topDown = (file[17] & 0x20) != 0;
    // Byte 0 is the length of an optional ID field between the header and the pixels.
    const std::size_t start = TgaHeader + file[0];
    if ((bytes != 3 && bytes != 4) || width == 0 || height == 0 ||
        file.size() < start + std::size_t(width) * height * bytes)
        return false;
    argb.resize(std::size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        // In a bottom-up file of height 4, output row 0 comes from stored row 3.
        const uint32_t row = topDown ? y : height - 1 - y;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &file[start + (std::size_t(row) * width + x) * bytes];
            const uint32_t alpha = bytes == 4 ? p[3] : 0xFFu;
            // TGA stores blue, green, red and then alpha.
            argb[std::size_t(y) * width + x] = alpha << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    }
    return true;
}

} // namespace packwriter
