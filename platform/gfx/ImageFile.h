#pragma once
// Image files in memory as the texture loader reads them: DDS (2D and cube
// textures with their mip levels, in the formats the renderer stores) and TGA
// (8-, 24- and 32-bit, plain or run-length). Every size, count and offset is
// checked against the bytes before anything is read; broken data answers
// InvalidData with a reason.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/gfx/Types.h"

namespace platform::gfx {

enum class ImageFileFormat : std::uint32_t { BMP = 0, JPG = 1, TGA = 2, PNG = 3, DDS = 4 };

struct ImageInfo {
    std::uint32_t width = 0, height = 0, depth = 1;
    std::uint32_t mipLevels = 1;
    Format format = Format::UNKNOWN;
    ResourceType resourceType = ResourceType::TEXTURE;
    ImageFileFormat fileFormat = ImageFileFormat::DDS;
};

// One level of one face: rows of pixels (or of 4x4 blocks) packed without padding.
struct ImageLevel {
    std::uint32_t width = 0, height = 0;
    std::span<const std::uint8_t> bytes;
};

// A decoded file: faces x levels, face by face (one face for 2D images). The
// levels point into the file's bytes or into `storage`.
struct ImageFile {
    ImageInfo info;
    std::uint32_t faces = 1;
    std::vector<ImageLevel> levels;
    std::vector<std::uint8_t> storage;

    const ImageLevel& level(std::uint32_t face, std::uint32_t mip) const { return levels[face * info.mipLevels + mip]; }
};

// What the bytes hold; InvalidData (reason in `why` when given) for data that
// is not a whole readable DDS or TGA file.
Result imageInfoFromMemory(std::span<const std::uint8_t> data, ImageInfo& out, std::string* why = nullptr);
// The whole file; `data` must outlive the result.
Result readImageFile(std::span<const std::uint8_t> data, ImageFile& out, std::string* why = nullptr);

}  // namespace platform::gfx
