/*
 * Maps the chunks that block pools are cut from, turning a null mapping into std::bad_alloc.
 */
#include "core/RecycledBlocks.h"

#include "platform/system/HugePages.h"

namespace recycledblocks {

static_assert(ChunkSize == platform::system::HugePageSize);

void* newChunk()
{
    void* chunk = platform::system::mapHugePages(ChunkSize);
    if (!chunk)
        throw std::bad_alloc();
    return chunk;
}

} // namespace recycledblocks
