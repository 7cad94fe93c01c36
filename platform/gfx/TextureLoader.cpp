/*
 * Builds textures from decoded image files or from a per-texel callback, writing them one mip
 * level at a time in software. A load decodes the file, corrects the requested size, levels and
 * format to the device's caps, creates the texture and hands each face to loadFace. That routine
 * copies the file's rows when size and format agree and otherwise goes through 32-bit ARGB texels,
 * which are rescaled if needed and packed again. Fills compute the same kind of ARGB buffer from
 * the callback and use the same packer. A load hands its texture to the caller only after every
 * level is written.
 */
#include "platform/gfx/TextureLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/gfx/PixelEncode.h"

namespace platform::gfx {

namespace {

// Doubles p until it reaches v, so 5 gives 8, 8 stays 8, and 0 gives 1.
std::uint32_t nextPow2(std::uint32_t v) {
    std::uint32_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

// The format a device takes for a file's or a request's format.
Format loadable(Format format) {
    // Both placeholder values must be replaced before a texture is created, since neither names a
    // real pixel layout.
    if (format == Format::UNKNOWN || format == kFormatFromFile) return Format::A8R8G8B8;
    // 24-bit RGB becomes the 32-bit layout with an unused byte. The result then differs from the
    // file's format, so loadFace converts such files instead of copying their rows.
    if (format == Format::R8G8B8) return Format::X8R8G8B8;
    return format;
}

// Rounding up comes before the limit, so the limit has the last word. A limit of 0 means the size
// is not limited.
std::uint32_t clampSize(std::uint32_t size, std::uint32_t limit, bool pow2) {
    if (size == 0 || size == kDefault) size = 256;
    if (pow2) size = nextPow2(size);
    // nextPow2(limit + 1) >> 1 is the largest power of two that is not above the limit. A limit of
    // 1000 gives 1024 >> 1 = 512, and a limit of 2048 gives 4096 >> 1 = 2048.
    if (limit && size > limit) size = pow2 ? std::max(1u, nextPow2(limit + 1) >> 1) : limit;
    return size;
}

// `chain` is the full chain length for the final size. A request above it is cut to it, and a
// device without mipmaps gets one level whatever was asked.
std::uint32_t clampLevels(std::uint32_t levels, std::uint32_t chain, const Caps& caps) {
    if (!(caps.textureCaps & caps::PTEXTURECAPS_MIPMAP)) return 1;
    if (levels == 0 || levels == kDefault || levels > chain) return chain;
    return levels;
}

// Writes one locked level in one of two ways. An empty `argb` is the caller's sign that the file's
// bytes already have the right size and format; otherwise the texels are packed into `format`.
Result writeLevel(std::uint8_t* bits, std::size_t pitch, Format format, const ImageLevel& source, Format sourceFormat,
                  std::span<const std::uint32_t> argb, std::uint32_t width, std::uint32_t height) {
    if (argb.empty()) {
        // Same size and format as the file's level: its rows as they are.
        const std::size_t row = rowPitch(sourceFormat, width);
        // The source rows lie tightly packed while the locked rows are `pitch` bytes apart, so
        // each row is copied by itself. For compressed formats a row is a row of 4x4 blocks: a
        // 16-high DXT1 level has 4 of them.
        for (std::uint32_t y = 0; y < rowCount(sourceFormat, height); ++y)
            std::memcpy(bits + y * pitch, source.bytes.data() + y * row, row);
        return Result::Ok;
    }
    return packLevel(format, argb, width, height, bits, pitch) ? Result::Ok : Result::WrongTextureFormat;
}

// Writes the levels of one face: each from the file's level of the same size
// when it has one, else scaled from the level above.
template <class Lock, class Unlock>
Result loadFace(const ImageFile& file, std::uint32_t face, Format format, std::uint32_t width, std::uint32_t height,
                std::uint32_t levels, Lock lockLevel, Unlock unlockLevel) {
    // ARGB texels of the level written last. It is empty at the start and after a level that was
    // copied straight from the file.
    std::vector<std::uint32_t> previous;
    std::uint32_t previousWidth = 0, previousHeight = 0;
    const Format sourceFormat = file.info.format;
    for (std::uint32_t mip = 0; mip < levels; ++mip) {
        // A file level counts only if its size matches exactly. After the device check has changed
        // a 300x200 image to 512x256, no level of the file fits and all are scaled.
        const bool fileHas = mip < file.info.mipLevels && file.level(face, mip).width == width &&
                             file.level(face, mip).height == height;
        // The index is held to the file's last level because the texture may have more levels than
        // the file. In that case `source` is not read, as fileHas is false.
        const ImageLevel& source = file.level(face, std::min(mip, file.info.mipLevels - 1));
        std::vector<std::uint32_t> argb;
        if (!(fileHas && format == sourceFormat)) {
            if (fileHas) {
                argb = unpackLevel(sourceFormat, source.bytes, width, height);
            } else {
                // Empty here means level 0 does not fit or the level before was copied without
                // unpacking, so its texels are fetched from the file now. Otherwise the texels
                // kept from the last pass are scaled.
                if (previous.empty()) {
                    const ImageLevel& above = mip == 0 ? file.level(face, 0) : file.level(face, mip - 1);
                    previous = unpackLevel(sourceFormat, above.bytes, above.width, above.height);
                    previousWidth = above.width;
                    previousHeight = above.height;
                }
                argb = resampleArgb(previous, previousWidth, previousHeight, width, height);
            }
            // This must come before writeLevel, which would take an empty buffer as the order to
            // copy the file's rows.
            if (argb.empty()) return Result::InvalidData;
        }
        LockedRect locked;
        if (Result r = lockLevel(mip, locked); failed(r)) return r;
        const Result written = writeLevel(static_cast<std::uint8_t*>(locked.bits), static_cast<std::size_t>(locked.pitch),
                                          format, source, sourceFormat, argb, width, height);
        // Unlocked before the result is looked at, so a failed write does not leave the level
        // locked.
        unlockLevel(mip);
        if (failed(written)) return written;
        // After a direct copy `argb` is empty, which empties `previous` too and makes a later
        // scaled level unpack its source from the file.
        previous = std::move(argb);
        previousWidth = width;
        previousHeight = height;
        // Each side halves on its own and stops at 1, so 8x2 goes on as 4x1, 2x1 and 1x1.
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
    }
    return Result::Ok;
}

// Input order is red, green, blue, alpha, and alpha lands in the top byte. Channels are clamped
// and then rounded to nearest: 0.5 becomes 127.5 + 0.5 = 128, and 1.7 becomes 255.
std::uint32_t toArgb(const float v[4]) {
    auto byte = [](float f) { return static_cast<std::uint32_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return (byte(v[3]) << 24) | (byte(v[0]) << 16) | (byte(v[1]) << 8) | byte(v[2]);
}

// Runs the callback over one locked level. `coordinate` turns the texel's (u, v) into what the
// callback receives, which is the one difference between the 2D and the cube fill.
template <class Coordinate>
Result fillLevel(const SurfaceDesc& desc, LockedRect& locked, const TexelFill& fill, Coordinate coordinate) {
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(desc.width) * desc.height);
    const float size[3] = {1.0f / static_cast<float>(desc.width), 1.0f / static_cast<float>(desc.height), 0.0f};
    for (std::uint32_t y = 0; y < desc.height; ++y)
        for (std::uint32_t x = 0; x < desc.width; ++x) {
            float at[3];
            // The half-texel offset samples centres: on a level 4 wide the u values are 0.125,
            // 0.375, 0.625 and 0.875.
            coordinate((static_cast<float>(x) + 0.5f) * size[0], (static_cast<float>(y) + 0.5f) * size[1], at);
            // Reset for each texel, so a channel the callback leaves alone is written as 0 and
            // does not carry over from the texel before.
            float value[4] = {0, 0, 0, 0};
            fill(value, at, size);
            argb[static_cast<std::size_t>(y) * desc.width + x] = toArgb(value);
        }
    return packLevel(desc.format, argb, desc.width, desc.height, static_cast<std::uint8_t*>(locked.bits),
                     static_cast<std::size_t>(locked.pitch))
               ? Result::Ok
               : Result::WrongTextureFormat;
}

}  // namespace

// A default-pool texture must be dynamic before its levels can be locked. Render targets and depth
// surfaces keep their usage, because Direct3D 9 does not let those bits be combined with DYNAMIC.
std::uint32_t writableUsage(std::uint32_t usage, Pool pool) {
    return pool == Pool::DEFAULT && !(usage & (usage::RENDERTARGET | usage::DEPTHSTENCIL)) ? usage | usage::DYNAMIC
                                                                                            : usage;
}

Result checkTextureRequirements(Device& device, std::uint32_t& width, std::uint32_t& height, std::uint32_t& levels,
                                std::uint32_t usage, Format& format, Pool pool) {
    Caps caps;
    if (Result r = device.deviceCaps(caps); failed(r)) return r;
    // Refused before any argument is changed, so a failed check leaves the caller's request as it
    // was.
    if (isDepthFormat(format)) return Result::InvalidCall;
    // With the conditional bit set the device takes other sizes under restrictions, so sizes are
    // then not rounded.
    const bool pow2 = (caps.textureCaps & caps::PTEXTURECAPS_POW2) &&
                      !(caps.textureCaps & caps::PTEXTURECAPS_NONPOW2CONDITIONAL);
    width = clampSize(width, caps.maxTextureWidth, pow2);
    height = clampSize(height, caps.maxTextureHeight, pow2);
    // The shorter side grows to the longer one. This has to precede the level count, which depends
    // on the final size: 256x64 becomes 256x256 with 9 levels.
    if (caps.textureCaps & caps::PTEXTURECAPS_SQUAREONLY) width = height = std::max(width, height);
    levels = clampLevels(levels, mipChainLength(width, height), caps);
    format = loadable(format);
    return Result::Ok;
}

Result checkCubeTextureRequirements(Device& device, std::uint32_t& edge, std::uint32_t& levels, std::uint32_t usage,
                                    Format& format, Pool pool) {
    Caps caps;
    if (Result r = device.deviceCaps(caps); failed(r)) return r;
    if (!(caps.textureCaps & caps::PTEXTURECAPS_CUBEMAP) || isDepthFormat(format)) return Result::NotAvailable;
    // Unlike the 2D check, the conditional bit is not consulted here, so a device with the POW2
    // bit gets a rounded edge.
    const bool pow2 = (caps.textureCaps & caps::PTEXTURECAPS_POW2) != 0;
    // One edge serves as both width and height, so the smaller of the two limits applies.
    edge = clampSize(edge, std::min(caps.maxTextureWidth, caps.maxTextureHeight), pow2);
    levels = (caps.textureCaps & caps::PTEXTURECAPS_MIPCUBEMAP) ? clampLevels(levels, mipChainLength(edge, edge), caps) : 1;
    format = loadable(format);
    return Result::Ok;
}

Result createTextureFromFileInMemory(Device& device, std::span<const std::uint8_t> data, const TextureLoad& load,
                                     std::unique_ptr<Texture>& out, ImageInfo* info, std::string* why) {
    ImageFile file;
    if (Result r = readImageFile(data, file, why); failed(r)) return r;
    // Filled as soon as the file is decoded, so the caller has the description even if creating
    // the texture fails later.
    if (info) *info = file.info;
    std::uint32_t width = load.width == kDefault || load.width == 0 ? file.info.width : load.width;
    std::uint32_t height = load.height == kDefault || load.height == 0 ? file.info.height : load.height;
    // Only kFromFile takes the file's count. kDefault passes through and becomes a full chain in
    // the requirement check.
    std::uint32_t levels = load.mipLevels == kFromFile ? file.info.mipLevels : load.mipLevels;
    Format format = load.format == Format::UNKNOWN || load.format == kFormatFromFile ? file.info.format : load.format;
    if (Result r = checkTextureRequirements(device, width, height, levels, load.usage, format, load.pool); failed(r))
        return r;
    std::unique_ptr<Texture> texture;
    if (Result r = device.createTexture(width, height, levels, writableUsage(load.usage, load.pool), format, load.pool,
                                        texture);
        failed(r))
        return r;
    // The level count is asked of the texture that was made, not taken from the request, so the
    // loop covers the levels that exist.
    const Result loaded = loadFace(
        file, 0, format, width, height, texture->levelCount(),
        [&](std::uint32_t mip, LockedRect& locked) { return texture->lockRect(mip, locked, nullptr, 0); },
        [&](std::uint32_t mip) { texture->unlockRect(mip); });
    if (failed(loaded)) return loaded;
    out = std::move(texture);
    return Result::Ok;
}

Result createCubeTextureFromFileInMemory(Device& device, std::span<const std::uint8_t> data,
                                         std::unique_ptr<CubeTexture>& out, std::string* why) {
    ImageFile file;
    if (Result r = readImageFile(data, file, why); failed(r)) return r;
    if (file.faces != 6) {
        if (why) *why = "not a cube map";
        return Result::InvalidData;
    }
    std::uint32_t edge = file.info.width, levels = file.info.mipLevels;
    Format format = file.info.format;
    if (Result r = checkCubeTextureRequirements(device, edge, levels, 0, format, Pool::MANAGED); failed(r)) return r;
    std::unique_ptr<CubeTexture> texture;
    if (Result r = device.createCubeTexture(edge, levels, 0, format, Pool::MANAGED, texture); failed(r)) return r;
    // Face numbers run in CubeFace order, +X, -X, +Y, -Y, +Z, -Z, so the index serves both the
    // file's face and the texture's.
    for (std::uint32_t face = 0; face < 6; ++face) {
        const auto cubeFace = static_cast<CubeFace>(face);
        const Result loaded = loadFace(
            file, face, format, edge, edge, texture->levelCount(),
            [&](std::uint32_t mip, LockedRect& locked) { return texture->lockRect(cubeFace, mip, locked, nullptr, 0); },
            [&](std::uint32_t mip) { texture->unlockRect(cubeFace, mip); });
        if (failed(loaded)) return loaded;
    }
    out = std::move(texture);
    return Result::Ok;
}

// Goes level by level, calling `fill` afresh at each size instead of scaling level 0 down. On
// failure the levels already written keep their new contents.
Result fillTexture(Texture& texture, const TexelFill& fill) {
    for (std::uint32_t mip = 0; mip < texture.levelCount(); ++mip) {
        SurfaceDesc desc;
        LockedRect locked;
        if (Result r = texture.levelDesc(mip, desc); failed(r)) return r;
        if (Result r = texture.lockRect(mip, locked, nullptr, 0); failed(r)) return r;
        const Result r = fillLevel(desc, locked, fill, [](float u, float v, float* at) {
            at[0] = u;
            at[1] = v;
            at[2] = 0.0f;
        });
        texture.unlockRect(mip);
        if (failed(r)) return r;
    }
    return Result::Ok;
}

Result fillCubeTexture(CubeTexture& texture, const TexelFill& fill) {
    for (std::uint32_t face = 0; face < 6; ++face) {
        const auto cubeFace = static_cast<CubeFace>(face);
        for (std::uint32_t mip = 0; mip < texture.levelCount(); ++mip) {
            SurfaceDesc desc;
            LockedRect locked;
            // The description depends on the level alone, since all six faces share their sizes.
            if (Result r = texture.levelDesc(mip, desc); failed(r)) return r;
            if (Result r = texture.lockRect(cubeFace, mip, locked, nullptr, 0); failed(r)) return r;
            // The direction through a texel centre, by the cube faces' axes.
            const Result r = fillLevel(desc, locked, fill, [cubeFace](float u, float v, float* at) {
                // Maps 0..1 to -1..1 across the face, so its centre becomes (0, 0). On POSITIVE_X,
                // u = v = 0.75 gives s = t = 0.5 and the direction (1, -0.5, -0.5). The vector is
                // not normalized; its longest component is 1 or -1.
                const float s = 2.0f * u - 1.0f, t = 2.0f * v - 1.0f;
                switch (cubeFace) {
                case CubeFace::POSITIVE_X: at[0] = 1, at[1] = -t, at[2] = -s; break;
                case CubeFace::NEGATIVE_X: at[0] = -1, at[1] = -t, at[2] = s; break;
                case CubeFace::POSITIVE_Y: at[0] = s, at[1] = 1, at[2] = t; break;
                case CubeFace::NEGATIVE_Y: at[0] = s, at[1] = -1, at[2] = -t; break;
                case CubeFace::POSITIVE_Z: at[0] = s, at[1] = -t, at[2] = 1; break;
                case CubeFace::NEGATIVE_Z: at[0] = -s, at[1] = -t, at[2] = -1; break;
                }
            });
            texture.unlockRect(cubeFace, mip);
            if (failed(r)) return r;
        }
    }
    return Result::Ok;
}

}  // namespace platform::gfx
