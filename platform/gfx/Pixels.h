#pragma once
// Software reading of pixels in the layer's formats, as A8R8G8B8 words:
// the null backend's pixel queries and any backend that has to unpack a
// format itself (DXT blocks without hardware support).

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/gfx/Types.h"

namespace platform::gfx {

class Surface;

using PixelBlock = std::array<std::uint32_t, 16>;

// Decodes one 4x4 block of DXT1, DXT3 or DXT5 (DXT2/DXT4 as DXT3/DXT5) into
// 16 pixels, row by row; none when the format is not one of them or the
// block is shorter than blockBytes(format).
std::optional<PixelBlock> decodeDxtBlock(Format format, std::span<const std::uint8_t> block);

// One pixel of an uncompressed format at the given bytes; none for formats
// without a colour reading (depth, index, unknown).
std::optional<std::uint32_t> decodePixel(Format format, const std::uint8_t* bytes);

// The pixel at (x, y) of a surface, read through a read-only lock; none
// outside the surface, for unreadable formats or when the lock fails.
std::optional<std::uint32_t> readPixel(Surface& surface, std::uint32_t x, std::uint32_t y);

}  // namespace platform::gfx
