/*
 * Builds DDS images in memory: ddsLevel encodes one level from ARGB pixels, and ddsFile puts the
 * header in front of levels already encoded. Both take masks, flags and sizes from layoutOf, so
 * the pixel data and the header's description of it agree. ddsFile does not compare the size of a
 * level with the image, so the caller must encode each one at its own mip size and add them in
 * file order.
 */
#include "tools/packwriter/DdsWriter.h"

#include <algorithm>

#include "tools/packwriter/PackWriter.h"

namespace packwriter {

namespace {

struct Layout {
    // Also the test for block formats: blocks() treats a non-zero code as compressed.
    uint32_t fourCc;  // 0 for uncompressed
    uint32_t flags, bits, r, g, b, a;
    unsigned bytes;   // per pixel, or per 4x4 block
};

constexpr uint32_t FourCcFlag = 0x4, RgbFlag = 0x40, AlphaPixels = 0x1, AlphaOnly = 0x2, Luminance = 0x20000;

// The first character lands in the lowest byte, so DXT1 gives 0x31545844, which reads "DXT1" in
// little-endian order. The uint8_t casts stop a negative char from spreading its sign over the
// higher bytes.
constexpr uint32_t fourCc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

Layout layoutOf(DdsFormat format)
{
    switch (format) {
    case DdsFormat::DXT1: return {fourCc('D', 'X', 'T', '1'), FourCcFlag, 0, 0, 0, 0, 0, 8};
    case DdsFormat::DXT2: return {fourCc('D', 'X', 'T', '2'), FourCcFlag, 0, 0, 0, 0, 0, 16};
    case DdsFormat::DXT3: return {fourCc('D', 'X', 'T', '3'), FourCcFlag, 0, 0, 0, 0, 0, 16};
    case DdsFormat::DXT4: return {fourCc('D', 'X', 'T', '4'), FourCcFlag, 0, 0, 0, 0, 0, 16};
    case DdsFormat::DXT5: return {fourCc('D', 'X', 'T', '5'), FourCcFlag, 0, 0, 0, 0, 0, 16};
    case DdsFormat::A8R8G8B8: return {0, RgbFlag | AlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 4};
    case DdsFormat::X8R8G8B8: return {0, RgbFlag, 32, 0xFF0000, 0xFF00, 0xFF, 0, 4};
    case DdsFormat::R8G8B8: return {0, RgbFlag, 24, 0xFF0000, 0xFF00, 0xFF, 0, 3};
    case DdsFormat::R5G6B5: return {0, RgbFlag, 16, 0xF800, 0x7E0, 0x1F, 0, 2};
    case DdsFormat::X1R5G5B5: return {0, RgbFlag, 16, 0x7C00, 0x3E0, 0x1F, 0, 2};
    case DdsFormat::A1R5G5B5: return {0, RgbFlag | AlphaPixels, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 2};
    case DdsFormat::A4R4G4B4: return {0, RgbFlag | AlphaPixels, 16, 0xF00, 0xF0, 0xF, 0xF000, 2};
    case DdsFormat::L8: return {0, Luminance, 8, 0xFF, 0, 0, 0, 1};
    case DdsFormat::A8: return {0, AlphaOnly, 8, 0, 0, 0, 0xFF, 1};
    }
    // Reached just for a value outside the enum; the zeroed layout then gives levels of zero
    // bytes.
    return {};
}

bool blocks(DdsFormat format) { return layoutOf(format).fourCc != 0; }

// The channel `value` (0..255) in `bits` bits, at the position of `mask`.
uint32_t place(uint32_t value, uint32_t mask)
{
    // An absent channel has no set bit, so the search for the shift below would not end.
    if (mask == 0)
        return 0;
    unsigned shift = 0;
    while (!(mask & (1u << shift)))
        ++shift;
    const uint32_t top = mask >> shift;
    // Scales 0..255 to 0..top, rounding to nearest: 128 under mask 0xF800 has top 31, gives 4095 /
    // 255 = 16 and lands at 0x8000.
    return ((value * top + 127) / 255) << shift;
}

uint32_t colour565(uint32_t argb)
{
    return place((argb >> 16) & 0xFF, 0xF800) | place((argb >> 8) & 0xFF, 0x7E0) | place(argb & 0xFF, 0x1F);
}

// The alpha half must come before the colour half. DXT1 has no alpha half and so takes 8 bytes
// instead of 16.
void putBlock(DdsFormat format, uint32_t argb, ByteWriter& out)
{
    const uint32_t alpha = argb >> 24;
    if (format == DdsFormat::DXT2 || format == DdsFormat::DXT3) {
        // Four-bit alpha doubled to fill a byte with two pixels: 128 becomes 8, then 0x88. Eight
        // such bytes cover the 16 pixels.
        const uint8_t nibbles = static_cast<uint8_t>(((alpha * 15 + 127) / 255) * 0x11);
        for (int i = 0; i < 8; ++i)
            out.u8(nibbles);
    } else if (format == DdsFormat::DXT4 || format == DdsFormat::DXT5) {
        // Both end points hold the same alpha, and the six zero bytes are the 3-bit indices, each
        // choosing the first end point.
        out.u8(static_cast<uint8_t>(alpha)).u8(static_cast<uint8_t>(alpha));
        for (int i = 0; i < 6; ++i)
            out.u8(0);
    }
    // c0 > c1 keeps DXT1 in its four-colour mode; index 0 selects c0 everywhere.
    const uint32_t c0 = colour565(argb);
    // Black would leave no room for a smaller c1, so c0 is raised to 1 and c1 stays 0. Otherwise
    // c1 is one below: 0xF800 pairs with 0xF7FF.
    out.u16(static_cast<uint16_t>(std::max<uint32_t>(c0, 1))).u16(static_cast<uint16_t>(c0 == 0 ? 0 : c0 - 1)).u32(0);
}

} // namespace

// Partial blocks count as whole ones: a 5x5 DXT1 level has 2 x 2 blocks, 32 bytes, and a 1x1 level
// still takes 8.
std::size_t ddsLevelSize(DdsFormat format, uint32_t width, uint32_t height)
{
    const Layout layout = layoutOf(format);
    if (blocks(format))
        return std::size_t{(width + 3) / 4} * ((height + 3) / 4) * layout.bytes;
    return std::size_t{width} * height * layout.bytes;
}

Bytes ddsLevel(DdsFormat format, std::span<const uint32_t> argb, uint32_t width, uint32_t height)
{
    const Layout layout = layoutOf(format);
    ByteWriter out;
    if (blocks(format)) {
        // The sampled pixel lies inside the image even for partial edge blocks, since bx * 4 stays
        // below width and by * 4 below height. The span must hold width * height pixels.
        for (uint32_t by = 0; by < (height + 3) / 4; ++by)
            for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx)
                putBlock(format, argb[std::size_t{by} * 4 * width + bx * 4], out);
        return out.take();
    }
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        const uint32_t p = argb[i];
        const uint32_t a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        uint32_t value = 0;
        // The luma weights add up to 1000 and 500 rounds to nearest, so white stays 255 and pure
        // red becomes 76.
        if (format == DdsFormat::L8)
            value = (r * 299 + g * 587 + b * 114 + 500) / 1000;
        else
            value = place(r, layout.r) | place(g, layout.g) | place(b, layout.b) | place(a, layout.a);
        // Low byte first, so R8G8B8 pixels are stored as blue, green, red.
        for (unsigned k = 0; k < layout.bytes; ++k)
            out.u8(static_cast<uint8_t>(value >> (8 * k)));
    }
    return out.take();
}

Bytes ddsFile(const DdsImage& image)
{
    const Layout layout = layoutOf(image.format);
    const uint32_t faces = image.cube ? 6 : 1;
    // Levels per face: 18 levels of a cube give 3. The caps below follow this real count even when
    // mipCountOverride changes the stored one.
    const auto mips = static_cast<uint32_t>(image.levels.size() / faces);
    ByteWriter out;
    out.bytes(std::string_view("DDS ", 4));
    out.u32(image.headerSizeOverride.value_or(124));
    // Caps, height, width, pixel format, linear size or pitch, mip count.
    out.u32(0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | (blocks(image.format) ? 0x80000 : 0x8));
    out.u32(image.height).u32(image.width);
    // Block formats store the size of the whole top level, the others the bytes of one row without
    // padding, as the flag chosen above announces.
    out.u32(static_cast<uint32_t>(blocks(image.format) ? ddsLevelSize(image.format, image.width, image.height)
                                                       : std::size_t{image.width} * layout.bytes));
    out.u32(0);
    out.u32(image.mipCountOverride.value_or(mips));
    for (int i = 0; i < 11; ++i)
        out.u32(0);
    out.u32(32).u32(layout.flags).u32(layout.fourCc).u32(layout.bits);
    out.u32(layout.r).u32(layout.g).u32(layout.b).u32(layout.a);
    out.u32(0x1000 | (mips > 1 ? 0x400008 : 0) | (image.cube ? 0x8 : 0));
    // The face bits are written for cubes alone; cubeFacesOverride has no effect on a 2D image.
    out.u32(image.cube ? 0x200 | image.cubeFacesOverride.value_or(0xFC00) : 0);
    out.u32(0).u32(0).u32(0);
    for (const Bytes& level : image.levels)
        out.bytes(level);
    return out.take();
}

} // namespace packwriter
