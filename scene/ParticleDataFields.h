#pragma once
// Fixed-size stored blocks of the particle formats, decoded and encoded field
// after field in the order of their offsets: one field list serves both ways.

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/DataStream.h"

namespace particlefields {

// Decodes from bytes known to hold the whole block.
class BlockReader {
public:
    explicit BlockReader(const uint8_t* bytes) : at_(bytes) {}

    template <class T>
    void field(T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        std::memcpy(&value, at_, sizeof(T));
        at_ += sizeof(T);
    }
    // Padding kept for the layout: skipped.
    void pad(std::size_t count) { at_ += count; }

private:
    const uint8_t* at_;
};

class BlockWriter {
public:
    template <class T>
    void field(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
        out.insert(out.end(), bytes, bytes + sizeof(T));
    }
    // Padding kept for the layout: written as zeros.
    void pad(std::size_t count) { out.insert(out.end(), count, 0); }

    std::vector<uint8_t> out;
};

// Reads `size` bytes and decodes them with `decode`; the read's result.
template <class Decode>
inline int readBlock(DataStream& stream, int size, Decode&& decode)
{
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    if (stream.read(bytes.data(), size) != size)
        return -1;
    BlockReader reader(bytes.data());
    decode(reader);
    return size;
}

template <class Encode>
inline int writeBlock(DataStream& stream, int size, Encode&& encode)
{
    BlockWriter writer;
    encode(writer);
    if (static_cast<int>(writer.out.size()) != size)
        return -1;
    return stream.write(writer.out.data(), size) == size ? size : -1;
}

} // namespace particlefields
