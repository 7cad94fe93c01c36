#pragma once
// One device buffer of 16-bit indices, created down the pool ladder (managed
// first on adapters without shaders) and filled from 32-bit indices.

#include <cstdint>
#include <memory>
#include <span>

#include "platform/gfx/Device.h"
#include "render/streams/DXBuffer.h"
#include "render/streams/StreamDevice.h"

class RenderStateCache;

// The owner sets `usage` before allocation.
class DXIndexStream : public DXBuffer<platform::gfx::IndexBuffer> {
public:
    bool allocate(const StreamDevice& device, int count);
    uint16_t* lock(uint32_t lockFlags);
    // Stores the low 16 bits of each of the first indexCount values.
    bool write(std::span<const uint32_t> indices, uint32_t lockFlags);
    bool bind(RenderStateCache& cache) const;

    int indexCount = 0;
};
