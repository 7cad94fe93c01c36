// Device vertex buffers.

#include "render/streams/DXVertexStream.h"

#include <cstring>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "render/RenderStateCache.h"
#include "render/VideoErrors.h"
#include "render/streams/PoolLadder.h"

namespace gfx = platform::gfx;

namespace {

// Creates, locks, fills and binds a device vertex buffer. allocate turns the vertex-processing
// mode and the Dynamic flag into a pool and usage, records the layout and creates the buffer down
// the pool ladder. The recorded usage later decides the lock flags, and the recorded stride and
// size decide which bytes a lock or write covers, so these fields must stay as allocate left them.
// The vertex limit is checked before creation and again before a write.
bool overLimit(int vertexCount)
{
    if (vertexCount <= DXVertexStream::MaxVertices)
        return false;
    engineLog().error("Vertex stream has OUT of vertex buffer limit [%i] (fixed pipeline support)",
                      DXVertexStream::MaxVertices);
    return true;
}

} // namespace

bool DXVertexStream::allocate(const StreamDevice& device, int count, int vertexStride, int vertexFormat,
                              uint32_t flags)
{
    // This comes before the release below, so a refused count leaves an existing buffer in place.
    if (overLimit(count))
        return false;
    if (buffer) {
        engineLog().systemError("Vertex stream already allocated. Re-allocate");
        release();
    }
    // In this mode `flags` has no effect: the buffer is dynamic whether or not Dynamic was passed.
    if (device.vertexProcessing == 0) {
        pool = gfx::Pool::SYSTEMMEM;
        usage = gfx::usage::DYNAMIC | gfx::usage::DONOTCLIP | gfx::usage::WRITEONLY;
    } else {
        pool = device.vertexProcessing == 5 ? gfx::Pool::SYSTEMMEM : gfx::Pool::DEFAULT;
        usage = (flags & Dynamic) ? gfx::usage::DYNAMIC | gfx::usage::WRITEONLY
                                  : gfx::usage::WRITEONLY | gfx::usage::POINTS;
    }
    format = vertexFormat;
    vertexCount = count;
    stride = vertexStride;
    sizeInBytes = count * vertexStride;
    if (!device.device) {
        sizeInBytes = 0;
        return false;
    }
    const gfx::Result result = createOnPoolLadder(pool, "vertex", [&](gfx::Pool tried) {
        return device.device->createVertexBuffer(static_cast<uint32_t>(sizeInBytes), usage, tried, buffer);
    });
    if (gfx::failed(result)) {
        engineLog().systemError("Can't allocate vertex stream [%i bytes]: %s", sizeInBytes, d3dErrorText(result));
        sizeInBytes = 0;
        buffer.reset();
        return false;
    }
    return true;
}

namespace {

// A dynamic buffer locked without discarding is appended to.
uint32_t streamLockFlags(uint32_t usage, uint32_t lockFlags)
{
    // Whole locks, range locks and write all pass through here, so a caller that wants the old
    // contents dropped must pass DISCARD itself.
    if ((usage & gfx::usage::DYNAMIC) && !(lockFlags & gfx::lock::DISCARD))
        lockFlags |= gfx::lock::NOOVERWRITE;
    return lockFlags;
}

} // namespace

uint8_t* DXVertexStream::lock(uint32_t lockFlags)
{
    return static_cast<uint8_t*>(lockWhole(streamLockFlags(usage, lockFlags)));
}

uint8_t* DXVertexStream::lockVertices(int first, int count, uint32_t lockFlags)
{
    // Comparing with vertexCount - first avoids overflow in first + count. With 100 vertices,
    // first 90 accepts a count of 10 and refuses 11.
    if (first < 0 || count <= 0 || first > vertexCount || count > vertexCount - first)
        return nullptr;
    return static_cast<uint8_t*>(lockRange(static_cast<uint32_t>(first * stride), static_cast<uint32_t>(count * stride),
                                           streamLockFlags(usage, lockFlags)));
}

bool DXVertexStream::write(const void* source, uint32_t lockFlags)
{
    if (overLimit(vertexCount))
        return false;
    uint8_t* target = lock(lockFlags);
    if (!target)
        return false;
    // An empty buffer skips the copy, so its source pointer is not used.
    if (sizeInBytes > 0)
        std::memcpy(target, source, static_cast<std::size_t>(sizeInBytes));
    unlock();
    return true;
}

bool DXVertexStream::bind(RenderStateCache& cache) const
{
    if (!buffer)
        return engineLog().error(" DX Vertex stream not allocated");
    cache.requestedStream = buffer.get();
    cache.requestedStride = static_cast<uint32_t>(stride);
    cache.requestedDeclaration = format;
    return true;
}
