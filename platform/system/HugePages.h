#pragma once
// Memory for allocators that keep many small objects a frame walks together:
// whole 2 MiB pages, aligned to 2 MiB and advised for transparent huge pages,
// so that a walk over thousands of such objects needs one TLB entry per 2 MiB
// instead of one per 4 KiB page. Where the system offers no huge pages the
// advice changes nothing and the memory is mapped as usual.

#include <cstddef>

namespace platform::system {

constexpr std::size_t HugePageSize = std::size_t{2} << 20;

// `bytes` rounded up to whole huge pages, zero-filled and aligned to one; null
// for no bytes or when the system maps none.
void* mapHugePages(std::size_t bytes);
// Gives back what mapHugePages(bytes) returned.
void unmapHugePages(void* block, std::size_t bytes);

} // namespace platform::system
