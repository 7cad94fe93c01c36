#include "core/VectorArray.h"

#include "core/DataStream.h"
#include "core/StreamIO.h"

int VectorArray::write(DataStream& stream) const
{
    int total = 0;
    if (!streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(items.size()))))
        return total;
    for (const Vector& item : items) {
        if (!streamio::accumulate(total, streamio::write(stream, item)))
            return total;
    }
    return total;
}

int VectorArray::read(DataStream& stream)
{
    items.clear();
    uint32_t stored = 0;
    int total = 0;
    if (!streamio::accumulate(total, streamio::read(stream, stored)))
        return total;
    const int64_t left = static_cast<int64_t>(stream.size()) - stream.tell();
    if (static_cast<int64_t>(stored) * static_cast<int64_t>(sizeof(Vector)) > left)
        return -1;
    std::vector<Vector> read(stored);
    for (Vector& item : read) {
        if (!streamio::accumulate(total, streamio::read(stream, item)))
            return total;
    }
    items = std::move(read);
    return total;
}
