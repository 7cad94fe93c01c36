/*
 * Maps ranges of a file into memory and counts who still uses them. open() must succeed before a
 * handler can serve map(), either for its own view or as the source of another handler's view.
 * references_ is shared by two uses: views that others mapped from this file, and ranges handed
 * out by share(). close() reports a count that is not back to zero, then closes regardless.
 */
#include "core/MemoryMap.h"

#include <cerrno>

#include "core/Logger.h"

MemoryMapHandler::~MemoryMapHandler()
{
    close();
}

bool MemoryMapHandler::open(const char* path, bool writable)
{
    const char* name = path ? path : "";
    if (isOpen()) {
        engineLog().error("Can't twice open memory map to [%s]", name);
        return false;
    }
    if (!mapping_.open(name, writable)) {
        engineLog().error("Cannot open map file [%s]%s", name, writable ? " (write mode)" : "");
        return false;
    }
    // An empty file has nothing to map.
    if (mapping_.size() == 0) {
        engineLog().error("Cannot create map for [%s], (handle=0x%08X)", name,
                          static_cast<unsigned>(mapping_.handle()));
        // Closing here leaves the handler not open, so a later open() is not refused as a second
        // one.
        mapping_.close();
        return false;
    }
    writable_ = writable;
    return true;
}

bool MemoryMapHandler::map(MemoryMapHandler& target, uint32_t offset, uint32_t size, MemoryMapHandler* source)
{
    // Naming the target as its own source means the same as naming none, so a handler holds no
    // reference to itself.
    MemoryMapHandler* from = source == &target ? nullptr : source;
    const MemoryMapHandler& owner = from ? *from : target;
    if (!owner.isOpen()) {
        engineLog().systemError("Can't create new map: open mapping file first");
        return false;
    }
    // The old view goes first, so a failure further down leaves the target with no view.
    target.unmap();

    const uint64_t granularity = platform::system::allocationGranularity();
    // A view must start on a multiple of the granularity. With 65536, offset 70000 and size 100,
    // start is 65536, length is 100 + 4464 = 4564, and data points 4464 bytes past base.
    const uint64_t start = offset / granularity * granularity;
    const std::size_t length = static_cast<std::size_t>(size + (offset - start));
    int error = 0;
    void* base = nullptr;
    // Pages past the end of the file cannot be touched; such a view is refused.
    if (size == 0 || static_cast<uint64_t>(offset) + size > owner.mapping_.size())
        error = EINVAL;
    else
        base = platform::system::mapView(owner.mapping_, start, length, &error);
    if (!base) {
        engineLog().systemError("Cannot open file map at 0x%08X, ERROR=%i", static_cast<unsigned>(owner.mapping()),
                                error);
        return false;
    }
    target.view_.base = base;
    target.view_.size = size;
    target.view_.data = static_cast<uint8_t*>(base) + (offset - start);
    target.view_.length = length;
    if (from)
        ++from->references_;
    return true;
}

void MemoryMapHandler::unmap()
{
    platform::system::unmapView(view_.base, view_.length);
    view_ = MemoryMapView{};
}

bool MemoryMapHandler::releaseFrom(MemoryMapHandler& source)
{
    if (!view_.data)
        return false;
    unmap();
    // unmap() does not touch any count, so the source's is lowered here, for a view mapped from
    // another handler.
    if (&source != this && source.references_ > 0)
        --source.references_;
    return true;
}

const uint8_t* MemoryMapHandler::share(uint32_t offset, uint32_t size)
{
    // The sum is taken in 64 bits so that a large offset plus size cannot wrap round and pass.
    if (!view_.data || static_cast<uint64_t>(offset) + size > view_.size)
        return nullptr;
    ++references_;
    // The pointer lies inside this view and dies with it at unmap().
    return static_cast<const uint8_t*>(view_.data) + offset;
}

bool MemoryMapHandler::unshare()
{
    if (!view_.data || references_ <= 0)
        return false;
    --references_;
    return true;
}

void MemoryMapHandler::close()
{
    unmap();
    if (references_ > 0)
        engineLog().error("Can't delete memory map handler %08X at %08X: not all references released",
                          static_cast<unsigned>(mapping()), static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    references_ = 0;
    mapping_.close();
    writable_ = false;
}
