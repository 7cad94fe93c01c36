#pragma once
// The blocks of one over-aligned class, kept for its next objects. A
// character that is made again frees its model, elements and materials and
// at once asks for blocks of the same sizes: taking them back here skips the
// allocator's aligned path, which splits a larger free chunk for every block
// and leaves a heap that grows more fragmented with the count of characters.
//
// New blocks are cut one after the other from chunks of 2 MiB that hold only
// that class, advised for huge pages. A frame walks every model, its elements
// and their materials, mostly in the order they were made: objects of a class
// side by side fill fewer pages and come at a steady stride the hardware's
// prefetcher follows, and a chunk takes one TLB entry instead of 512. Every
// freed block is kept for the class; the chunks stay until the process ends,
// so objects destroyed after every thread (static ones) still give their
// blocks back.
//
// Under the address sanitizer each block is an allocation of its own instead,
// so that an overrun meets a redzone and the leak checker sees each object,
// and a thread keeps at most Kept freed blocks of its own. A kept block is
// poisoned either way, so a use after its object is gone is still caught.

#include <cstddef>
#include <mutex>
#include <new>
#include <type_traits>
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

namespace recycledblocks {

#ifdef RECYCLED_BLOCKS_ASAN
inline constexpr bool CutFromChunks = false;
#else
inline constexpr bool CutFromChunks = true;
#endif

// The size of a chunk, which starts at a multiple of it.
constexpr std::size_t ChunkSize = std::size_t{2} << 20;
// A new chunk that stays until the process ends; throws std::bad_alloc when
// the system gives none.
void* newChunk();

inline void poison([[maybe_unused]] void* at, [[maybe_unused]] std::size_t bytes)
{
#ifdef RECYCLED_BLOCKS_ASAN
    ASAN_POISON_MEMORY_REGION(at, bytes);
#endif
}
inline void unpoison([[maybe_unused]] void* at, [[maybe_unused]] std::size_t bytes)
{
#ifdef RECYCLED_BLOCKS_ASAN
    ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#endif
}

} // namespace recycledblocks

template <class T, bool Cut = recycledblocks::CutFromChunks, std::size_t Kept = 64>
class RecycledBlocks {
public:
    // From one block cut from a chunk to the next: the object, and under the
    // address sanitizer a poisoned gap that an overrun meets.
#ifdef RECYCLED_BLOCKS_ASAN
    static constexpr std::size_t Gap = alignof(T) > 64 ? alignof(T) : 64;
#else
    static constexpr std::size_t Gap = 0;
#endif
    static constexpr std::size_t Step = sizeof(T) + Gap;

    // A block for an object of `size` bytes aligned to `alignment`.
    static void* take(std::size_t size, std::align_val_t alignment)
    {
        if (!fits(size, alignment))
            return ::operator new(size, alignment);
        if constexpr (Cut) {
            std::lock_guard hold(pool_.lock);
            if (void* block = pool_.freed) {
                recycledblocks::unpoison(block, sizeof(T));
                pool_.freed = *static_cast<void**>(block);
                return block;
            }
            if (pool_.left < Step) {
                pool_.next = static_cast<char*>(recycledblocks::newChunk());
                pool_.left = recycledblocks::ChunkSize;
                recycledblocks::poison(pool_.next, pool_.left);
            }
            void* block = pool_.next;
            pool_.next += Step;
            pool_.left -= Step;
            recycledblocks::unpoison(block, sizeof(T));
            return block;
        } else {
            if (Blocks* kept = keptHere(); kept && !kept->blocks.empty()) {
                void* block = kept->blocks.back();
                kept->blocks.pop_back();
                recycledblocks::unpoison(block, sizeof(T));
                return block;
            }
            return ::operator new(size, alignment);
        }
    }

    // Keeps a block of the class's size (cut from a chunk, or up to Kept of
    // them); frees any other.
    static void give(void* block, std::size_t size, std::align_val_t alignment) noexcept
    {
        if (!block)
            return;
        if (!fits(size, alignment)) {
            ::operator delete(block, alignment);
            return;
        }
        if constexpr (Cut) {
            // The freed blocks form a list through their first word, the last freed first.
            std::lock_guard hold(pool_.lock);
            *static_cast<void**>(block) = pool_.freed;
            pool_.freed = block;
            recycledblocks::poison(block, sizeof(T));
        } else {
            // The list holds Kept places from its start, so keeping never allocates.
            if (Blocks* kept = keptHere(); kept && kept->blocks.size() < Kept) {
                recycledblocks::poison(block, sizeof(T));
                kept->blocks.push_back(block);
                return;
            }
            ::operator delete(block, alignment);
        }
    }

private:
    static constexpr bool fits(std::size_t size, std::align_val_t alignment)
    {
        return size == sizeof(T) && alignment == std::align_val_t{alignof(T)} && Step <= recycledblocks::ChunkSize &&
               alignof(T) <= recycledblocks::ChunkSize;
    }

    // The class's blocks for every thread: the first freed block and the rest
    // of the chunk being cut. Nothing to destroy, so it serves to the end.
    struct Pool {
        std::mutex lock;
        void* freed = nullptr;
        char* next = nullptr;
        std::size_t left = 0;
    };
    static_assert(std::is_trivially_destructible_v<Pool>);
    static inline constinit Pool pool_{};

    struct Blocks {
        Blocks() { blocks.reserve(Kept); }
        ~Blocks()
        {
            gone_ = true;
            for (void* block : blocks) {
                recycledblocks::unpoison(block, sizeof(T));
                ::operator delete(block, std::align_val_t{alignof(T)});
            }
        }
        Blocks(const Blocks&) = delete;
        Blocks& operator=(const Blocks&) = delete;
        std::vector<void*> blocks;
    };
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
