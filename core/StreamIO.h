#pragma once
// Typed reads and writes on a DataStream for the engine's stored formats: fixed-width
// little-endian numbers and strings stored as a 16-bit length and their bytes.
// Every operation returns the bytes moved, or a negative value on failure (a short
// read or write counts as a failure), so callers can stop at the first negative result.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/DataStream.h"

// Every stored format is little-endian, and this is the one place that moves
// numbers between memory and streams. A big-endian host would swap the bytes of
// each arithmetic field in write and read below (std::byteswap), and of the
// fields of trivially copyable records member by member; until then it is refused.
static_assert(std::endian::native == std::endian::little, "stored formats are little-endian: add the swaps here");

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

// The same with an 8-bit length (names of model and light data).
int writeString8(DataStream& stream, std::string_view text);
int readString8(DataStream& stream, std::string& out, std::size_t maxLength);
// Into a fixed name field: a stored text longer than N - 1 fails the read (-1);
// on success the text fills the field and the rest of it is zero.
template <std::size_t N>
int readString8(DataStream& stream, char (&field)[N])
{
    std::string text;
    const int result = readString8(stream, text, N - 1);
    if (result < 0)
        return result;
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size());
    return result;
}
// The name held in a fixed field, up to its terminator.
template <std::size_t N>
int writeString8(DataStream& stream, const char (&field)[N])
{
    return writeString8(stream, std::string_view(field, strnlen(field, N)));
}

// Whether `count` records of at least `recordSize` bytes each can still be in
// the stream: a stored count checked before anything is allocated for it.
inline bool countFits(const DataStream& stream, uint64_t count, uint64_t recordSize)
{
    const int64_t left = static_cast<int64_t>(stream.size()) - stream.tell();
    // Counts are 32-bit and records small, so the product cannot overflow.
    return left >= 0 && count <= UINT32_MAX && count * recordSize <= static_cast<uint64_t>(left);
}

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

// One field list serves both directions: a saved block lists its fields once, in
// a template that takes either a Writer or a Reader, so what is written is what
// is read. Each step answers false once any step failed; total() is the byte
// count, or that failure.
class Writer {
public:
    explicit Writer(DataStream& stream) : stream_(stream) {}

    template <class T>
    bool field(const T& value)
    {
        return accumulate(total_, write(stream_, value));
    }
    // A bool stored as one byte.
    bool flag(const bool& value) { return field<uint8_t>(value ? 1 : 0); }
    // A byte kept for the layout: written as zero, skipped on reading.
    bool reservedByte() { return field<uint8_t>(0); }
    bool string32(const std::string& text, std::size_t) { return accumulate(total_, writeString32(stream_, text)); }
    // An object with save(stream) and load(stream) of its own.
    template <class T>
    bool object(const T& value)
    {
        return accumulate(total_, value.save(stream_));
    }
    int total() const { return total_; }

private:
    DataStream& stream_;
    int total_ = 0;
};

class Reader {
public:
    explicit Reader(DataStream& stream) : stream_(stream) {}

    template <class T>
    bool field(T& value)
    {
        return accumulate(total_, read(stream_, value));
    }
    bool flag(bool& value)
    {
        uint8_t byte = 0;
        if (!field(byte))
            return false;
        value = byte != 0;
        return true;
    }
    bool reservedByte()
    {
        uint8_t ignored = 0;
        return field(ignored);
    }
    // A text longer than `maxLength` fails the read.
    bool string32(std::string& text, std::size_t maxLength)
    {
        return accumulate(total_, readString32(stream_, text, maxLength));
    }
    template <class T>
    bool object(T& value)
    {
        return accumulate(total_, value.load(stream_));
    }
    int total() const { return total_; }

private:
    DataStream& stream_;
    int total_ = 0;
};

// A 32-bit count followed by the items; the byte total or the first failure.
template <class T>
int writeCounted(DataStream& stream, const std::vector<T>& items)
{
    int total = 0;
    if (!accumulate(total, write(stream, static_cast<uint32_t>(items.size()))))
        return total;
    for (const T& item : items) {
        if (!accumulate(total, write(stream, item)))
            return total;
    }
    return total;
}

// Replaces `items` with a stored count and items. A count larger than the bytes
// left in the stream is refused (-1) before anything is allocated; on any failure
// `items` is left empty.
template <class T>
int readCounted(DataStream& stream, std::vector<T>& items)
{
    items.clear();
    uint32_t stored = 0;
    int total = 0;
    if (!accumulate(total, read(stream, stored)))
        return total;
    const int64_t left = static_cast<int64_t>(stream.size()) - stream.tell();
    if (static_cast<int64_t>(stored) * static_cast<int64_t>(sizeof(T)) > left)
        return -1;
    std::vector<T> loaded(stored);
    for (T& item : loaded) {
        if (!accumulate(total, read(stream, item)))
            return total;
    }
    items = std::move(loaded);
    return total;
}

} // namespace streamio
