/*
 * Moves the session record as a fixed sequence: the value, the current index, four length-prefixed
 * strings, then a count and that many handles. Both directions sum the bytes moved and turn a
 * failure into -1, and reading fills a scratch record that replaces the target only when complete.
 */
#include "story/SessionRecord.h"

#include "core/StreamIO.h"

namespace {

// Returns the prefix and text bytes together: "yard" gives 4 + 4 = 8, an empty text 4. A short
// write of the text gives -1.
int writeSessionText(DataStream& stream, const std::string& text)
{
    const int length = streamio::write(stream, static_cast<uint32_t>(text.size()));
    if (length < 0 || text.empty())
        return length;
    const int bytes = stream.write(text.data(), static_cast<int>(text.size()));
    return bytes == static_cast<int>(text.size()) ? length + bytes : -1;
}

int readSessionText(DataStream& stream, std::string& out)
{
    uint32_t length = 0;
    const int head = streamio::read(stream, length);
    if (head < 0)
        return head;
    // Both limits are checked before the string is allocated, so a bad length such as 2048 costs
    // no memory.
    if (length > SessionRecord::MaxText || !streamio::countFits(stream, length, 1))
        return -1;
    std::string text(length, '\0');
    if (length > 0 && stream.read(text.data(), static_cast<int>(length)) != static_cast<int>(length))
        return -1;
    out = std::move(text);
    return head + static_cast<int>(length);
}

} // namespace

int SessionRecord::write(DataStream& stream) const
{
    for (const std::string* text : {&scene, &onProgress, &onStartProgress, &onFinishProgress})
        if (text->size() > MaxText)
            return -1;
    int total = 0;
    // A failure sticks: once total is -1, later results cannot bring it back.
    auto add = [&total](int result) {
        if (result < 0 || total < 0)
            total = -1;
        else
            total += result;
    };
    add(streamio::write(stream, storedValue));
    add(streamio::write(stream, current));
    add(writeSessionText(stream, scene));
    add(writeSessionText(stream, onProgress));
    add(writeSessionText(stream, onStartProgress));
    add(writeSessionText(stream, onFinishProgress));
    add(streamio::write(stream, static_cast<uint32_t>(scenes.size())));
    for (const uint32_t handle : scenes)
        add(streamio::write(stream, handle));
    return total;
}

int SessionRecord::read(DataStream& stream)
{
    SessionRecord read;
    int total = 0;
    auto add = [&total](int result) {
        if (result < 0 || total < 0)
            total = -1;
        else
            total += result;
        // Lets the chain of reads below stop at the first failure.
        return total >= 0;
    };
    uint32_t count = 0;
    if (!add(streamio::read(stream, read.storedValue)) || !add(streamio::read(stream, read.current)) ||
        !add(readSessionText(stream, read.scene)) || !add(readSessionText(stream, read.onProgress)) ||
        !add(readSessionText(stream, read.onStartProgress)) || !add(readSessionText(stream, read.onFinishProgress)) ||
        !add(streamio::read(stream, count)) || !streamio::countFits(stream, count, 4))
        return -1;
    read.scenes.resize(count);
    for (uint32_t& handle : read.scenes)
        if (!add(streamio::read(stream, handle)))
            return -1;
    // With three handles, current may be -1, 0, 1 or 2; without handles, just -1.
    if (read.current < -1 || read.current >= static_cast<int32_t>(count))
        return -1;
    *this = std::move(read);
    return total;
}
