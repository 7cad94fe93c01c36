#pragma once
// Reads the source pictures the tools turn into textures: uncompressed
// true-colour TGA files of 24 or 32 bits, rows in either order.

#include <cstdint>
#include <span>
#include <vector>

namespace packwriter {

// The picture's pixels as 0xAARRGGBB, rows top to bottom (alpha 0xFF for 24
// bits); false for anything but an uncompressed 24- or 32-bit TGA file.
bool readTga(std::span<const uint8_t> file, std::vector<uint32_t>& argb, uint32_t& width, uint32_t& height);

} // namespace packwriter
