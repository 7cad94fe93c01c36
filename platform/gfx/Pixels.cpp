/*
 * Reads stored pixels as A8R8G8B8 words. decodeDxtBlock expands a 4x4 block, taking the colours
 * from colourPalette and colourBlock and then, for formats other than DXT1, overwriting the alpha
 * from the block's first half. decodePixel handles one pixel of an uncompressed format. readPixel
 * locks a surface, finds the pixel or the block around it and passes the bytes to one of these
 * two. Formats without a reading give an empty optional.
 */
#include "platform/gfx/Pixels.h"

#include "platform/gfx/Device.h"

namespace platform::gfx {

namespace {

// Joining single bytes gives little-endian values on any host and needs no alignment of p.
std::uint32_t read16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t read32(const std::uint8_t* p) { return read16(p) | (read16(p + 2) << 16); }

std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Widens an n-bit channel to 8 bits by repeating its high bits.
std::uint32_t widen(std::uint32_t value, unsigned bits) {
    // The value moves to the top and its high bits fill the gap, so that 0 stays 0 and the maximum
    // becomes 255. The 5-bit value 16 becomes 128, then 128 | 4 = 132.
    std::uint32_t v = value << (8 - bits);
    for (unsigned filled = bits; filled < 8; filled += bits) v |= v >> filled;
    return v & 0xFF;
}

struct Rgb {
    std::uint32_t r, g, b;
};

Rgb from565(std::uint32_t c) { return {widen(c >> 11, 5), widen((c >> 5) & 0x3F, 6), widen(c & 0x1F, 5)}; }

// The four colours of a colour block; threeColour allows DXT1's mode with a
// transparent black fourth entry (when c0 <= c1).
std::array<std::uint32_t, 4> colourPalette(const std::uint8_t* block, bool threeColour) {
    const std::uint32_t c0 = read16(block), c1 = read16(block + 2);
    const Rgb a = from565(c0), b = from565(c1);
    std::array<std::uint32_t, 4> palette{argb(255, a.r, a.g, a.b), argb(255, b.r, b.g, b.b), 0, 0};
    // The raw 565 words are compared, not their brightness. Formats with their own alpha half pass
    // threeColour as false, so the order of the end points has no meaning there.
    if (c0 > c1 || !threeColour) {
        palette[2] = argb(255, (2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3);
        palette[3] = argb(255, (a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3);
    } else {
        palette[2] = argb(255, (a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2);
        palette[3] = 0;
    }
    return palette;
}

PixelBlock colourBlock(const std::uint8_t* block, bool threeColour) {
    const auto palette = colourPalette(block, threeColour);
    // Two bits per pixel, pixel 0 in the lowest ones, going row by row.
    const std::uint32_t indices = read32(block + 4);
    PixelBlock out{};
    for (unsigned i = 0; i < 16; ++i) out[i] = palette[(indices >> (2 * i)) & 3];
    return out;
}

void setAlpha(PixelBlock& pixels, unsigned i, std::uint32_t alpha) {
    pixels[i] = (pixels[i] & 0x00FFFFFFu) | (alpha << 24);
}

}  // namespace

std::optional<PixelBlock> decodeDxtBlock(Format format, std::span<const std::uint8_t> block) {
    const unsigned size = blockBytes(format);
    // A size of 0 stands for a format without blocks. Past this check the fixed offsets below stay
    // inside the block.
    if (size == 0 || block.size() < size) return std::nullopt;
    const std::uint8_t* p = block.data();
    if (format == Format::DXT1) return colourBlock(p, true);
    // The colour half follows 8 bytes of alpha. Its pixels come out opaque, and setAlpha then
    // replaces that alpha.
    PixelBlock pixels = colourBlock(p + 8, false);
    if (format == Format::DXT2 || format == Format::DXT3) {
        // Each byte holds two pixels, the even one in the low half. Multiplying by 17 spreads
        // 0..15 evenly over 0..255.
        for (unsigned i = 0; i < 16; ++i) setAlpha(pixels, i, ((p[i / 2] >> (4 * (i % 2))) & 0xF) * 17);
        return pixels;
    }
    const std::uint32_t a0 = p[0], a1 = p[1];
    std::array<std::uint32_t, 8> alphas{a0, a1};
    // The order of the two ends chooses the palette: six values between them, or four plus fixed 0
    // and 255. For a0 = 100 and a1 = 200 the second kind applies, and its first step is (4 * 100 +
    // 200) / 5 = 120.
    if (a0 > a1) {
        for (unsigned k = 1; k < 7; ++k) alphas[k + 1] = ((7 - k) * a0 + k * a1) / 7;
    } else {
        for (unsigned k = 1; k < 5; ++k) alphas[k + 1] = ((5 - k) * a0 + k * a1) / 5;
        alphas[6] = 0;
        alphas[7] = 255;
    }
    std::uint64_t bits = 0;
    for (unsigned i = 0; i < 6; ++i) bits |= static_cast<std::uint64_t>(p[2 + i]) << (8 * i);
    for (unsigned i = 0; i < 16; ++i) setAlpha(pixels, i, alphas[(bits >> (3 * i)) & 7]);
    return pixels;
}

std::optional<std::uint32_t> decodePixel(Format format, const std::uint8_t* p) {
    switch (format) {
    case Format::A8R8G8B8: return read32(p);
    case Format::X8R8G8B8: return read32(p) | 0xFF000000u;
    case Format::A8B8G8R8: return argb(p[3], p[0], p[1], p[2]);
    case Format::X8B8G8R8: return argb(255, p[0], p[1], p[2]);
    case Format::R8G8B8: return argb(255, p[2], p[1], p[0]);
    case Format::R5G6B5: {
        const Rgb c = from565(read16(p));
        return argb(255, c.r, c.g, c.b);
    }
    case Format::X1R5G5B5:
    case Format::A1R5G5B5: {
        const std::uint32_t v = read16(p);
        const std::uint32_t a = format == Format::X1R5G5B5 || (v & 0x8000) ? 255 : 0;
        return argb(a, widen((v >> 10) & 0x1F, 5), widen((v >> 5) & 0x1F, 5), widen(v & 0x1F, 5));
    }
    case Format::A4R4G4B4:
    case Format::X4R4G4B4: {
        const std::uint32_t v = read16(p);
        const std::uint32_t a = format == Format::X4R4G4B4 ? 255 : widen(v >> 12, 4);
        return argb(a, widen((v >> 8) & 0xF, 4), widen((v >> 4) & 0xF, 4), widen(v & 0xF, 4));
    }
    case Format::A8: return argb(p[0], 0, 0, 0);
    case Format::L8: return argb(255, p[0], p[0], p[0]);
    case Format::A8L8: return argb(p[1], p[0], p[0], p[0]);
    default: return std::nullopt;
    }
}

std::optional<std::uint32_t> readPixel(Surface& surface, std::uint32_t x, std::uint32_t y) {
    const SurfaceDesc desc = surface.desc();
    // The position and format are checked before locking, so these early returns have nothing to
    // unlock.
    if (x >= desc.width || y >= desc.height) return std::nullopt;
    const bool compressed = isCompressed(desc.format);
    if (!compressed && bytesPerPixel(desc.format) == 0) return std::nullopt;
    LockedRect locked;
    if (failed(surface.lockRect(locked, nullptr, lock::READONLY))) return std::nullopt;
    const auto* base = static_cast<const std::uint8_t*>(locked.bits);
    std::optional<std::uint32_t> pixel;
    if (compressed) {
        const unsigned size = blockBytes(desc.format);
        // The pitch spans a row of blocks, which is four rows of pixels. Pixel (5, 6) lies in
        // block column 1 of block row 1, at entry 2 * 4 + 1 = 9.
        const std::uint8_t* block = base + static_cast<std::size_t>(y / 4) * locked.pitch + (x / 4) * size;
        if (auto pixels = decodeDxtBlock(desc.format, {block, size})) pixel = (*pixels)[(y % 4) * 4 + x % 4];
    } else {
        pixel = decodePixel(desc.format, base + static_cast<std::size_t>(y) * locked.pitch + x * bytesPerPixel(desc.format));
    }
    // Reached whether or not decoding succeeded, so each successful lock is released. The pixel
    // was copied out before.
    surface.unlockRect();
    return pixel;
}

}  // namespace platform::gfx
