// Kept blocks of over-aligned classes: a freed object's block goes to the
// next object of its class, fresh and aligned; blocks cut from chunks follow
// one another and every freed one is kept, while blocks of the allocator are
// kept only as many as the class keeps; and, under the address sanitizer, a
// kept block, the gap after a cut block and the uncut rest of a chunk cannot
// be touched.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/RecycledBlocks.h"

namespace {

template <std::size_t Align, std::size_t Kept, bool Cut = false>
struct alignas(Align) Pooled {
    using Blocks = RecycledBlocks<Pooled, Cut, Kept>;
    static void* operator new(std::size_t size, std::align_val_t alignment) { return Blocks::take(size, alignment); }
    static void operator delete(void* block, std::size_t size, std::align_val_t alignment) noexcept
    {
        Blocks::give(block, size, alignment);
    }

    int32_t value = 7;
    std::array<char, 200> text{};
};

template <class T>
bool aligned(const T* object)
{
    return reinterpret_cast<std::uintptr_t>(object) % alignof(T) == 0;
}

template <class Block>
void expectFreedBlockGoesToTheNextObject()
{
    auto first = std::make_unique<Block>();
    first->value = 42;
    first->text[0] = 'x';
    const void* place = first.get();
    first.reset();
    auto next = std::make_unique<Block>();
    EXPECT_EQ(static_cast<const void*>(next.get()), place);
    EXPECT_EQ(next->value, 7);
    EXPECT_EQ(next->text[0], '\0');
    EXPECT_TRUE(aligned(next.get()));
}

TEST(RecycledBlocks, AFreedBlockGoesToTheNextObjectFreshlyMade)
{
    expectFreedBlockGoesToTheNextObject<Pooled<64, 4>>();
    expectFreedBlockGoesToTheNextObject<Pooled<64, 4, true>>();
}

TEST(RecycledBlocks, OnlyAsManyAsTheClassKeepsComeBackLastFreedFirst)
{
    using Block = Pooled<128, 2>;
    std::vector<std::unique_ptr<Block>> made;
    for (int i = 0; i < 3; ++i) {
        made.push_back(std::make_unique<Block>());
        EXPECT_TRUE(aligned(made.back().get()));
    }
    std::vector<const void*> places;
    for (auto& block : made) {
        places.push_back(block.get());
        block.reset();
    }
    // The third freed went back to the allocator: the two kept come back, the
    // last kept first.
    auto a = std::make_unique<Block>();
    auto b = std::make_unique<Block>();
    EXPECT_EQ(static_cast<const void*>(a.get()), places[1]);
    EXPECT_EQ(static_cast<const void*>(b.get()), places[0]);
    EXPECT_TRUE(aligned(std::make_unique<Block>().get()));
}

TEST(RecycledBlocks, CutBlocksFollowOneAnotherAndEveryFreedOneComesBackLastFreedFirst)
{
    // A class of its own, whose chunk holds only the blocks made here.
    using Block = Pooled<128, 2, true>;
    using Blocks = RecycledBlocks<Block, true, 2>;
    static_assert(Blocks::Step % alignof(Block) == 0);
    std::vector<std::unique_ptr<Block>> made;
    for (int i = 0; i < 5; ++i) {
        made.push_back(std::make_unique<Block>());
        EXPECT_TRUE(aligned(made.back().get()));
        if (i > 0)
            EXPECT_EQ(reinterpret_cast<const char*>(made[i].get()) - reinterpret_cast<const char*>(made[i - 1].get()),
                      static_cast<std::ptrdiff_t>(Blocks::Step));
    }
    std::vector<const void*> places;
    for (auto& block : made) {
        places.push_back(block.get());
        block.reset();
    }
    // More than Kept freed: all of them come back, the last freed first, and
    // only then is a new block cut, after the last one cut.
    for (std::size_t i = places.size(); i-- > 0;) {
        made[i] = std::make_unique<Block>();
        EXPECT_EQ(static_cast<const void*>(made[i].get()), places[i]);
        EXPECT_EQ(made[i]->value, 7);
    }
    auto fresh = std::make_unique<Block>();
    EXPECT_EQ(static_cast<const void*>(fresh.get()), static_cast<const char*>(places.back()) + Blocks::Step);
}

// Blocks of 64 KiB: a chunk of 2 MiB holds 32 of them (31 under the sanitizer's gaps).
struct alignas(64) Large {
    static void* operator new(std::size_t size, std::align_val_t alignment)
    {
        return RecycledBlocks<Large, true>::take(size, alignment);
    }
    static void operator delete(void* block, std::size_t size, std::align_val_t alignment) noexcept
    {
        RecycledBlocks<Large, true>::give(block, size, alignment);
    }
    std::array<char, 65536> bytes{};
};

TEST(RecycledBlocks, CutBlocksFillAChunkAndGoOnInTheNext)
{
    using Blocks = RecycledBlocks<Large, true>;
    const std::size_t perChunk = recycledblocks::ChunkSize / Blocks::Step;
    std::vector<std::unique_ptr<Large>> made;
    for (std::size_t i = 0; i < perChunk + 2; ++i) {
        made.push_back(std::make_unique<Large>());
        made.back()->bytes.back() = 1;
    }
    const auto chunkOf = [](const void* block) {
        return reinterpret_cast<std::uintptr_t>(block) / recycledblocks::ChunkSize;
    };
    for (std::size_t i = 1; i < perChunk; ++i)
        EXPECT_EQ(chunkOf(made[i].get()), chunkOf(made[0].get()));
    EXPECT_NE(chunkOf(made[perChunk].get()), chunkOf(made[0].get()));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(made[perChunk].get()) % recycledblocks::ChunkSize, 0u);
    EXPECT_EQ(chunkOf(made[perChunk + 1].get()), chunkOf(made[perChunk].get()));
}

#ifdef RECYCLED_BLOCKS_ASAN
template <class Block>
void touchAfterFree()
{
    auto block = std::make_unique<Block>();
    volatile int32_t* value = &block->value;
    block.reset();
    *value = 1;
}

TEST(RecycledBlocksDeathTest, TouchingAKeptBlockIsReported)
{
    using AllocatorBlock = Pooled<64, 4>;
    using CutBlock = Pooled<64, 4, true>;
    EXPECT_DEATH(touchAfterFree<AllocatorBlock>(), "use-after-poison");
    EXPECT_DEATH(touchAfterFree<CutBlock>(), "use-after-poison");
}

TEST(RecycledBlocksDeathTest, AnOverrunOfACutBlockIsReported)
{
    using Block = Pooled<64, 4, true>;
    const auto overrun = [] {
        auto block = std::make_unique<Block>();
        volatile char* past = reinterpret_cast<char*>(block.get()) + sizeof(Block);
        *past = 1;
    };
    EXPECT_DEATH(overrun(), "use-after-poison");
}
#endif

} // namespace
