#pragma once
// Saved records in memory: the bytes an object writes, and a read of given bytes.

#include <cstdint>
#include <vector>

#include "core/DataStream.h"

namespace recordtest {

using Bytes = std::vector<uint8_t>;

template <class T>
Bytes written(T& object, int* result = nullptr)
{
    MemoryStream stream;
    const int r = object.write(stream);
    if (result)
        *result = r;
    const uint8_t* data = stream.data();
    return Bytes(data, data + stream.size());
}

template <class T>
int readFrom(T& object, Bytes bytes)
{
    MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
    return object.read(stream);
}

} // namespace recordtest
