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
#include "render/textures/TextureManager.h"

namespace {

constexpr const char* DdsExtension = ".dds";

// Maps the whole file and runs `use` on its bytes; false when it cannot be mapped.
bool withMappedFile(const std::string& path, const std::function<void(std::span<const uint8_t>)>& use)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size == 0 || size > UINT32_MAX)
        return false;
    MemoryMapHandler map;
    if (!map.open(path.c_str(), false) || !MemoryMapHandler::map(map, 0, static_cast<uint32_t>(size)))
        return false;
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
    MemoryStream decoded;
    std::span<const uint8_t> contents;
    const bool read = packedFileContents(bytes, size, decoded, contents);
    if (read)
        use(contents);
    packages.unmap(handle);
    return read;
}

} // namespace

std::string DXFileTextureHandler::keyOf(std::string_view path)
{
    const std::size_t slash = path.find_last_of("/\\");
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    if (dot != std::string_view::npos && dot > 0)
        last = last.substr(0, dot);
    return std::string(last.substr(0, std::min(last.size(), MaxName)));
}

DXFileTextureHandler::DXFileTextureHandler(TextureManager& manager, std::string_view path)
    : DXTextureHandler(manager, keyOf(path)), path_(path.substr(0, std::min(path.size(), MaxPath)))
{
    stateFlags = texturestate::HasAlpha;
}

void DXFileTextureHandler::readInfo()
{
    withMappedFile(path_, [this](std::span<const uint8_t> bytes) { readAlphaInfo(bytes); });
}

bool DXFileTextureHandler::allocate()
{
    if (texture)
        return true;
    releaseAll();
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
    if (!withPackedFile(*packages, handle, [&](std::span<const uint8_t> bytes) { created = createTexture(bytes, flags); }))
        return false;
    return created;
}
