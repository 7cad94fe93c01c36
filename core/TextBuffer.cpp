/*
 * Formats into a temporary string and moves it into the kept text; a null format or a failed
 * conversion leaves the text empty.
 */
#include "core/TextBuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t MinimumRoom = 2048;
constexpr std::size_t ExtraRoom = 512;

} // namespace

void TextBuffer::format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    formatV(format, args);
    va_end(args);
}

void TextBuffer::formatV(const char* format, va_list args)
{
    text_.clear();
    if (!format)
        return;
    const std::size_t room = std::max(std::strlen(format), MinimumRoom) + ExtraRoom;
    std::string buffer(room, '\0');
    const int written = std::vsnprintf(buffer.data(), room, format, args);
    // vsnprintf returns the untruncated length, so it is capped: with room 2560, at most 2559
    // characters stay.
    const std::size_t length = written < 0 ? 0 : std::min(static_cast<std::size_t>(written), room - 1);
    buffer.resize(length);
    text_ = std::move(buffer);
}
