#pragma once
// What vertex and index streams share: one device buffer with its pool, usage
// and size, locked whole or in part and released with an unlock first.

#include <cstdint>
#include <memory>

#include "platform/gfx/Device.h"

template <class Buffer>
class DXBuffer {
public:
    DXBuffer() = default;
    ~DXBuffer() { release(); }
    DXBuffer(const DXBuffer&) = delete;
    DXBuffer& operator=(const DXBuffer&) = delete;

    // Unlocks, releases and forgets the buffer; false when there was none.
    bool release()
    {
        if (!buffer)
            return false;
        unlock();
        buffer.reset();
        sizeInBytes = 0;
        return true;
    }
    void unlock()
    {
        if (!locked)
            return;
        buffer->unlock();
        locked = false;
    }

    bool locked = false;
    platform::gfx::Pool pool = platform::gfx::Pool::DEFAULT;
    uint32_t usage = 0;
    std::unique_ptr<Buffer> buffer;
    int sizeInBytes = 0;

protected:
    // The whole buffer, or null (no buffer, already locked, failed lock).
    void* lockWhole(uint32_t lockFlags) { return lockRange(0, 0, lockFlags); }
    // The first of `size` bytes from `offset` (a size of 0: to the end), or
    // null as lockWhole. Only what a lock covers is sent to the device again.
    void* lockRange(uint32_t offset, uint32_t size, uint32_t lockFlags)
    {
        if (!buffer || locked)
            return nullptr;
        void* data = nullptr;
        if (platform::gfx::failed(buffer->lock(offset, size, data, lockFlags)))
            return nullptr;
        locked = true;
        return data;
    }
};
