#pragma once
// Streams over a writer's bytes and the bytes a stream holds, for the scene's
// stored-form tests.

#include <memory>

#include "core/DataStream.h"
#include "tools/packwriter/PackWriter.h"

namespace scenetest {

inline std::unique_ptr<MemoryStream> streamOf(const packwriter::Bytes& bytes)
{
    auto stream = std::make_unique<MemoryStream>();
    if (!bytes.empty())
        stream->write(bytes.data(), static_cast<int>(bytes.size()));
    stream->setPosition(0);
    return stream;
}

inline packwriter::Bytes bytesOf(const MemoryStream& stream)
{
    return packwriter::Bytes(stream.data(), stream.data() + stream.size());
}

} // namespace scenetest
