/*
 * Reads DDS and TGA images from memory, either for their properties alone or with their pixel
 * data. Both public functions go through read, which picks the format and passes a null file when
 * only the properties are wanted. The readers check the header, then the length of the pixel data,
 * and touch the file only once all checks have passed. DDS levels are views into the caller's
 * data, which must outlive them, while TGA pixels are unpacked into the file's own storage.
 */
#include "platform/gfx/ImageFile.h"

#include <algorithm>
#include <cstring>

namespace platform::gfx {

namespace {

constexpr std::uint32_t kDdsMagic = 0x20534444u;  // "DDS "
// The four magic bytes and the 124-byte header; pixel data starts here.
constexpr std::size_t kDdsHeaderEnd = 128;
constexpr std::uint32_t kDdsMipMapCount = 0x20000;
constexpr std::uint32_t kPfAlphaPixels = 0x1;
constexpr std::uint32_t kPfAlpha = 0x2;
constexpr std::uint32_t kPfFourCc = 0x4;
constexpr std::uint32_t kPfRgb = 0x40;
constexpr std::uint32_t kPfLuminance = 0x20000;
constexpr std::uint32_t kCaps2Cubemap = 0x200;
// Six bits, one for each face of the cube.
constexpr std::uint32_t kCaps2AllFaces = 0xFC00;
constexpr std::uint32_t kCaps2Volume = 0x200000;
// Larger images than this are refused before any size arithmetic.
constexpr std::uint32_t kMaxEdge = 16384;

// Does no bounds check: callers must have checked the data's length first. The bytes are copied
// because the offset may not be aligned for a 32-bit read.
std::uint32_t u32At(std::span<const std::uint8_t> data, std::size_t offset) {
    std::uint32_t v = 0;
    std::memcpy(&v, data.data() + offset, 4);
    return v;
}

// Low byte first, so the bytes 0x00 0x04 give 1024. The length must have been checked, as for
// u32At.
std::uint32_t u16At(std::span<const std::uint8_t> data, std::size_t offset) {
    return data[offset] | (data[offset + 1] << 8);
}

// Lets a reader record the reason and return in one statement; why may be null when the caller
// does not want it.
Result broken(std::string* why, const char* reason) {
    if (why) *why = reason;
    return Result::InvalidData;
}

struct MaskFormat {
    std::uint32_t flags, bits, r, g, b, a;
    Format format;
};

// The uncompressed DDS layouts the renderer stores, by pixel-format flags and masks.
constexpr MaskFormat kMaskFormats[] = {
    {kPfRgb | kPfAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, Format::A8R8G8B8},
    {kPfRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0, Format::X8R8G8B8},
    {kPfRgb, 24, 0xFF0000, 0xFF00, 0xFF, 0, Format::R8G8B8},
    {kPfRgb, 16, 0xF800, 0x7E0, 0x1F, 0, Format::R5G6B5},
    {kPfRgb, 16, 0x7C00, 0x3E0, 0x1F, 0, Format::X1R5G5B5},
    {kPfRgb | kPfAlphaPixels, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, Format::A1R5G5B5},
    {kPfRgb | kPfAlphaPixels, 16, 0xF00, 0xF0, 0xF, 0xF000, Format::A4R4G4B4},
    {kPfLuminance, 8, 0xFF, 0, 0, 0, Format::L8},
    {kPfAlpha, 8, 0, 0, 0, 0xFF, Format::A8},
};

Format ddsFormat(std::span<const std::uint8_t> d) {
    const std::uint32_t flags = u32At(d, 80);
    if (flags & kPfFourCc) {
        // The cast works because the DXT values of Format are the four-character codes themselves.
        // The switch then keeps codes that are not listed from leaving as a Format.
        const auto fourCc = static_cast<Format>(u32At(d, 84));
        switch (fourCc) {
        case Format::DXT1:
        case Format::DXT2:
        case Format::DXT3:
        case Format::DXT4:
        case Format::DXT5: return fourCc;
        default: return Format::UNKNOWN;
        }
    }
    // Other flag bits are dropped, so they cannot prevent a match. The kinds left must equal an
    // entry's flags exactly, which keeps A1R5G5B5 and X1R5G5B5 apart.
    const std::uint32_t kinds = flags & (kPfRgb | kPfAlphaPixels | kPfAlpha | kPfLuminance);
    for (const MaskFormat& m : kMaskFormats) {
        // The green and blue masks are not compared for A8. The alpha mask is compared only for
        // layouts that have alpha, so an X8R8G8B8 file matches whatever that field holds.
        const bool alphaOnly = m.format == Format::A8;
        if (kinds == m.flags && u32At(d, 88) == m.bits && u32At(d, 92) == m.r && (alphaOnly || u32At(d, 96) == m.g) &&
            (alphaOnly || u32At(d, 100) == m.b) && (!(m.flags & (kPfAlphaPixels | kPfAlpha)) || u32At(d, 104) == m.a))
            return m.format;
    }
    return Format::UNKNOWN;
}

// Works for compressed formats too, since pitch and count are then both in blocks: DXT1 at 10 by
// 10 is 24 * 3 = 72 bytes. The widening comes before the multiplication, so the product is
// computed as size_t.
std::size_t levelBytes(Format format, std::uint32_t width, std::uint32_t height) {
    return static_cast<std::size_t>(rowPitch(format, width)) * rowCount(format, height);
}

Result readDds(std::span<const std::uint8_t> d, ImageFile* file, ImageInfo& info, std::string* why) {
    // This covers all the fixed header offsets read below, including those in ddsFormat.
    if (d.size() < kDdsHeaderEnd) return broken(why, "DDS header truncated");
    if (u32At(d, 4) != 124 || u32At(d, 76) != 32) return broken(why, "DDS header size wrong");
    const std::uint32_t height = u32At(d, 12), width = u32At(d, 16);
    if (width == 0 || height == 0 || width > kMaxEdge || height > kMaxEdge) return broken(why, "DDS size impossible");
    const std::uint32_t caps2 = u32At(d, 112);
    if (caps2 & kCaps2Volume) return broken(why, "DDS volume textures are not read");
    const Format format = ddsFormat(d);
    if (format == Format::UNKNOWN) return broken(why, "DDS pixel format not supported");
    // The count field is used only when its flag is set; a missing or zero count means the
    // full-size level alone.
    std::uint32_t mips = (u32At(d, 8) & kDdsMipMapCount) ? u32At(d, 28) : 1;
    if (mips == 0) mips = 1;
    // A 256 by 256 image can have at most 9 levels. The limit also bounds the loop below, whatever
    // number the header holds.
    if (mips > mipChainLength(width, height)) return broken(why, "DDS mip count does not fit the size");
    std::uint32_t faces = 1;
    if (caps2 & kCaps2Cubemap) {
        // The loop below reads six faces in a row, so a file with only some of them would be taken
        // apart wrongly.
        if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces) return broken(why, "DDS cube map misses faces");
        if (width != height) return broken(why, "DDS cube map not square");
        faces = 6;
    }
    // Written before the pixel data is checked, so it may be filled even when the result is
    // InvalidData; go by the result.
    info = ImageInfo{width, height, 1, mips, format,
                     faces == 6 ? ResourceType::CUBETEXTURE : ResourceType::TEXTURE, ImageFileFormat::DDS};
    std::size_t offset = kDdsHeaderEnd;
    std::vector<ImageLevel> levels;
    // The data holds one face after another, each with its whole mip chain. A level is thus at
    // face * mips + mip: with 4 mips, face 2 mip 1 is entry 9.
    for (std::uint32_t face = 0; face < faces; ++face) {
        std::uint32_t w = width, h = height;
        for (std::uint32_t mip = 0; mip < mips; ++mip) {
            const std::size_t size = levelBytes(format, w, h);
            // The offset starts within the data and grows only by sizes that passed this test, so
            // the subtraction cannot wrap.
            if (size > d.size() - offset) return broken(why, "DDS pixel data truncated");
            levels.push_back({w, h, d.subspan(offset, size)});
            offset += size;
            w = std::max(w / 2, 1u);
            h = std::max(h / 2, 1u);
        }
    }
    // Even without a file the levels have been measured, so asking for the properties fails on the
    // same truncated data as a full read.
    if (file) {
        file->info = info;
        file->faces = faces;
        file->levels = std::move(levels);
    }
    return Result::Ok;
}

// TGA image types: 2 true colour, 3 grey, 10 and 11 the same run-length encoded.
Result readTga(std::span<const std::uint8_t> d, ImageFile* file, ImageInfo& info, std::string* why) {
    if (d.size() < 18) return broken(why, "TGA header truncated");
    const unsigned idLength = d[0], colourMapType = d[1], type = d[2];
    const std::uint32_t width = u16At(d, 12), height = u16At(d, 14);
    const unsigned bits = d[16], descriptor = d[17];
    const bool runLength = type == 10 || type == 11;
    const bool grey = type == 3 || type == 11;
    if (colourMapType != 0 || !(type == 2 || type == 3 || runLength)) return broken(why, "TGA type not supported");
    if (width == 0 || height == 0 || width > kMaxEdge || height > kMaxEdge) return broken(why, "TGA size impossible");
    // Grey images must have 8 bits per pixel and colour images 24 or 32.
    if (grey ? bits != 8 : (bits != 24 && bits != 32)) return broken(why, "TGA pixel size not supported");
    const unsigned bpp = bits / 8;
    // 24-bit pixels are widened to four bytes on output, so they are reported as X8R8G8B8 and not
    // as R8G8B8.
    const Format format = grey ? Format::L8 : (bits == 32 ? Format::A8R8G8B8 : Format::X8R8G8B8);
    info = ImageInfo{width, height, 1, 1, format, ResourceType::TEXTURE, ImageFileFormat::TGA};
    const std::size_t pixelCount = static_cast<std::size_t>(width) * height;
    // The header is followed by an identification field of up to 255 bytes, which is skipped.
    std::size_t offset = 18 + idLength;
    if (offset > d.size()) return broken(why, "TGA header truncated");
    // Source pixels in file order, unpacked from run-length data when needed.
    std::vector<std::uint8_t> raw;
    std::span<const std::uint8_t> source;
    if (!runLength) {
        if (pixelCount * bpp > d.size() - offset) return broken(why, "TGA pixel data truncated");
        source = d.subspan(offset, pixelCount * bpp);
    } else {
        // A packet of two bytes or more gives at most 128 pixels: data too short
        // for the size is refused before anything is made for it.
        if (pixelCount / 128 > (d.size() - offset) / 2) return broken(why, "TGA run-length data truncated");
        raw.reserve(pixelCount * bpp);
        while (raw.size() < pixelCount * bpp) {
            if (offset >= d.size()) return broken(why, "TGA run-length data truncated");
            const unsigned header = d[offset++];
            // The low seven bits hold the count less one and the high bit marks a run. 0x83 means
            // one stored pixel repeated 4 times, 0x03 means 4 pixels stored one by one.
            const std::size_t count = (header & 0x7F) + 1u;
            // A packet may not go past the last pixel, so the loop ends with raw holding exactly
            // the expected number of bytes.
            if (raw.size() + count * bpp > pixelCount * bpp) return broken(why, "TGA run overruns the image");
            // A run stores one pixel however long it is; a raw packet stores all of its pixels.
            const std::size_t take = header & 0x80 ? bpp : count * bpp;
            if (take > d.size() - offset) return broken(why, "TGA run-length data truncated");
            if (header & 0x80) {
                for (std::size_t i = 0; i < count; ++i) raw.insert(raw.end(), d.begin() + offset, d.begin() + offset + bpp);
            } else {
                raw.insert(raw.end(), d.begin() + offset, d.begin() + offset + take);
            }
            offset += take;
        }
        source = raw;
    }
    // Run-length data has been unpacked and checked by now, so a call for the properties alone
    // accepts the same files as a full read.
    if (!file) return Result::Ok;
    const unsigned outBpp = grey ? 1 : 4;
    // With bit 0x20 clear the file starts with the bottom row. The output is always top row first:
    // at height 4, output row 0 then comes from file row 3.
    const bool bottomUp = (descriptor & 0x20) == 0;
    file->storage.assign(pixelCount * outBpp, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t row = bottomUp ? height - 1 - y : y;
        const std::uint8_t* in = source.data() + static_cast<std::size_t>(row) * width * bpp;
        std::uint8_t* out = file->storage.data() + static_cast<std::size_t>(y) * width * outBpp;
        for (std::uint32_t x = 0; x < width; ++x, in += bpp, out += outBpp) {
            if (grey) {
                out[0] = in[0];
                continue;
            }
            // Colour pixels are stored as blue, green, red, which is also the byte order of the
            // 32-bit formats in little-endian memory, so no swap is needed. 24-bit pixels get full
            // alpha.
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = bpp == 4 ? in[3] : 0xFF;
        }
    }
    file->info = info;
    file->faces = 1;
    // The level is a view of storage, so storage must not be resized or replaced while the level
    // is in use.
    file->levels = {{width, height, file->storage}};
    return Result::Ok;
}

Result read(std::span<const std::uint8_t> data, ImageFile* file, ImageInfo& info, std::string* why) {
    // TGA has no signature at its start, so anything without the DDS magic is tried as TGA and
    // left to that reader's header checks.
    if (data.size() >= 4 && u32At(data, 0) == kDdsMagic) return readDds(data, file, info, why);
    return readTga(data, file, info, why);
}

}  // namespace

Result imageInfoFromMemory(std::span<const std::uint8_t> data, ImageInfo& out, std::string* why) {
    // The null file asks for the properties only; no pixels are handed out.
    return read(data, nullptr, out, why);
}

Result readImageFile(std::span<const std::uint8_t> data, ImageFile& out, std::string* why) {
    // Only satisfies read's parameter: on success the readers put the same properties in out.info.
    // A failed read leaves out unchanged.
    ImageInfo info;
    return read(data, &out, info, why);
}

}  // namespace platform::gfx
