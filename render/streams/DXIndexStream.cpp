// Device index buffers.

#include "render/streams/DXIndexStream.h"

#include <cstring>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "render/RenderStateCache.h"
#include "render/VideoErrors.h"
#include "render/streams/PoolLadder.h"

namespace gfx = platform::gfx;

// Creates, fills and binds a device index buffer. allocate takes the element width from `wide` and
// the starting pool from the shader level, then leaves creation to the pool ladder. write goes
// through a whole-buffer lock and copies or narrows the values, while bind only records the buffer
// in the render-state cache. write reads `wide` again to choose its element size, so the flag must
// not change while a buffer exists.
bool DXIndexStream::allocate(const StreamDevice& device, int count)
{
    if (buffer) {
        engineLog().systemError("Can't allocate index buffer: deallocate first");
        release();
    }
    if (!device.device || count < 0)
        return false;
    indexCount = count;
    sizeInBytes = (wide ? 4 : 2) * count;
    pool = device.shaderLevel == 0 ? gfx::Pool::MANAGED : gfx::Pool::DEFAULT;
    // The ladder changes `pool` as it falls back. 300 narrow indices ask for 600 bytes at each
    // step.
    const gfx::Result result = createOnPoolLadder(pool, "index", [&](gfx::Pool tried) {
        return device.device->createIndexBuffer(static_cast<uint32_t>(sizeInBytes), usage,
                                                wide ? gfx::Format::INDEX32 : gfx::Format::INDEX16, tried, buffer);
    });
    if (gfx::failed(result)) {
        engineLog().systemError("Can't allocate index stream [%i bytes]: %s", sizeInBytes, d3dErrorText(result));
        sizeInBytes = 0;
        indexCount = 0;
        buffer.reset();
        return false;
    }
    return true;
}

uint16_t* DXIndexStream::lock(uint32_t lockFlags)
{
    return static_cast<uint16_t*>(lockWhole(lockFlags));
}

bool DXIndexStream::write(std::span<const uint32_t> indices, uint32_t lockFlags)
{
    // A longer source is accepted and its tail ignored; a shorter one is refused before locking,
    // so the copy stays inside the span.
    if (indices.size() < static_cast<std::size_t>(indexCount))
        return false;
    void* target = lockWhole(lockFlags);
    if (!target)
        return false;
    if (wide) {
        std::memcpy(target, indices.data(), static_cast<std::size_t>(indexCount) * sizeof(uint32_t));
    } else {
        auto* narrow = static_cast<uint16_t*>(target);
        for (int i = 0; i < indexCount; ++i)
            narrow[i] = static_cast<uint16_t>(indices[static_cast<std::size_t>(i)] & 0xFFFFu);
    }
    unlock();
    return true;
}

bool DXIndexStream::bind(RenderStateCache& cache) const
{
    if (!buffer)
        return false;
    cache.requestedIndices = buffer.get();
    return true;
}
