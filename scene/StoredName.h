#pragma once
// Names of the scene's stored forms: a length byte and the bytes, read into a
// 128-byte field. A length over 127 fails the read, logged with what it names,
// so no name can overrun its field.

#include <cstdint>
#include <cstring>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/StreamIO.h"

inline int readStoredName(DataStream& stream, char (&name)[128], const char* what)
{
    std::memset(name, 0, sizeof(name));
    uint8_t length = 0;
    int total = 0;
    if (!streamio::accumulate(total, streamio::read(stream, length)))
        return total;
    if (length > 127) {
        engineLog().resourceError("Can't read %s name: length %u is over 127", what, length);
        return -1;
    }
    if (length > 0 && !streamio::accumulate(total, stream.read(name, length) == length ? length : -1))
        std::memset(name, 0, sizeof(name));
    return total;
}
