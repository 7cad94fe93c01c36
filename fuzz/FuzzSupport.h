#pragma once
// What every fuzz target shares: the input as a stream, the stream's bytes, the
// round-trip check that stops the run when a value read back differs, and the
// log's records dropped after each input so that a long campaign keeps its memory.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/Time.h"

namespace fuzzsupport {

using Bytes = std::vector<uint8_t>;

// A stream owning a copy of the bytes, positioned at their start.
inline std::unique_ptr<MemoryStream> streamOf(const uint8_t* data, std::size_t size)
{
    auto stream = std::make_unique<MemoryStream>();
    if (size > 0)
        stream->write(data, static_cast<int>(size));
    stream->setPosition(0);
    return stream;
}

inline std::unique_ptr<MemoryStream> streamOf(const Bytes& bytes)
{
    return streamOf(bytes.data(), bytes.size());
}

inline Bytes bytesOf(const MemoryStream& stream)
{
    return stream.size() > 0 ? Bytes(stream.data(), stream.data() + stream.size()) : Bytes();
}

// Ends the run, as a sanitizer report would, when a round trip changed a value.
inline void require(bool holds, const char* what)
{
    if (holds)
        return;
    std::fprintf(stderr, "round trip failed: %s\n", what);
    std::abort();
}

// The bytes `write(stream)` puts into a new stream; it must not fail.
template <class Write>
Bytes written(Write&& write)
{
    MemoryStream stream;
    require(write(stream) >= 0, "written");
    return bytesOf(stream);
}

// Reads the input with `read`; when it is taken, its written form must read back
// whole and write again byte for byte: read -> write -> read keeps the value.
template <class Read, class Write>
void checkRoundTrip(const uint8_t* data, std::size_t size, Read&& read, Write&& write, const char* what)
{
    auto input = streamOf(data, size);
    if (read(*input) < 0)
        return;
    const Bytes first = written(write);
    auto again = streamOf(first);
    require(read(*again) == static_cast<int>(first.size()), what);
    require(written(write) == first, what);
}

// The same for an object whose members read and write the stored form.
template <class T>
void checkRoundTrip(const uint8_t* data, std::size_t size, T& object, int (T::*read)(DataStream&),
                    int (T::*write)(DataStream&) const, const char* what)
{
    checkRoundTrip(
        data, size, [&](DataStream& stream) { return (object.*read)(stream); },
        [&](DataStream& stream) { return (object.*write)(stream); }, what);
}

// The snapshot of one frame of a thirtieth of a second on every clock, `at`
// seconds into the game: the step a target takes with what it read.
inline CurrentTime frameAt(double at = 1.0, double delta = 1.0 / 30.0)
{
    CurrentTime time;
    time.game = {at, delta, 0.0};
    time.world = {at, delta, 0.0};
    time.real = {at, delta, 0.0};
    return time;
}

// Forgets what the input logged: the log keeps every record for its life.
inline void endInput()
{
    engineLog().release();
}

} // namespace fuzzsupport
