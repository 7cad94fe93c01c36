#include "platform/system/StartupHeap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace platform::system {
namespace {

constexpr std::size_t HugePage = std::size_t{2} << 20;
// The heap reserve: more than the game's heap holds at the end of start-up.
constexpr int Reserve = 96 << 20;
// The largest threshold the allocator accepts on 64-bit systems.
constexpr int MapThreshold = 32 << 20;
// The allocator's documented default top pad, and the trim threshold its own
// rule pairs with the map threshold: twice that. A lower one would shrink and
// regrow the heap's top at every large free and allocation.
constexpr int DefaultTopPad = 128 * 1024;
constexpr int TrimThreshold = 2 * MapThreshold;

enum class Phase { Before, Running, Ended };
Phase phase = Phase::Before;

} // namespace

bool beginStartupHeap()
{
    if (phase != Phase::Before)
        return false;
    phase = Phase::Running;
    if (!mallopt(M_MMAP_THRESHOLD, MapThreshold) || !mallopt(M_TOP_PAD, Reserve) ||
        !mallopt(M_TRIM_THRESHOLD, Reserve))
        return false;
    // One allocation that does not fit the heap's free top grows it by the
    // reserve; freed, it leaves the reserve as the free top.
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    void* volatile probe = std::malloc(std::size_t{1} << 20);
    std::free(probe);
    const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const std::uintptr_t start = (before + HugePage - 1) & ~(HugePage - 1);
    if (top < start + static_cast<std::uintptr_t>(Reserve) / 2)
        return false;
    return madvise(reinterpret_cast<void*>(start), top - start, MADV_HUGEPAGE) == 0;
}

void endStartupHeap()
{
    if (phase != Phase::Running)
        return;
    phase = Phase::Ended;
    mallopt(M_TOP_PAD, DefaultTopPad);
    mallopt(M_TRIM_THRESHOLD, TrimThreshold);
}

} // namespace platform::system
