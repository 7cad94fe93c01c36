// Kept blocks of over-aligned classes: a freed object's block goes to the
// next object of its class, fresh and aligned; only as many as the class keeps;
// and, under the address sanitizer, a kept block cannot be touched.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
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

#ifdef RECYCLED_BLOCKS_ASAN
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
