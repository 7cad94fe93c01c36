#pragma once
// The freed blocks of one over-aligned class, kept for its next objects. A
// character that is made again frees its model, elements and materials and
// at once asks for blocks of the same sizes: taking them back here skips the
// allocator's aligned path, which splits a larger free chunk for every block
// and leaves a heap that grows more fragmented with the count of characters.
// Each thread keeps its own blocks; a kept block is poisoned for the address
// sanitizer, so a use after its object is gone is still caught. A class whose
// objects are walked in long runs packs them in slabs of its own instead.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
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

// The blocks of one over-aligned class packed side by side in slabs of
// `SlabBytes` (a power of two, each slab aligned to its size), so that a walk
// over many of its objects reads few pages: a model's first line is read by
// every phase and visibility walk of a frame, and with each model among the
// blocks of its own elements and materials every one of them sat on a page
// of its own, costing a translation miss each time. A freed block is kept
// for the next object (the last freed first); a slab whose blocks are all
// free goes back to the allocator, except the last one emptied, which stays
// for the next object. One lock guards the slabs, so objects may be freed on
// another thread than the one that made them. Under the address sanitizer
// every free block is poisoned.
template <class T, std::size_t SlabBytes = 128 * 1024>
class PackedBlocks {
    struct Slab {
        std::size_t live = 0;
    };
    static constexpr std::size_t roundUp(std::size_t bytes) { return (bytes + alignof(T) - 1) / alignof(T) * alignof(T); }
    static constexpr std::size_t HeaderBytes = roundUp(sizeof(Slab));

public:
    // The distance between neighbouring blocks, and how many blocks a slab
    // holds after its header.
    static constexpr std::size_t Stride = roundUp(sizeof(T));
    static constexpr std::size_t BlocksPerSlab = (SlabBytes - HeaderBytes) / Stride;
    static_assert((SlabBytes & (SlabBytes - 1)) == 0, "a slab is found by masking a block's address");
    static_assert(alignof(T) <= SlabBytes && BlocksPerSlab >= 2, "a slab holds at least two blocks");

    static void* take(std::size_t size, std::align_val_t alignment)
    {
        if (!fits(size, alignment))
            return ::operator new(size, alignment);
        Pool& pool = Pool::instance();
        std::lock_guard lock(pool.mutex);
        if (pool.free.empty() && !pool.addSlab())
            throw std::bad_alloc();
        void* block = pool.free.back();
        pool.free.pop_back();
        Slab* slab = slabOf(block);
        if (slab == pool.spare)
            pool.spare = nullptr;
        ++slab->live;
        unpoison(block);
        return block;
    }

    static void give(void* block, std::size_t size, std::align_val_t alignment) noexcept
    {
        if (!block)
            return;
        if (!fits(size, alignment)) {
            ::operator delete(block, alignment);
            return;
        }
        Pool& pool = Pool::instance();
        std::lock_guard lock(pool.mutex);
        poison(block);
        // The list holds a place for every block of every slab, so keeping never allocates.
        pool.free.push_back(block);
        Slab* slab = slabOf(block);
        if (--slab->live == 0)
            pool.emptied(slab);
    }

    // The slabs held now, the kept empty one included.
    static std::size_t slabCount()
    {
        Pool& pool = Pool::instance();
        std::lock_guard lock(pool.mutex);
        return pool.slabs;
    }

private:
    struct Pool {
        static Pool& instance()
        {
            // Never destroyed: objects that outlive the statics still free their blocks here.
            static Pool* pool = new Pool;
            return *pool;
        }
        bool addSlab()
        {
            void* memory = std::aligned_alloc(SlabBytes, SlabBytes);
            if (!memory)
                return false;
            free.reserve((slabs + 1) * BlocksPerSlab);
            auto* slab = new (memory) Slab;
            // Taken from the back: the slab's blocks go in address order.
            for (std::size_t i = BlocksPerSlab; i-- > 0;) {
                void* block = blockOf(slab, i);
                poison(block);
                free.push_back(block);
            }
            ++slabs;
            return true;
        }
        // The slab emptied last stays for the next objects; the one kept
        // before it goes back to the allocator.
        void emptied(Slab* slab)
        {
            if (spare && spare != slab)
                release(spare);
            spare = slab;
        }
        void release(Slab* slab)
        {
            std::erase_if(free, [slab](void* block) { return slabOf(block) == slab; });
            for (std::size_t i = 0; i < BlocksPerSlab; ++i)
                unpoison(blockOf(slab, i));
            slab->~Slab();
            std::free(slab);
            --slabs;
        }

        std::mutex mutex;
        std::vector<void*> free;
        Slab* spare = nullptr;
        std::size_t slabs = 0;
    };

    static bool fits(std::size_t size, std::align_val_t alignment)
    {
        return size == sizeof(T) && alignment == std::align_val_t{alignof(T)};
    }
    static Slab* slabOf(void* block)
    {
        return reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(block) & ~(SlabBytes - 1));
    }
    static void* blockOf(Slab* slab, std::size_t index)
    {
        return reinterpret_cast<char*>(slab) + HeaderBytes + index * Stride;
    }
    static void poison([[maybe_unused]] void* block)
    {
#ifdef RECYCLED_BLOCKS_ASAN
        ASAN_POISON_MEMORY_REGION(block, Stride);
#endif
    }
    static void unpoison([[maybe_unused]] void* block)
    {
#ifdef RECYCLED_BLOCKS_ASAN
        ASAN_UNPOISON_MEMORY_REGION(block, Stride);
#endif
    }
};

// The base of a class whose objects are packed in slabs of their own (a walk
// over many of them reads few pages); freed blocks go to its next objects.
template <class T>
struct PacksBlocks {
    static void* operator new(std::size_t size, std::align_val_t alignment)
    {
        return PackedBlocks<T>::take(size, alignment);
    }
    static void operator delete(void* block, std::size_t size, std::align_val_t alignment) noexcept
    {
        PackedBlocks<T>::give(block, size, alignment);
    }
};
