#pragma once
// One device vertex buffer: pool and usage chosen from the vertex-processing
// mode, created down the pool ladder, locked and filled whole or by a run of
// vertices, and handed to the render-state cache as stream 0.

#include <cstdint>
#include <memory>

#include "platform/gfx/Device.h"
#include "render/streams/DXBuffer.h"
#include "render/streams/StreamDevice.h"

class RenderStateCache;

class DXVertexStream : public DXBuffer<platform::gfx::VertexBuffer> {
public:
    // The most vertices a buffer holds: indices are 16-bit.
    static constexpr int MaxVertices = 65535;
    // allocate's flag for a buffer refreshed every frame.
    static constexpr uint32_t Dynamic = 0x2;

    DXVertexStream() { usage = platform::gfx::usage::WRITEONLY; }

    bool allocate(const StreamDevice& device, int vertexCount, int vertexStride, int vertexFormat, uint32_t flags);
    // The whole buffer's first byte, or null (no buffer, already locked, failed lock).
    uint8_t* lock(uint32_t lockFlags);
    // The first of `count` vertices from vertex `first`, or null as lock (and
    // for a run outside the buffer).
    uint8_t* lockVertices(int first, int count, uint32_t lockFlags);
    // Locks, copies sizeInBytes bytes from the source and unlocks.
    bool write(const void* source, uint32_t lockFlags);
    // Makes the buffer stream 0 of the cache; nothing reaches the device before its commit.
    bool bind(RenderStateCache& cache) const;

    int format = 0;
    int stride = 0;
    int vertexCount = 0;
};
