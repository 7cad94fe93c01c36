#pragma once
// A heap for the arrays a frame walks by the thousand, such as the points of
// every particle layer. The general heap spreads such arrays among everything
// else it holds, and a pass over thousands of them misses the TLB at every
// 4 KiB page; this heap keeps them together in chunks of 2 MiB huge pages
// that hold nothing else. Blocks are 64-byte aligned and sized by classes a
// quarter of a power of two apart (multiples of 64 bytes up to 512); a freed
// block waits for the next request of its class, and the chunks stay with the
// heap until the process ends. Blocks larger than LargestBlock come from the
// general heap. Safe to use from any thread.

#include <cstddef>
#include <limits>
#include <new>
#include <vector>

namespace denseheap {

constexpr std::size_t Alignment = 64;
constexpr std::size_t LargestBlock = std::size_t{256} << 10;

// A block of at least `bytes`, aligned to Alignment; std::bad_alloc when none
// can be had.
void* allocate(std::size_t bytes);
// Gives back a block that allocate(bytes) returned.
void deallocate(void* block, std::size_t bytes) noexcept;
// The size of the block allocate(bytes) returns, up to LargestBlock: the
// smallest class that holds `bytes`.
std::size_t blockSize(std::size_t bytes);

} // namespace denseheap

// The dense heap as a standard allocator: every instance draws on the same
// heap, so containers move and swap their storage as with std::allocator.
template <class T>
class DenseAllocator {
public:
    static_assert(alignof(T) <= denseheap::Alignment);
    using value_type = T;

    DenseAllocator() = default;
    template <class U>
    DenseAllocator(const DenseAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(denseheap::allocate(n * sizeof(T)));
    }
    void deallocate(T* block, std::size_t n) noexcept { denseheap::deallocate(block, n * sizeof(T)); }

    template <class U>
    bool operator==(const DenseAllocator<U>&) const noexcept
    {
        return true;
    }
};

template <class T>
using DenseVector = std::vector<T, DenseAllocator<T>>;
