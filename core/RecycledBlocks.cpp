#include "core/RecycledBlocks.h"

#include "platform/system/System.h"

namespace recycledblocks {

static_assert(ChunkSize == platform::system::LastingChunkSize);

void* newChunk()
{
    void* chunk = platform::system::mapLastingChunk();
    if (!chunk)
        throw std::bad_alloc();
    return chunk;
}

} // namespace recycledblocks
