#include "platform/system/HugePages.h"

#include <sys/mman.h>

#include <cstdint>
#include <limits>

namespace platform::system {
namespace {

std::size_t wholePages(std::size_t bytes)
{
    return (bytes + HugePageSize - 1) & ~(HugePageSize - 1);
}

} // namespace

void* mapHugePages(std::size_t bytes)
{
    if (bytes == 0 || bytes > std::numeric_limits<std::size_t>::max() - 2 * HugePageSize)
        return nullptr;
    const std::size_t length = wholePages(bytes);
    // One page more than asked for, so that an aligned start lies within; the
    // parts before and after it go back at once.
    const std::size_t span = length + HugePageSize;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + HugePageSize - 1) & ~(std::uintptr_t{HugePageSize} - 1);
    if (aligned != start)
        munmap(mapped, aligned - start);
    const std::uintptr_t tail = start + span - (aligned + length);
    if (tail != 0)
        munmap(reinterpret_cast<void*>(aligned + length), tail);
    auto* block = reinterpret_cast<void*>(aligned);
    madvise(block, length, MADV_HUGEPAGE);
    return block;
}

void unmapHugePages(void* block, std::size_t bytes)
{
    if (block && bytes != 0)
        munmap(block, wholePages(bytes));
}

} // namespace platform::system
