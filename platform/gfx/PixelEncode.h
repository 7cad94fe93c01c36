#pragma once
// Software writing of pixels in the layer's formats from A8R8G8B8 words, with
// a plain DXT block encoder (end points from the block's extremes, nearest
// palette entry per pixel), and the whole-level conversions the texture
// loader needs: unpack, resample and pack.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/gfx/Pixels.h"
#include "platform/gfx/Types.h"

namespace platform::gfx {

// Writes one pixel; false for formats it cannot write (compressed, depth, unknown).
bool encodePixel(Format format, std::uint32_t argb, std::uint8_t* out);
// Writes one 4x4 block of DXT1..DXT5 (blockBytes(format) bytes); false for other formats.
bool encodeDxtBlock(Format format, const PixelBlock& pixels, std::uint8_t* out);

// A level of packed bytes (rows, or rows of blocks, without padding) as
// A8R8G8B8 words, row by row; empty for unreadable formats.
std::vector<std::uint32_t> unpackLevel(Format format, std::span<const std::uint8_t> bytes, std::uint32_t width,
                                       std::uint32_t height);
// Writes A8R8G8B8 words into a level of `format` whose rows are `pitch` bytes apart;
// false for unwritable formats.
bool packLevel(Format format, std::span<const std::uint32_t> argb, std::uint32_t width, std::uint32_t height,
               std::uint8_t* out, std::size_t pitch);
// The image scaled to a new size, each target pixel the average of the source
// pixels it covers (the nearest one when enlarging).
std::vector<std::uint32_t> resampleArgb(std::span<const std::uint32_t> argb, std::uint32_t width,
                                        std::uint32_t height, std::uint32_t newWidth, std::uint32_t newHeight);

}  // namespace platform::gfx
