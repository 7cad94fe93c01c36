// The dense heap: its size classes, aligned blocks that do not overlap, the
// reuse of freed blocks, blocks past the largest class, its use from many
// threads and as the allocator of a vector.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "core/DenseHeap.h"

namespace {

bool aligned(const void* block)
{
    // Compares the address as a number, since a pointer has no remainder operation.
    return reinterpret_cast<std::uintptr_t>(block) % denseheap::Alignment == 0;
}

TEST(DenseHeap, BlockSizesGoByClasses)
{
    struct Case {
        std::size_t bytes;
        std::size_t block;
    };
    // Up to 512 the sizes rise in steps of 64, and above that in quarters of the power of two
    // below. From 512 the step is 128, so 513 gives 640 and 641 gives 768; from 4096 it is 1024,
    // so 4800 gives 5120. A request for 0 bytes still gets the smallest block.
    const Case cases[] = {
        {0, 64},       {1, 64},       {64, 64},       {65, 128},       {512, 512},
        {513, 640},    {640, 640},    {641, 768},     {1024, 1024},    {1025, 1280},
        {3840, 4096},  {4800, 5120},  {131073, 163840}, {denseheap::LargestBlock, denseheap::LargestBlock},
    };
    for (const Case& c : cases)
        EXPECT_EQ(denseheap::blockSize(c.bytes), c.block) << c.bytes;
}

TEST(DenseHeap, EveryClassHoldsItsRequestWithLittleToSpare)
{
    // Tries each size up to 4096, then moves in steps of 61, which keeps the run short; being odd,
    // the step does not stay on round sizes.
    for (std::size_t bytes = 1; bytes <= denseheap::LargestBlock; bytes += bytes < 4096 ? 1 : 61) {
        const std::size_t block = denseheap::blockSize(bytes);
        ASSERT_GE(block, bytes);
        ASSERT_EQ(block % denseheap::Alignment, 0u) << bytes;
        // A quarter of a power of two apart: never more than a quarter spare
        // past the small classes.
        ASSERT_LE(block, bytes <= 512 ? bytes + 63 : bytes + bytes / 4) << bytes;
    }
}

TEST(DenseHeap, BlocksAreAlignedAndApart)
{
    // The last size is one byte past the largest class, so blocks from outside the classes are
    // checked along with the others.
    const std::size_t sizes[] = {1, 80, 640, 4800, 3840, 70000, denseheap::LargestBlock, denseheap::LargestBlock + 1};
    std::vector<std::pair<unsigned char*, std::size_t>> blocks;
    for (int round = 0; round < 3; ++round) {
        for (const std::size_t bytes : sizes) {
            auto* block = static_cast<unsigned char*>(denseheap::allocate(bytes));
            ASSERT_TRUE(aligned(block)) << bytes;
            // Each block is filled with its own index. Three rounds of eight sizes give 24 blocks,
            // few enough for every fill to be different.
            std::memset(block, static_cast<int>(blocks.size() & 0xFF), bytes);
            blocks.emplace_back(block, bytes);
        }
    }
    // The contents are checked only after all blocks are filled, so a later block overlapping an
    // earlier one would have spoiled its bytes.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto [block, bytes] = blocks[i];
        const auto fill = static_cast<unsigned char>(i & 0xFF);
        EXPECT_TRUE(std::all_of(block, block + bytes, [fill](unsigned char b) { return b == fill; })) << i;
    }
    for (const auto& [block, bytes] : blocks)
        denseheap::deallocate(block, bytes);
}

TEST(DenseHeap, AFreedBlockServesTheNextRequestOfItsClass)
{
    void* first = denseheap::allocate(4800);
    denseheap::deallocate(first, 4800);
    // 4,700 bytes take the same class of 5,120.
    void* again = denseheap::allocate(4700);
    EXPECT_EQ(again, first);
    // The freed block is in use again through `again`, so this request must get a different one.
    void* other = denseheap::allocate(4800);
    EXPECT_NE(other, first);
    // Deallocation is given the size that was requested, 4700 here, and not the class size.
    denseheap::deallocate(again, 4700);
    denseheap::deallocate(other, 4800);
    denseheap::deallocate(nullptr, 4800);
}

TEST(DenseHeap, ThreadsShareTheHeap)
{
    constexpr int Threads = 4;
    constexpr int Rounds = 2000;
    std::vector<std::thread> workers;
    // Each worker writes only its own element, so no lock is needed, and the counts are read after
    // the threads are joined.
    std::vector<int> failures(Threads, 0);
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([t, &failures] {
            std::vector<std::pair<unsigned char*, std::size_t>> held;
            for (int r = 0; r < Rounds; ++r) {
                // Sizes run from 64 to 3063 and differ between threads, which mixes the classes in
                // use at one time.
                const std::size_t bytes = 64 + static_cast<std::size_t>((r * 37 + t * 11) % 3000);
                auto* block = static_cast<unsigned char*>(denseheap::allocate(bytes));
                std::memset(block, t + 1, bytes);
                held.emplace_back(block, bytes);
                // One block is freed for every three taken, so reuse goes on while the held set
                // keeps growing; the remaining blocks are checked and freed after the loop.
                if (r % 3 == 2) {
                    const auto [old, oldBytes] = held.front();
                    // The fill is the thread's own number, so a block handed to two threads at
                    // once could show up as foreign bytes.
                    if (!std::all_of(old, old + oldBytes, [t](unsigned char b) { return b == t + 1; }))
                        ++failures[static_cast<std::size_t>(t)];
                    denseheap::deallocate(old, oldBytes);
                    held.erase(held.begin());
                }
            }
            for (const auto& [block, bytes] : held) {
                if (!std::all_of(block, block + bytes, [t](unsigned char b) { return b == t + 1; }))
                    ++failures[static_cast<std::size_t>(t)];
                denseheap::deallocate(block, bytes);
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(failures, std::vector<int>(Threads, 0));
}

struct alignas(64) Line {
    double values[8];
};

TEST(DenseHeap, VectorsGrowAndMoveTheirStorage)
{
    DenseVector<Line> lines;
    for (int i = 0; i < 1000; ++i) {
        lines.push_back({{static_cast<double>(i)}});
        // Checked after every push, so the storage is tested again each time growth replaces it.
        ASSERT_TRUE(aligned(lines.data()));
    }
    const Line* storage = lines.data();
    DenseVector<Line> moved = std::move(lines);
    // The same address shows that the move took over the storage instead of copying the elements.
    EXPECT_EQ(moved.data(), storage);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(moved[static_cast<std::size_t>(i)].values[0], static_cast<double>(i));
}

#if defined(__SANITIZE_ADDRESS__)
#define DENSE_HEAP_TEST_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature. The test is nested because a preprocessor
// without that macro could not parse the call in the outer condition.
#define DENSE_HEAP_TEST_POISON 1
#endif
#endif

#ifdef DENSE_HEAP_TEST_POISON
// Under the address sanitizer the bytes past a request are unreadable, as past
// a block of the general heap, and so is a freed block.
TEST(DenseHeapDeathTest, ReadsPastTheRequestAreReported)
{
    // The request of 100 bytes sits in a block of 128, so byte 100 lies inside the block and only
    // the poisoning makes it unreadable. Volatile keeps the compiler from dropping a read whose
    // result is unused.
    auto* block = static_cast<volatile unsigned char*>(denseheap::allocate(100));
    // The death check runs the read in a child process, so this process lives on to free the
    // block.
    EXPECT_DEATH(static_cast<void>(block[100]), "use-after-poison");
    denseheap::deallocate(const_cast<unsigned char*>(block), 100);
    EXPECT_DEATH(static_cast<void>(block[0]), "use-after-poison");
}
#endif

} // namespace
