/*
 * Stores and loads strings as a length followed by that many bytes, with no terminator. The
 * exported functions only pick the width of the length, 8, 16 or 32 bits, and hand over to two
 * templates, so a text must be read with the width it was written with. Results are byte totals
 * including the length, or negative on failure.
 */
#include "core/StreamIO.h"

#include <limits>

namespace streamio {

namespace {

template <class Length>
int writeString(DataStream& stream, std::string_view text)
{
    // The second test matters for the 32-bit length: it keeps prefix plus text within the int
    // result, at most 2147483643 bytes of text.
    if (text.size() > std::numeric_limits<Length>::max() ||
        text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() - sizeof(Length)))
        return -1;
    Length length = static_cast<Length>(text.size());
    int total = write(stream, length);
    if (total < 0 || length == 0)
        return total;
    int result = stream.write(text.data(), static_cast<int>(length));
    if (result != static_cast<int>(length))
        return -1;
    return total + result;
}

template <class Length>
int readString(DataStream& stream, std::string& out, std::size_t maxLength)
{
    Length length = 0;
    int total = read(stream, length);
    if (total < 0)
        return total;
    if (length > maxLength ||
        static_cast<std::size_t>(length) > static_cast<std::size_t>(std::numeric_limits<int>::max()) - sizeof(Length))
        return -1;
    std::string text(length, '\0');
    if (length > 0) {
        int result = stream.read(text.data(), static_cast<int>(length));
        if (result != static_cast<int>(length))
            return -1;
        total += result;
    }
    // Assigned only after a complete read, so a failure leaves the caller's string as it was.
    out = std::move(text);
    return total;
}

} // namespace

int writeString16(DataStream& stream, std::string_view text)
{
    return writeString<uint16_t>(stream, text);
}

int readString16(DataStream& stream, std::string& out, std::size_t maxLength)
{
    return readString<uint16_t>(stream, out, maxLength);
}

int writeString8(DataStream& stream, std::string_view text)
{
    return writeString<uint8_t>(stream, text);
}

int readString8(DataStream& stream, std::string& out, std::size_t maxLength)
{
    return readString<uint8_t>(stream, out, maxLength);
}

int writeString32(DataStream& stream, std::string_view text)
{
    return writeString<uint32_t>(stream, text);
}

int readString32(DataStream& stream, std::string& out, std::size_t maxLength)
{
    return readString<uint32_t>(stream, out, maxLength);
}

} // namespace streamio
