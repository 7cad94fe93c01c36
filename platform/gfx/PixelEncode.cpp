/*
 * Converts between A8R8G8B8 words and the bytes of a pixel format, for single pixels, 4x4 blocks
 * and whole levels. unpackLevel turns a packed level into words, resampleArgb scales such words,
 * and packLevel writes them out with the destination's own row pitch. packLevel sends plain
 * formats through encodePixel and gathers 4x4 blocks for encodeDxtBlock. The colour block encoder
 * has decodeDxtBlock build its palette, so it picks indices from the very colours a reader will
 * get back. Nothing is kept between calls; a format that cannot be handled shows as false or an
 * empty vector.
 */
#include "platform/gfx/PixelEncode.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace platform::gfx {

namespace {

// Stores the low byte first whatever the host's byte order, and drops the bits above 16.
void write16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void write32(std::uint8_t* p, std::uint32_t v) {
    write16(p, v & 0xFFFF);
    write16(p + 2, v >> 16);
}

std::uint32_t channel(std::uint32_t argb, unsigned shift) { return (argb >> shift) & 0xFF; }
// An 8-bit channel narrowed to `bits`, rounded.
std::uint32_t narrow(std::uint32_t value, unsigned bits) {
    // Adding 127, about half of 255, rounds to the nearest step. With 5 bits top is 31, so 128
    // gives (3968 + 127) / 255 = 16, and 255 gives exactly 31.
    const std::uint32_t top = (1u << bits) - 1;
    return (value * top + 127) / 255;
}

std::uint32_t to565(std::uint32_t argb) {
    return (narrow(channel(argb, 16), 5) << 11) | (narrow(channel(argb, 8), 6) << 5) | narrow(channel(argb, 0), 5);
}

// The weights add up to 1000, so the result is 1000 times the brightness, at most 255000. It can
// be compared as it is; encodePixel adds 500 and divides by 1000 to get a byte.
std::uint32_t luminance(std::uint32_t argb) {
    return channel(argb, 16) * 299 + channel(argb, 8) * 587 + channel(argb, 0) * 114;
}

// Squared RGB difference without alpha. The largest value is 3 * 255 * 255 = 195075, so a search
// starting from ~0u always finds an entry.
unsigned distance(std::uint32_t a, std::uint32_t b) {
    unsigned sum = 0;
    for (unsigned shift : {16u, 8u, 0u}) {
        const int d = static_cast<int>(channel(a, shift)) - static_cast<int>(channel(b, shift));
        sum += static_cast<unsigned>(d * d);
    }
    return sum;
}

// A colour block of 8 bytes: 565 end points and 2-bit indices. With
// `transparent`, pixels of alpha below 128 take DXT1's transparent entry.
void encodeColourBlock(const PixelBlock& pixels, bool transparent, std::uint8_t* out) {
    // These starting values, with the inclusive comparisons below, let the first counted pixel set
    // both ends, even a black one. If every pixel is transparent, both ends stay black.
    std::uint32_t lo = 0, hi = 0;
    std::uint32_t loLum = ~0u, hiLum = 0;
    bool anyTransparent = false;
    for (std::uint32_t p : pixels) {
        if (transparent && channel(p, 24) < 128) {
            anyTransparent = true;
            continue;
        }
        const std::uint32_t l = luminance(p);
        if (l <= loLum) loLum = l, lo = p;
        if (l >= hiLum) hiLum = l, hi = p;
    }
    std::uint32_t c0 = to565(hi), c1 = to565(lo);
    // Four-colour mode needs c0 > c1; three-colour mode (with transparency) c0 <= c1.
    if (anyTransparent ? c0 > c1 : c0 < c1) std::swap(c0, c1);
    // Equal end points would select three-colour mode, whose index 3 is transparent black. Moving
    // one end by a single step restores c0 > c1 and leaves the block's own colour in the other:
    // 0xFFFF becomes the pair 0xFFFF, 0xFFFE, and 0 becomes the pair 1, 0.
    if (!anyTransparent && c0 == c1) {
        if (c1 > 0) --c1;
        else ++c0;
    }
    write16(out, c0);
    write16(out + 2, c1);
    // Decoding a block whose first four pixels hold indices 0..3 gives the palette.
    write32(out + 4, 0xE4);
    // DXT1 decoding also serves the colour half of DXT2 to DXT5: without transparent pixels c0 >
    // c1 holds by now, and for that order both decoding modes give the same four colours.
    const PixelBlock palette = *decodeDxtBlock(Format::DXT1, std::span<const std::uint8_t>(out, 8));
    // In three-colour mode entry 3 is transparent, so opaque pixels may choose only from entries 0
    // to 2.
    const unsigned entries = anyTransparent ? 3 : 4;
    std::uint32_t indices = 0;
    for (unsigned i = 0; i < 16; ++i) {
        // Transparent pixels skip the search and keep index 3, the transparent entry.
        unsigned best = 3;
        if (!(anyTransparent && channel(pixels[i], 24) < 128)) {
            unsigned bestDistance = ~0u;
            for (unsigned k = 0; k < entries; ++k) {
                const unsigned d = distance(palette[k], pixels[i]);
                if (d < bestDistance) bestDistance = d, best = k;
            }
        }
        indices |= best << (2 * i);
    }
    // Replaces the temporary indices that were written to read the palette.
    write32(out + 4, indices);
}

// Writes the 8-byte alpha half of DXT4 and DXT5: the largest and smallest alpha, then sixteen
// 3-bit indices to the nearest palette entry.
void encodeAlphaBlock5(const PixelBlock& pixels, std::uint8_t* out) {
    std::uint32_t a0 = 0, a1 = 255;
    for (std::uint32_t p : pixels) {
        a0 = std::max(a0, channel(p, 24));
        a1 = std::min(a1, channel(p, 24));
    }
    // Eight-entry mode needs a0 > a1.
    if (a0 == a1) {
        // A block of one alpha value gets its other end moved by one, so 255 becomes the pair 255,
        // 254 and 0 becomes 1, 0. The exact value remains in the palette.
        if (a0 < 255) ++a0;
        else --a1;
    }
    std::array<std::uint32_t, 8> palette{a0, a1};
    // Must truncate just as decodeDxtBlock does, or the nearest entry found here would differ from
    // the decoded one. For 255 and 0, k = 1 gives 1530 / 7 = 218.
    for (unsigned k = 1; k < 7; ++k) palette[k + 1] = ((7 - k) * a0 + k * a1) / 7;
    // Sixteen 3-bit indices take 48 bits, too many for a 32-bit word. Pixel 0 sits lowest, and the
    // bytes are stored low end first.
    std::uint64_t bits = 0;
    for (unsigned i = 0; i < 16; ++i) {
        const int a = static_cast<int>(channel(pixels[i], 24));
        unsigned best = 0;
        int bestDistance = 1 << 30;
        for (unsigned k = 0; k < 8; ++k) {
            const int d = std::abs(a - static_cast<int>(palette[k]));
            if (d < bestDistance) bestDistance = d, best = k;
        }
        bits |= static_cast<std::uint64_t>(best) << (3 * i);
    }
    out[0] = static_cast<std::uint8_t>(a0);
    out[1] = static_cast<std::uint8_t>(a1);
    for (unsigned i = 0; i < 6; ++i) out[2 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Packs two 4-bit alphas into each byte, the even pixel in the low half. The decoder multiplies by
// 17, so alpha 128 is stored as 8 and reads back as 136.
void encodeAlphaBlock3(const PixelBlock& pixels, std::uint8_t* out) {
    for (unsigned i = 0; i < 8; ++i) {
        const std::uint32_t first = narrow(channel(pixels[2 * i], 24), 4);
        const std::uint32_t second = narrow(channel(pixels[2 * i + 1], 24), 4);
        out[i] = static_cast<std::uint8_t>(first | (second << 4));
    }
}

}  // namespace

// The caller provides room for one pixel of the format at p. When the answer is false, nothing has
// been written.
bool encodePixel(Format format, std::uint32_t c, std::uint8_t* p) {
    const std::uint32_t a = channel(c, 24), r = channel(c, 16), g = channel(c, 8), b = channel(c, 0);
    switch (format) {
    case Format::A8R8G8B8: write32(p, c); return true;
    // The unused top byte is filled with ones, so the stored word also reads as opaque if taken as
    // A8R8G8B8.
    case Format::X8R8G8B8: write32(p, c | 0xFF000000u); return true;
    case Format::A8B8G8R8: write32(p, (a << 24) | (b << 16) | (g << 8) | r); return true;
    case Format::X8B8G8R8: write32(p, 0xFF000000u | (b << 16) | (g << 8) | r); return true;
    case Format::R8G8B8:
        p[0] = static_cast<std::uint8_t>(b);
        p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(r);
        return true;
    case Format::R5G6B5: write16(p, to565(c)); return true;
    case Format::X1R5G5B5:
    case Format::A1R5G5B5: {
        // One bit of alpha is cut at 128, the same limit the DXT1 encoder uses for transparent
        // pixels.
        const std::uint32_t top = format == Format::X1R5G5B5 || a >= 128 ? 0x8000 : 0;
        write16(p, top | (narrow(r, 5) << 10) | (narrow(g, 5) << 5) | narrow(b, 5));
        return true;
    }
    case Format::A4R4G4B4:
    case Format::X4R4G4B4: {
        const std::uint32_t top = format == Format::X4R4G4B4 ? 0xF : narrow(a, 4);
        write16(p, (top << 12) | (narrow(r, 4) << 8) | (narrow(g, 4) << 4) | narrow(b, 4));
        return true;
    }
    case Format::A8: p[0] = static_cast<std::uint8_t>(a); return true;
    case Format::L8: p[0] = static_cast<std::uint8_t>((luminance(c) + 500) / 1000); return true;
    case Format::A8L8:
        p[0] = static_cast<std::uint8_t>((luminance(c) + 500) / 1000);
        p[1] = static_cast<std::uint8_t>(a);
        return true;
    default: return false;
    }
}

bool encodeDxtBlock(Format format, const PixelBlock& pixels, std::uint8_t* out) {
    switch (format) {
    // DXT1 has no separate alpha half, so only here may the colour block spend an entry on
    // transparency. The other formats put 8 bytes of alpha in front of the colour block.
    case Format::DXT1: encodeColourBlock(pixels, true, out); return true;
    case Format::DXT2:
    case Format::DXT3:
        encodeAlphaBlock3(pixels, out);
        encodeColourBlock(pixels, false, out + 8);
        return true;
    case Format::DXT4:
    case Format::DXT5:
        encodeAlphaBlock5(pixels, out);
        encodeColourBlock(pixels, false, out + 8);
        return true;
    default: return false;
    }
}

std::vector<std::uint32_t> unpackLevel(Format format, std::span<const std::uint8_t> bytes, std::uint32_t width,
                                       std::uint32_t height) {
    const std::size_t pitch = rowPitch(format, width);
    // Passing this check means the input covers all the rows, so the loops can take their offsets
    // without further size tests.
    if (pitch == 0 || bytes.size() < pitch * rowCount(format, height)) return {};
    std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * height);
    if (isCompressed(format)) {
        const unsigned size = blockBytes(format);
        for (std::uint32_t by = 0; by < rowCount(format, height); ++by)
            for (std::uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
                const auto block = decodeDxtBlock(format, bytes.subspan(by * pitch + bx * size, size));
                if (!block) return {};
                for (unsigned i = 0; i < 16; ++i) {
                    const std::uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                    // Blocks overhang the image when a side is not a multiple of four. At width 5
                    // the second block supplies only column 4, and its columns 5 to 7 are dropped.
                    if (x < width && y < height) out[static_cast<std::size_t>(y) * width + x] = (*block)[i];
                }
            }
        return out;
    }
    const unsigned bpp = bytesPerPixel(format);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto pixel = decodePixel(format, bytes.data() + y * pitch + x * bpp);
            if (!pixel) return {};
            out[static_cast<std::size_t>(y) * width + x] = *pixel;
        }
    return out;
}

// The pitch may be larger than a packed row; the bytes between rows are left untouched. For
// compressed formats it is the distance between rows of blocks, and out must have room for all of
// them.
bool packLevel(Format format, std::span<const std::uint32_t> argb, std::uint32_t width, std::uint32_t height,
               std::uint8_t* out, std::size_t pitch) {
    if (argb.size() < static_cast<std::size_t>(width) * height) return false;
    if (isCompressed(format)) {
        const unsigned size = blockBytes(format);
        for (std::uint32_t by = 0; by < rowCount(format, height); ++by)
            for (std::uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
                PixelBlock block{};
                // Pixels past the edge repeat the last row and column.
                for (unsigned i = 0; i < 16; ++i) {
                    // At width 5, columns 5 to 7 all take column 4. The filler therefore brings in
                    // no foreign colour that could become an end point of the block. A width of 0
                    // never gets here, as there are no blocks across.
                    const std::uint32_t x = std::min(bx * 4 + i % 4, width - 1);
                    const std::uint32_t y = std::min(by * 4 + i / 4, height - 1);
                    block[i] = argb[static_cast<std::size_t>(y) * width + x];
                }
                if (!encodeDxtBlock(format, block, out + by * pitch + bx * size)) return false;
            }
        return true;
    }
    const unsigned bpp = bytesPerPixel(format);
    if (bpp == 0) return false;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            if (!encodePixel(format, argb[static_cast<std::size_t>(y) * width + x], out + y * pitch + x * bpp))
                return false;
    return true;
}

std::vector<std::uint32_t> resampleArgb(std::span<const std::uint32_t> argb, std::uint32_t width,
                                        std::uint32_t height, std::uint32_t newWidth, std::uint32_t newHeight) {
    if (newWidth == width && newHeight == height) return {argb.begin(), argb.end()};
    std::vector<std::uint32_t> out(static_cast<std::size_t>(newWidth) * newHeight);
    for (std::uint32_t y = 0; y < newHeight; ++y) {
        // The product is formed in 64 bits because two 32-bit sizes can overflow. Shrinking 5 rows
        // to 2 gives the ranges 0 to 1 and 2 to 4, so each source row is used once.
        const std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t{y} * height / newHeight);
        // When enlarging, the range can be empty; at least one row is then taken. From 2 rows to
        // 4, target row 0 would cover 0 to 0 and is widened to source row 0.
        const std::uint32_t y1 = std::max(y0 + 1, static_cast<std::uint32_t>(std::uint64_t{y + 1} * height / newHeight));
        for (std::uint32_t x = 0; x < newWidth; ++x) {
            const std::uint32_t x0 = static_cast<std::uint32_t>(std::uint64_t{x} * width / newWidth);
            const std::uint32_t x1 = std::max(x0 + 1, static_cast<std::uint32_t>(std::uint64_t{x + 1} * width / newWidth));
            std::array<std::uint64_t, 4> sum{};
            for (std::uint32_t sy = y0; sy < y1; ++sy)
                for (std::uint32_t sx = x0; sx < x1; ++sx) {
                    const std::uint32_t p = argb[static_cast<std::size_t>(sy) * width + sx];
                    for (unsigned c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
                }
            const std::uint64_t count = std::uint64_t{y1 - y0} * (x1 - x0);
            std::uint32_t pixel = 0;
            // Adding half the count rounds to nearest. The count is at least 1 because neither
            // range is empty. The four channels are averaged separately, so colour is not weighted
            // by alpha.
            for (unsigned c = 0; c < 4; ++c) pixel |= static_cast<std::uint32_t>((sum[c] + count / 2) / count) << (8 * c);
            out[static_cast<std::size_t>(y) * newWidth + x] = pixel;
        }
    }
    return out;
}

}  // namespace platform::gfx
