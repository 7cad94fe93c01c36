/*
 * Builds positioning, positioned access and formatted output on a stream's basic virtual calls,
 * and parses line-based text. readTextLine takes a line byte by byte and counts it in the stream's
 * lineNumber; readValidData calls it until the wanted field turns up and reports mismatches under
 * that number. Position and lineNumber belong together, so going back over lines has to restore
 * both.
 */
#include "core/DataStream.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/Logger.h"
#include "core/TextUtils.h"

// Origin 2 counts back from the window's end: with base 100 and length 50, an offset of 10 gives
// 140. An unknown origin leaves the position alone, and the result is 0 either way.
int DataStream::seekWithin(int offset, int origin, int base, int length)
{
    switch (origin) {
    case 0:
        setPosition(base + offset);
        break;
    case 1:
        setPosition(tell() + offset);
        break;
    case 2:
        setPosition(base + length - offset);
        break;
    default:
        break;
    }
    return 0;
}

int DataStream::seek(int offset, int origin)
{
    switch (origin) {
    case 0:
        setPosition(offset);
        break;
    case 1:
        setPosition(tell() + offset);
        break;
    case 2:
        setPosition(size() - offset);
        break;
    default:
        break;
    }
    return 0;
}

int DataStream::writeAt(int position, const void* data, int length)
{
    // The position is put back whether or not the write succeeded, so sequential access carries on
    // where it was.
    int remembered = tell();
    setPosition(position);
    int result = write(data, length);
    setPosition(remembered);
    return result;
}

int DataStream::readAt(int position, void* data, int length)
{
    int remembered = tell();
    setPosition(position);
    int result = read(data, length);
    setPosition(remembered);
    return result;
}

void DataStream::option(int) {}

int DataStream::printf(DataStream& stream, const char* format, ...)
{
    if (!format)
        return 0;
    char text[TextLineBufferSize];
    va_list args;
    va_start(args, format);
    int wanted = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (wanted <= 0)
        return 0;
    // vsnprintf returns the length the whole text would have had: for 3000 characters, 2047 are in
    // the buffer before its terminator.
    int length = std::min(wanted, TextLineBufferSize - 1);
    int written = stream.write(text, length);
    return written < 0 ? written : length;
}

namespace {

bool isLineBreak(int byte)
{
    return byte == '\r' || byte == '\n';
}

} // namespace

// A line ends at a break byte once the byte after it has been read: a second break
// byte belongs to the same break (CR LF, LF CR, CR CR, LF LF), any other byte is
// given back to the stream. Bytes past the buffer's room are consumed and dropped.
int readTextLine(DataStream& stream, char* buffer)
{
    int stored = 0;
    int consumed = 0;
    // The latest byte is held back, since only the byte after it shows whether the line is over.
    // For "ab", LF, "c" the c is read, given back and uncounted: the text is "ab" and the result
    // 3.
    int previous = -1;
    auto keep = [&](int byte) {
        if (stored < TextLineBufferSize - 1)
            buffer[stored++] = static_cast<char>(byte);
    };
    for (;;) {
        unsigned char byte = 0;
        int result = stream.read(&byte, 1);
        if (result <= 0) {
            if (consumed == 0) {
                buffer[0] = '\0';
                return result;
            }
            // The last line may have no break, so its held byte is still text.
            if (previous >= 0 && !isLineBreak(previous))
                keep(previous);
            break;
        }
        ++consumed;
        if (previous >= 0 && isLineBreak(previous)) {
            if (!isLineBreak(byte)) {
                stream.seek(-1, 1);
                --consumed;
            }
            break;
        }
        if (previous >= 0)
            keep(previous);
        previous = byte;
    }
    buffer[stored] = '\0';
    ++stream.lineNumber;
    return consumed;
}

namespace {

void reportField(const DataStream& stream, const char* sourceName, const char* message)
{
    engineLog().resourceError("[%s] line %i: %s", sourceName ? sourceName : "", static_cast<int>(stream.lineNumber),
                              message);
}

} // namespace

bool reportTextLineError(const char* sourceName, const DataStream& stream, const char* format, ...)
{
    char message[TextLineBufferSize * 2];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    reportField(stream, sourceName, message);
    return false;
}

int readValidData(DataStream& stream, const char* field, const char* stopField, int* bytesOut, char* value,
                  int valueSize, const char* sourceName, bool allowEmpty)
{
    const char* wanted = field ? field : "";
    const int startPosition = stream.tell();
    const uint32_t startLine = stream.lineNumber;
    int total = 0;
    char line[TextLineBufferSize];
    char message[TextLineBufferSize * 2];

    auto restoreTo = [&stream](int position, uint32_t lineNumber) {
        stream.setPosition(position);
        stream.lineNumber = lineNumber;
    };
    // Results -2 and -3 rewind to where the call began, so the caller can ask for another field
    // there. The byte count is stored only here: end of data, the stop field and a failed read
    // leave bytesOut as it was.
    auto finish = [&](int result) {
        if (bytesOut)
            *bytesOut = total;
        if (result == -2 || result == -3)
            restoreTo(startPosition, startLine);
        return result;
    };

    for (;;) {
        if (stream.tell() >= stream.size()) {
            restoreTo(startPosition, startLine);
            return -2;
        }
        const int linePosition = stream.tell();
        const uint32_t lineNumber = stream.lineNumber;
        int count = readTextLine(stream, line);
        if (count < 0)
            return count;
        total += count;

        if (line[0] == '\0') {
            if (allowEmpty)
                continue;
            formatText(message, sizeof(message), "readValidData: Unexpected empty line. Expected field [%s]", wanted);
            // The report comes before finish, which sets lineNumber back to the start.
            reportField(stream, sourceName, message);
            return finish(-2);
        }
        // Lines that start with a blank, and below those with no blank after their first word, are
        // passed over, but their bytes count in total.
        if (isBlank(line[0]))
            continue;
        char* keyEnd = line;
        while (*keyEnd && !isBlank(*keyEnd))
            ++keyEnd;
        if (*keyEnd == '\0')
            continue;
        const char* text = keyEnd;
        *keyEnd = '\0';
        const char* key = line;

        if (std::strcmp(key, wanted) == 0) {
            // Steps over the terminator just written in place of the blank that ended the key.
            ++text;
            while (isBlank(*text))
                ++text;
            if (value && valueSize > 0) {
                std::memset(value, 0, static_cast<std::size_t>(valueSize));
                // Longer text is cut to valueSize - 1 bytes, so the last zeroed byte stays as
                // terminator.
                std::size_t length = std::min(std::strlen(text), static_cast<std::size_t>(valueSize - 1));
                std::memcpy(value, text, length);
            }
            return finish(0);
        }
        if (stopField && std::strcmp(key, stopField) == 0) {
            // Goes back to the stop line only, not to the start, so that the next call begins with
            // that line.
            restoreTo(linePosition, lineNumber);
            return -4;
        }
        formatText(message, sizeof(message), "readValidData: Expected [%s] field, but found [%s].", wanted, key);
        reportField(stream, sourceName, message);
        return finish(-3);
    }
}
