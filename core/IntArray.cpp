#include "core/IntArray.h"

#include <algorithm>

#include "core/DataStream.h"
#include "core/StreamIO.h"

void IntArray::removeAt(int32_t index)
{
    if (index < 0 || index >= count())
        return;
    items[static_cast<std::size_t>(index)] = items.back();
    items.pop_back();
}

int32_t IntArray::indexOf(int32_t value) const
{
    auto found = std::find(items.begin(), items.end(), value);
    return found == items.end() ? -1 : static_cast<int32_t>(found - items.begin());
}

int IntArray::write(DataStream& stream) const
{
    int total = 0;
    if (!streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(items.size()))))
        return total;
    for (int32_t item : items) {
        if (!streamio::accumulate(total, streamio::write(stream, item)))
            return total;
    }
    return total;
}

int IntArray::read(DataStream& stream)
{
    items.clear();
    uint32_t stored = 0;
    int total = 0;
    if (!streamio::accumulate(total, streamio::read(stream, stored)))
        return total;
    const int64_t left = static_cast<int64_t>(stream.size()) - stream.tell();
    if (static_cast<int64_t>(stored) * static_cast<int64_t>(sizeof(int32_t)) > left)
        return -1;
    std::vector<int32_t> read(stored);
    for (int32_t& item : read) {
        if (!streamio::accumulate(total, streamio::read(stream, item)))
            return total;
    }
    items = std::move(read);
    return total;
}
