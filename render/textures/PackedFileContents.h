#pragma once
// The contents of a packed file from its mapped bytes. A package may hold a file
// as bare bytes, a stored block or a compressed block: bare bytes are used in
// place, a block is read into a decoded copy. A block header is 9 bytes and begins
// with mode 0 or 1, while the image files kept in packages begin with their magic
// ("DDS ", 0xFF 0xD8, 0x89 "PNG"), so bare images never take the copying path.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/DataStream.h"

// False when the bytes are a block that cannot be read (its reader logs why).
inline bool packedFileContents(const uint8_t* bytes, uint32_t size, MemoryStream& decoded,
                               std::span<const uint8_t>& contents)
{
    constexpr uint32_t BlockHeaderSize = 9;
    if (size <= BlockHeaderSize || bytes[0] > 1) {
        contents = {bytes, size};
        return true;
    }
    MemoryStream view(const_cast<uint8_t*>(bytes), static_cast<int>(size));
    if (decoded.readBlock(static_cast<int>(size), true, view) < 0)
        return false;
    contents = {decoded.data(), static_cast<std::size_t>(decoded.size())};
    return true;
}
