#pragma once
// DDS files for fixtures: 2D and cube textures with their mip levels in the
// formats the engine stores, written from a description independent of the
// engine's reader. Fields can be overridden so that tests build broken files.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace packwriter {

using Bytes = std::vector<uint8_t>;

enum class DdsFormat { DXT1, DXT2, DXT3, DXT4, DXT5, A8R8G8B8, X8R8G8B8, R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, L8, A8 };

// Bytes of one level of that size: rows of pixels, or rows of 4x4 blocks.
std::size_t ddsLevelSize(DdsFormat format, uint32_t width, uint32_t height);

// A level made from A8R8G8B8 pixels (row by row). Block formats take each
// block's top-left pixel for the whole block (its colour as both end points'
// first, every index 0; explicit or two-end-point alpha of that pixel), so an
// image made of solid 4x4 blocks is stored exactly up to the 565 rounding.
Bytes ddsLevel(DdsFormat format, std::span<const uint32_t> argb, uint32_t width, uint32_t height);

struct DdsImage {
    DdsImage() = default;
    DdsImage(DdsFormat imageFormat, uint32_t imageWidth, uint32_t imageHeight, bool isCube = false)
        : format(imageFormat), width(imageWidth), height(imageHeight), cube(isCube)
    {
    }

    DdsFormat format = DdsFormat::A8R8G8B8;
    uint32_t width = 0, height = 0;
    bool cube = false;
    // Levels, face by face for cubes (+X, -X, +Y, -Y, +Z, -Z); each face has the same count.
    std::vector<Bytes> levels;
    // Written instead of the real values.
    std::optional<uint32_t> mipCountOverride;
    std::optional<uint32_t> cubeFacesOverride;  // the caps2 face bits
    std::optional<uint32_t> headerSizeOverride;
};

Bytes ddsFile(const DdsImage& image);

} // namespace packwriter
