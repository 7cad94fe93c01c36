#pragma once
// One device buffer of 16-bit indices (32-bit ones when asked), created down
// the pool ladder (managed first on adapters without shaders) and filled from
// 32-bit indices.

#include <cstdint>
#include <memory>
#include <span>

#include "platform/gfx/Device.h"
#include "render/streams/DXBuffer.h"
#include "render/streams/StreamDevice.h"

class RenderStateCache;

// The owner sets `usage` and `wide` before allocation.
class DXIndexStream : public DXBuffer<platform::gfx::IndexBuffer> {
public:
    bool allocate(const StreamDevice& device, int count);
    // The 16-bit indices of a narrow stream; wide streams are filled through write.
    uint16_t* lock(uint32_t lockFlags);
    // Stores the first indexCount values, cut to their low 16 bits unless wide.
    bool write(std::span<const uint32_t> indices, uint32_t lockFlags);
    bool bind(RenderStateCache& cache) const;

    int indexCount = 0;
    // 32-bit indices.
    bool wide = false;
};
