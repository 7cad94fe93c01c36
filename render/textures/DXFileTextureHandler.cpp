// File and packed texture handlers: map the bytes, hand them to the common
// creation routine or the alpha reading, unmap.

#include "render/textures/DXFileTextureHandler.h"

#include <filesystem>
#include <functional>
#include <system_error>

#include "core/DataStream.h"
#include "core/FilePackageDBData.h"
#include "core/ImageBuffer.h"
#include "core/Logger.h"
#include "render/textures/PackedFileContents.h"
#include "core/MemoryMap.h"
#include "platform/gfx/ImageFile.h"
#include "platform/gfx/Pixels.h"
#include "render/textures/TextureManager.h"

namespace {

// Loads textures from a file on disk or from a ".dds" entry of the packages. Both handlers pass a
// callback to a mapping helper, which runs it while the bytes are mapped and unmaps afterwards, so
// nothing may keep the span beyond the callback. The packed handler can also decode the first
// level into an ImageBuffer, which getImage() caches and getPixel() reads for alpha.
constexpr const char* DdsExtension = ".dds";

// Maps the whole file and runs `use` on its bytes; false when it cannot be mapped.
bool withMappedFile(const std::string& path, const std::function<void(std::span<const uint8_t>)>& use)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // An empty file is refused, and so is one over UINT32_MAX bytes, because the mapping size is
    // passed as 32 bits and would be cut.
    if (error || size == 0 || size > UINT32_MAX)
        return false;
    MemoryMapHandler map;
    if (!map.open(path.c_str(), false) || !MemoryMapHandler::map(map, 0, static_cast<uint32_t>(size)))
        return false;
    // The return value tells only that `use` ran; whether its work succeeded has to come back
    // through a captured variable, as allocate() does with `created`.
    use({static_cast<const uint8_t*>(map.view().data), static_cast<std::size_t>(size)});
    map.close();
    return true;
}

// Maps a packed file and runs `use` on its contents; false when it cannot be mapped
// or its block cannot be read.
bool withPackedFile(FilePackageData& packages, uint32_t handle,
                    const std::function<void(std::span<const uint8_t>)>& use)
{
    uint32_t size = 0;
    const uint8_t* bytes = packages.map(handle, &size);
    if (!bytes)
        return false;
    // Has to outlive the call to `use`, since the contents may lie in this stream and not in the
    // mapping.
    MemoryStream decoded;
    std::span<const uint8_t> contents;
    const bool read = packedFileContents(bytes, size, decoded, contents);
    if (read)
        use(contents);
    // Reached whether or not the block could be read, so each successful map is released; it must
    // follow `use`, which may be reading the mapped bytes.
    packages.unmap(handle);
    return read;
}

// Level 0 of the first face as B, G, R, A bytes, top row first; false for a
// format without a colour reading or bytes that do not hold the level.
bool decodeFirstLevel(const gfx::ImageFile& file, ImageBuffer& out)
{
    const gfx::Format format = file.info.format;
    const gfx::ImageLevel& level = file.level(0, 0);
    const int w = static_cast<int>(level.width), h = static_cast<int>(level.height);
    // setSize() takes the height before the width.
    if (w <= 0 || h <= 0 || !out.setSize(true, h, w))
        return false;
    const auto put = [&out](int x, int y, uint32_t argb) {
        uint8_t* p = out.pixels() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.rowBytes) +
                     static_cast<std::size_t>(x) * 4;
        // Splits the value lowest byte first: 0x80FF0000, a half-transparent red, is stored as 00
        // 00 FF 80.
        p[0] = static_cast<uint8_t>(argb);
        p[1] = static_cast<uint8_t>(argb >> 8);
        p[2] = static_cast<uint8_t>(argb >> 16);
        p[3] = static_cast<uint8_t>(argb >> 24);
    };
    if (gfx::isCompressed(format)) {
        const std::size_t block = gfx::blockBytes(format);
        // Blocks cover 4x4 texels and partial ones count in full: a 5x5 level has 2 by 2 blocks.
        const int across = (w + 3) / 4, down = (h + 3) / 4;
        if (level.bytes.size() < block * static_cast<std::size_t>(across) * static_cast<std::size_t>(down))
            return false;
        for (int by = 0; by < down; ++by) {
            for (int bx = 0; bx < across; ++bx) {
                const auto at = block * static_cast<std::size_t>(by * across + bx);
                const auto pixels = gfx::decodeDxtBlock(format, level.bytes.subspan(at, block));
                // Leaves `out` partly filled, so a caller must discard the image on false, as
                // getImage() does.
                if (!pixels)
                    return false;
                for (int k = 0; k < 16; ++k) {
                    const int x = bx * 4 + k % 4, y = by * 4 + k / 4;
                    // Drops the texels that pad a block beyond the image: at width 5, the second
                    // block covers x = 4 to 7 and only x = 4 is kept.
                    if (x < w && y < h)
                        put(x, y, (*pixels)[static_cast<std::size_t>(k)]);
                }
            }
        }
    } else {
        const std::size_t size = gfx::bytesPerPixel(format);
        // Rows are taken as tightly packed, w * size bytes each with no padding, which the index y
        // * w + x below relies on.
        if (size == 0 || level.bytes.size() < size * static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
            return false;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const auto pixel = gfx::decodePixel(format, &level.bytes[size * static_cast<std::size_t>(y * w + x)]);
                if (!pixel)
                    return false;
                put(x, y, *pixel);
            }
        }
    }
    out.rebuildHeader();
    return true;
}

} // namespace

// Makes the texture name from a path: the part after the last slash of either kind, without its
// last extension, cut to MaxName. "maps/wall.01.dds" gives "wall.01". Files of the same name in
// different folders therefore get the same key.
std::string DXFileTextureHandler::keyOf(std::string_view path)
{
    const std::size_t slash = path.find_last_of("/\\");
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    // A dot in first place is no extension: ".dds" stays whole and does not become an empty name.
    if (dot != std::string_view::npos && dot > 0)
        last = last.substr(0, dot);
    return std::string(last.substr(0, std::min(last.size(), MaxName)));
}

DXFileTextureHandler::DXFileTextureHandler(TextureManager& manager, std::string_view path)
    : DXTextureHandler(manager, keyOf(path)), path_(path.substr(0, std::min(path.size(), MaxPath)))
{
    // Alpha is assumed from the start, before any file has been looked at.
    stateFlags = texturestate::HasAlpha;
}

// A file that cannot be mapped leaves the alpha state as it was; the result is ignored and nothing
// is logged here.
void DXFileTextureHandler::readInfo()
{
    withMappedFile(path_, [this](std::span<const uint8_t> bytes) { readAlphaInfo(bytes); });
}

bool DXFileTextureHandler::allocate()
{
    if (texture)
        return true;
    releaseAll();
    // Stays false if the mapping fails or createTexture() refuses the bytes.
    bool created = false;
    const uint32_t flags = (creationFlags & texturecreate::NoMipFilter) ? textureload::MipNone : 0;
    const auto create = [&](std::span<const uint8_t> bytes) {
        gfx::ImageInfo info;
        ImageBuffer image;
        // PNG and JPEG files are decoded here and made from their TGA form.
        if (gfx::failed(gfx::imageInfoFromMemory(bytes, info)) &&
            ImageBuffer::loadFromMemory(static_cast<int>(bytes.size()), image, bytes.data(), false) &&
            image.hasPlainPixels()) {
            image.rebuildHeader();
            // From here the span points into `image`, which must live until createTexture() has
            // returned.
            bytes = {image.data.get(), static_cast<std::size_t>(TgaHeaderSize + image.pixelBytes)};
        }
        created = createTexture(bytes, flags);
    };
    if (!withMappedFile(path_, create))
        return false;
    return created;
}

DXPackedTextureHandler::DXPackedTextureHandler(TextureManager& manager, std::string_view name)
    : DXTextureHandler(manager, name)
{
    stateFlags = texturestate::HasAlpha;
}

void DXPackedTextureHandler::readInfo()
{
    FilePackageData* packages = manager().services().packages;
    // A missing entry is passed over silently here; allocate() is the one that logs it.
    const uint32_t handle = packages ? packages->find(DdsExtension, name(), "") : 0;
    if (handle)
        withPackedFile(*packages, handle, [this](std::span<const uint8_t> bytes) { readAlphaInfo(bytes); });
}

bool DXPackedTextureHandler::allocate()
{
    if (texture)
        return true;
    FilePackageData* packages = manager().services().packages;
    const uint32_t handle = packages ? packages->find(DdsExtension, name(), "") : 0;
    if (!handle)
        return engineLog().error("Missed texture [%s.dds]", name());
    bool created = false;
    const uint32_t flags = (creationFlags & texturecreate::NoMipFilter) ? textureload::MipNone : 0;
    // The callback runs before withPackedFile() returns, so capturing the locals by reference is
    // fine.
    if (!withPackedFile(*packages, handle, [&](std::span<const uint8_t> bytes) { created = createTexture(bytes, flags); }))
        return false;
    return created;
}

// Decodes the first level once and keeps it; the pointer belongs to the handler. A missing entry
// or an unreadable format gives null without a log line, and because failures are not stored, the
// next call tries again.
const ImageBuffer* DXPackedTextureHandler::getImage()
{
    if (decoded_)
        return decoded_.get();
    FilePackageData* packages = manager().services().packages;
    const uint32_t handle = packages ? packages->find(DdsExtension, name(), "") : 0;
    if (!handle)
        return nullptr;
    auto image = std::make_unique<ImageBuffer>();
    bool decoded = false;
    withPackedFile(*packages, handle, [&](std::span<const uint8_t> bytes) {
        gfx::ImageFile file;
        // Remains false when the callback never ran, so one test below covers mapping, parsing and
        // decoding.
        decoded = gfx::succeeded(gfx::readImageFile(bytes, file)) && decodeFirstLevel(file, *image);
    });
    if (!decoded)
        return nullptr;
    decoded_ = std::move(image);
    return decoded_.get();
}

// Returns only the alpha of the texel, 0 to 255, or -1 without an image or outside it. The ".jpg"
// and ".png" handler returns the packed mask pixel instead.
int32_t DXPackedTextureHandler::getPixel(float u, float v, bool normalised)
{
    const ImageBuffer* image = getImage();
    if (!image)
        return -1;
    if (normalised) {
        u *= static_cast<float>(image->width);
        v *= static_cast<float>(image->height);
    }
    // The negated test also turns away NaN, which fails every comparison, before the casts below.
    if (!(u >= 0.0f && u < static_cast<float>(image->width) && v >= 0.0f && v < static_cast<float>(image->height)))
        return -1;
    // For a 64x64 image with 256-byte rows, normalised (0.5, 0.25) is texel (32, 16): 16 * 256 +
    // 32 * 4 = 4224, and the alpha is byte 4227.
    const std::size_t at = static_cast<std::size_t>(static_cast<int>(v)) * static_cast<std::size_t>(image->rowBytes) +
                           static_cast<std::size_t>(static_cast<int>(u)) * 4;
    return image->pixels()[at + 3];
}
