// Kept blocks of over-aligned classes: a freed object's block goes to the
// next object of its class, fresh and aligned; only as many as the class keeps;
// and, under the address sanitizer, a kept block cannot be touched. Packed
// blocks: objects made in a row sit side by side in slabs, emptied slabs go
// back to the allocator but for the last, and blocks may be freed on another
// thread.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/RecycledBlocks.h"

namespace {

template <std::size_t Align, std::size_t Kept>
struct alignas(Align) Pooled {
    static void* operator new(std::size_t size, std::align_val_t alignment)
    {
        return RecycledBlocks<Pooled, Kept>::take(size, alignment);
    }
    static void operator delete(void* block, std::size_t size, std::align_val_t alignment) noexcept
    {
        RecycledBlocks<Pooled, Kept>::give(block, size, alignment);
    }

    int32_t value = 7;
    std::array<char, 200> text{};
};

template <class T>
bool aligned(const T* object)
{
    return reinterpret_cast<std::uintptr_t>(object) % alignof(T) == 0;
}

TEST(RecycledBlocks, AFreedBlockGoesToTheNextObjectFreshlyMade)
{
    using Block = Pooled<64, 4>;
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

// Each test packs a class of its own, so that it starts without slabs.
template <int Tag>
struct alignas(64) Packed : PacksBlocks<Packed<Tag>> {
    int32_t value = 7;
    std::array<char, 200> text{};
};

template <class T>
std::ptrdiff_t distance(const std::unique_ptr<T>& from, const std::unique_ptr<T>& to)
{
    return reinterpret_cast<const char*>(to.get()) - reinterpret_cast<const char*>(from.get());
}

TEST(PackedBlocks, ObjectsMadeInARowSitSideBySideAndAFullSlabTakesAnother)
{
    using Block = Packed<1>;
    using Blocks = PackedBlocks<Block>;
    std::vector<std::unique_ptr<Block>> made;
    for (std::size_t i = 0; i < Blocks::BlocksPerSlab; ++i) {
        made.push_back(std::make_unique<Block>());
        ASSERT_TRUE(aligned(made.back().get()));
        if (i > 0)
            EXPECT_EQ(distance(made[i - 1], made[i]), static_cast<std::ptrdiff_t>(Blocks::Stride)) << i;
    }
    EXPECT_EQ(Blocks::slabCount(), 1u);
    made.push_back(std::make_unique<Block>());
    EXPECT_EQ(Blocks::slabCount(), 2u);
    EXPECT_TRUE(aligned(made.back().get()));
    for (const auto& block : made)
        EXPECT_EQ(block->value, 7);
}

TEST(PackedBlocks, AFreedBlockGoesToTheNextObjectFreshlyMade)
{
    using Block = Packed<2>;
    auto first = std::make_unique<Block>();
    auto second = std::make_unique<Block>();
    second->value = 42;
    second->text[0] = 'x';
    const void* place = second.get();
    second.reset();
    auto next = std::make_unique<Block>();
    EXPECT_EQ(static_cast<const void*>(next.get()), place);
    EXPECT_EQ(next->value, 7);
    EXPECT_EQ(next->text[0], '\0');
}

TEST(PackedBlocks, EmptiedSlabsGoBackButTheLastEmptiedStays)
{
    using Block = Packed<3>;
    using Blocks = PackedBlocks<Block>;
    std::vector<std::unique_ptr<Block>> first;
    std::vector<std::unique_ptr<Block>> second;
    for (std::size_t i = 0; i < Blocks::BlocksPerSlab; ++i)
        first.push_back(std::make_unique<Block>());
    for (std::size_t i = 0; i < Blocks::BlocksPerSlab; ++i)
        second.push_back(std::make_unique<Block>());
    ASSERT_EQ(Blocks::slabCount(), 2u);
    first.clear();
    EXPECT_EQ(Blocks::slabCount(), 2u);
    // The kept slab gives its block again and is no longer empty: the second
    // slab emptying must not release it under its object.
    auto survivor = std::make_unique<Block>();
    survivor->value = 11;
    second.clear();
    EXPECT_EQ(Blocks::slabCount(), 2u);
    EXPECT_EQ(survivor->value, 11);
    survivor.reset();
    EXPECT_EQ(Blocks::slabCount(), 1u);
    // The slab kept serves the next object without another.
    auto again = std::make_unique<Block>();
    EXPECT_EQ(again->value, 7);
    EXPECT_EQ(Blocks::slabCount(), 1u);
}

TEST(PackedBlocks, ABlockFreedOnAnotherThreadGoesToTheNextObject)
{
    using Block = Packed<4>;
    auto block = std::make_unique<Block>();
    const void* place = block.get();
    std::thread([moved = std::move(block)]() mutable { moved.reset(); }).join();
    auto next = std::make_unique<Block>();
    EXPECT_EQ(static_cast<const void*>(next.get()), place);
    EXPECT_EQ(PackedBlocks<Block>::slabCount(), 1u);
}

TEST(PackedBlocks, ALargerDerivedClassGoesToTheAllocator)
{
    using Block = Packed<5>;
    struct Larger : Block {
        std::array<char, 512> more{};
    };
    auto larger = std::make_unique<Larger>();
    EXPECT_TRUE(aligned(larger.get()));
    EXPECT_EQ(PackedBlocks<Block>::slabCount(), 0u);
    larger.reset();
    auto block = std::make_unique<Block>();
    EXPECT_EQ(PackedBlocks<Block>::slabCount(), 1u);
}

#ifdef RECYCLED_BLOCKS_ASAN
TEST(PackedBlocksDeathTest, TouchingAFreedBlockIsReported)
{
    using Block = Packed<6>;
    const auto touchAfterFree = [] {
        auto keep = std::make_unique<Block>();
        auto block = std::make_unique<Block>();
        volatile int32_t* value = &block->value;
        block.reset();
        *value = 1;
    };
    EXPECT_DEATH(touchAfterFree(), "use-after-poison");
}

TEST(RecycledBlocksDeathTest, TouchingAKeptBlockIsReported)
{
    using Block = Pooled<64, 4>;
    const auto touchAfterFree = [] {
        auto block = std::make_unique<Block>();
        volatile int32_t* value = &block->value;
        block.reset();
        *value = 1;
    };
    EXPECT_DEATH(touchAfterFree(), "use-after-poison");
}
#endif

} // namespace
