#pragma once
// Stored forms written field after field: each call moves the fields in order
// and stops at the first failure. The result is the byte total or that failure.

#include "core/StreamIO.h"

namespace storedfields {

template <class... Fields>
int writeAll(DataStream& stream, const Fields&... fields)
{
    int total = 0;
    (streamio::accumulate(total, streamio::write(stream, fields)) && ...);
    return total;
}

template <class... Fields>
int readAll(DataStream& stream, Fields&... fields)
{
    int total = 0;
    (streamio::accumulate(total, streamio::read(stream, fields)) && ...);
    return total;
}

} // namespace storedfields
