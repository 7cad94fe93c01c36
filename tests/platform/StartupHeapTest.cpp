// The start-up heap, run in a child process so that the test program's own
// allocator settings stay as they are: allocations go to a heap reserve
// advised for huge pages, and the end of start-up gives the free top back.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/system/StartupHeap.h"

namespace {

namespace sys = platform::system;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SanitizedAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SanitizedAllocator = true;
#else
constexpr bool SanitizedAllocator = false;
#endif
#else
constexpr bool SanitizedAllocator = false;
#endif

bool hugePagesOffered()
{
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(setting, text);
    return text.find("[never]") == std::string::npos && !text.empty();
}

// The kilobytes on huge pages of the mapping that holds `address`.
long hugePageKilobytesAt(std::uintptr_t address)
{
    std::ifstream maps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(maps, line);) {
        unsigned long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2 && line.find('-') < line.find(' ')) {
            inside = address >= start && address < end;
            continue;
        }
        long kilobytes = 0;
        if (inside && std::sscanf(line.c_str(), "AnonHugePages: %ld kB", &kilobytes) == 1)
            return kilobytes;
    }
    return 0;
}

std::uintptr_t heapTop()
{
    return reinterpret_cast<std::uintptr_t>(sbrk(0));
}

// The child's checks: 0 when all hold, else the number of the first that failed.
int startupHeapChild()
{
    const std::uintptr_t before = heapTop();
    if (!sys::beginStartupHeap())
        return 1;
    if (sys::beginStartupHeap())
        return 2;
    const std::uintptr_t reserved = heapTop();
    if (reserved < before + (std::uintptr_t{64} << 20))
        return 3;
    // Eight megabytes, more than the usual threshold for a mapping of its own,
    // come from the reserve; where huge pages are offered, touched, they lie
    // on huge pages (the system may still fall back to small pages for some).
    constexpr std::size_t Size = std::size_t{8} << 20;
    auto* block = static_cast<std::uint8_t*>(std::malloc(Size));
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    // It may begin in the free top the heap had before the reserve.
    if (!block || address + Size <= before || address + Size > reserved)
        return 4;
    std::memset(block, 1, Size);
    if (hugePagesOffered() && hugePageKilobytesAt(address + Size / 2) == 0)
        return 5;
    std::free(block);
    // After start-up the free top goes back to the system at the next large
    // free that reaches it.
    sys::endStartupHeap();
    void* volatile next = std::malloc(std::size_t{1} << 20);
    std::free(next);
    if (heapTop() >= reserved)
        return 6;
    // A large block freed at the top keeps the heap as it is: no shrinking
    // and regrowing at every large allocation. (Larger than the first block,
    // whose place may still be free below the top.)
    void* volatile large = std::malloc(std::size_t{16} << 20);
    const std::uintptr_t grown = heapTop();
    std::free(large);
    if (heapTop() != grown)
        return 7;
    return 0;
}

TEST(StartupHeap, AllocationsGoToAHugePageReserveThatTheEndOfStartUpGivesBack)
{
    if (SanitizedAllocator)
        GTEST_SKIP() << "the sanitizer's allocator keeps no heap in the program break";
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0)
        _exit(startupHeapChild());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's first failed check";
}

TEST(StartupHeap, EndingWithoutABegunStartUpChangesNothing)
{
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        sys::endStartupHeap();
        // The start-up can still begin once the end came first.
        _exit(SanitizedAllocator || sys::beginStartupHeap() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
