// Huge-page blocks: whole 2 MiB pages, aligned, zero-filled, writable, and
// advised for huge pages in the process's map.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/system/HugePages.h"

namespace {

namespace sys = platform::system;

// The VmFlags line of the mapping that starts at `block`.
std::string mappingFlags(const void* block)
{
    char start[32];
    // smaps opens each mapping with its address range in lowercase hex, so the trailing dash ties
    // the match to a mapping starting exactly at the block.
    std::snprintf(start, sizeof start, "%lx-", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(block)));
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(maps, line)) {
        // The flags line carries no address, so the first one after the matching header is the
        // block's.
        if (line.rfind(start, 0) == 0)
            inside = true;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    // An empty result fails the caller's search for the flag.
    return {};
}

// Kernels without transparent huge pages refuse the advice.
bool hugePagesBuiltIn()
{
    return std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled").good();
}

TEST(HugePages, BlocksAreWholeAlignedAdvisedPages)
{
    // One byte and exactly one page both round up to 2 MiB; one byte more takes 4 MiB.
    for (const std::size_t bytes : {std::size_t{1}, sys::HugePageSize, sys::HugePageSize + 1}) {
        const std::size_t length = bytes > sys::HugePageSize ? 2 * sys::HugePageSize : sys::HugePageSize;
        auto* block = static_cast<unsigned char*>(sys::mapHugePages(bytes));
        ASSERT_NE(block, nullptr) << bytes;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % sys::HugePageSize, 0u);
        EXPECT_EQ(block[0], 0);
        // For the uneven sizes this byte lies past the requested count, which shows the rounding
        // up is really mapped.
        EXPECT_EQ(block[length - 1], 0);
        block[0] = 1;
        block[length - 1] = 2;
        if (hugePagesBuiltIn()) {
            const std::string flags = mappingFlags(block);
            EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
        }
        sys::unmapHugePages(block, bytes);
    }
}

TEST(HugePages, NothingForNoBytesOrTooMany)
{
    EXPECT_EQ(sys::mapHugePages(0), nullptr);
    // Rounding this up to whole pages would wrap around size_t to zero.
    EXPECT_EQ(sys::mapHugePages(SIZE_MAX), nullptr);
    sys::unmapHugePages(nullptr, sys::HugePageSize);
}

} // namespace
