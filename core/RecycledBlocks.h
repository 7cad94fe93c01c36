#pragma once
// The freed blocks of one over-aligned class, kept for its next objects. A
// character that is made again frees its model, elements and materials and
// at once asks for blocks of the same sizes: taking them back here skips the
// allocator's aligned path, which splits a larger free chunk for every block
// and leaves a heap that grows more fragmented with the count of characters.
// Each thread keeps its own blocks; a kept block is poisoned for the address
// sanitizer, so a use after its object is gone is still caught.

#include <cstddef>
#include <new>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RECYCLED_BLOCKS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(RECYCLED_BLOCKS_ASAN)
#define RECYCLED_BLOCKS_ASAN 1
#endif
#ifdef RECYCLED_BLOCKS_ASAN
#include <sanitizer/asan_interface.h>
#endif

template <class T, std::size_t Kept = 64>
class RecycledBlocks {
public:
    // A block for an object of `size` bytes aligned to `alignment`.
    static void* take(std::size_t size, std::align_val_t alignment)
    {
        if (Blocks* kept = keptHere(); kept && fits(size, alignment) && !kept->blocks.empty()) {
            void* block = kept->blocks.back();
            kept->blocks.pop_back();
            unpoison(block);
            return block;
        }
        return ::operator new(size, alignment);
    }

    // Keeps a block of the class's size, up to Kept of them; frees any other.
    static void give(void* block, std::size_t size, std::align_val_t alignment) noexcept
    {
        if (!block)
            return;
        // The list holds Kept places from its start, so keeping never allocates.
        if (Blocks* kept = keptHere(); kept && fits(size, alignment) && kept->blocks.size() < Kept) {
            poison(block);
            kept->blocks.push_back(block);
            return;
        }
        ::operator delete(block, alignment);
    }

private:
    struct Blocks {
        Blocks() { blocks.reserve(Kept); }
        ~Blocks()
        {
            gone_ = true;
            for (void* block : blocks) {
                unpoison(block);
                ::operator delete(block, std::align_val_t{alignof(T)});
            }
        }
        Blocks(const Blocks&) = delete;
        Blocks& operator=(const Blocks&) = delete;
        std::vector<void*> blocks;
    };

    static bool fits(std::size_t size, std::align_val_t alignment)
    {
        return size == sizeof(T) && alignment == std::align_val_t{alignof(T)};
    }
    // The thread's blocks; none once they are gone at the thread's end, when
    // objects that outlive them take and give blocks of the allocator.
    static Blocks* keptHere()
    {
        if (gone_)
            return nullptr;
        thread_local Blocks blocks;
        return &blocks;
    }
    static inline thread_local bool gone_ = false;
    static void poison([[maybe_unused]] void* block)
    {
#ifdef RECYCLED_BLOCKS_ASAN
        ASAN_POISON_MEMORY_REGION(block, sizeof(T));
#endif
    }
    static void unpoison([[maybe_unused]] void* block)
    {
#ifdef RECYCLED_BLOCKS_ASAN
        ASAN_UNPOISON_MEMORY_REGION(block, sizeof(T));
#endif
    }
};

// The base of a class whose freed objects leave their blocks to its next ones
// (a character made again frees and asks for the same blocks); the class
// names itself.
template <class T>
struct KeepsFreedBlocks {
    static void* operator new(std::size_t size, std::align_val_t alignment)
    {
        return RecycledBlocks<T>::take(size, alignment);
    }
    static void operator delete(void* block, std::size_t size, std::align_val_t alignment) noexcept
    {
        RecycledBlocks<T>::give(block, size, alignment);
    }
};
