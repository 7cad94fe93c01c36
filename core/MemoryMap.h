#pragma once
// Memory-mapped files. A handler holds one file's mapping and one view of its own;
// a handler's view can also be mapped from another handler's mapping, which then
// counts it among its references until the view's owner releases it.

#include <cstddef>
#include <cstdint>

#include "platform/system/System.h"

struct MemoryMapView {
    void* base = nullptr;    // start of the mapped pages (a multiple of the allocation granularity)
    uint32_t size = 0;       // the requested size
    void* data = nullptr;    // the requested offset inside the view; null when nothing is mapped
    std::size_t length = 0;  // bytes mapped from base: the size plus the alignment difference
};

class MemoryMapHandler {
public:
    MemoryMapHandler() = default;
    // Closes the handler (see close).
    ~MemoryMapHandler();
    MemoryMapHandler(const MemoryMapHandler&) = delete;
    MemoryMapHandler& operator=(const MemoryMapHandler&) = delete;

    // Opens the existing file and makes its mapping; false (logged) on failure.
    bool open(const char* path, bool writable);
    // Maps `size` bytes at `offset` of the source's file into the target's own view;
    // without a source, from the target's own mapping. A source's references grow by one.
    static bool map(MemoryMapHandler& target, uint32_t offset, uint32_t size, MemoryMapHandler* source = nullptr);
    // Unmaps the own view and closes the mapping, even with references outstanding (logged).
    void close();
    // Unmaps the own view, if any.
    void unmap();
    // Unmaps the own view mapped from `source` and gives back one of its references;
    // false when nothing is mapped.
    bool releaseFrom(MemoryMapHandler& source);
    // `size` bytes at `offset` of the own view, handed out without a mapping of
    // their own and counted among the references until given back; null when
    // the view does not hold them.
    const uint8_t* share(uint32_t offset, uint32_t size);
    // Gives back one shared range; false when none is out.
    bool unshare();

    const MemoryMapView& view() const { return view_; }
    bool isOpen() const { return mapping_.isOpen(); }
    bool writable() const { return writable_; }
    // The mapping's handle (-1 when closed).
    int mapping() const { return mapping_.handle(); }
    int references() const { return references_; }

private:
    MemoryMapView view_;
    bool writable_ = false;
    platform::system::MappedFile mapping_;
    int references_ = 0;
};
