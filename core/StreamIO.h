#pragma once
// Typed reads and writes on a DataStream for the engine's stored formats: fixed-width
// little-endian numbers and strings stored as a 16-bit length and their bytes.
// Every operation returns the bytes moved, or a negative value on failure (a short
// read or write counts as a failure), so callers can stop at the first negative result.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/DataStream.h"

namespace streamio {

template <class T>
int write(DataStream& stream, const T& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    int result = stream.write(&value, static_cast<int>(sizeof(T)));
    return result == static_cast<int>(sizeof(T)) ? result : -1;
}

template <class T>
int read(DataStream& stream, T& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    T temporary{};
    int result = stream.read(&temporary, static_cast<int>(sizeof(T)));
    if (result != static_cast<int>(sizeof(T)))
        return -1;
    value = temporary;
    return result;
}

// A 16-bit length and the bytes; texts over 65535 bytes are refused.
int writeString16(DataStream& stream, std::string_view text);
// Reads a 16-bit length and the bytes. A length over `maxLength` is refused (the
// stored bytes are not consumed) so an over-long name can never overrun its field.
int readString16(DataStream& stream, std::string& out, std::size_t maxLength);

// The same with a 32-bit length.
int writeString32(DataStream& stream, std::string_view text);
int readString32(DataStream& stream, std::string& out, std::size_t maxLength);

// Adds a step's result to a running total; false once any step failed.
inline bool accumulate(int& total, int result)
{
    if (result < 0) {
        total = result;
        return false;
    }
    total += result;
    return true;
}

// Writes (reads) the fields in order and stops at the first failure: the byte
// total, or that failure.
template <class... Fields>
int writeAll(DataStream& stream, const Fields&... fields)
{
    int total = 0;
    (accumulate(total, write(stream, fields)) && ...);
    return total;
}

template <class... Fields>
int readAll(DataStream& stream, Fields&... fields)
{
    int total = 0;
    (accumulate(total, read(stream, fields)) && ...);
    return total;
}

} // namespace streamio
