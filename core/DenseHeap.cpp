#include "core/DenseHeap.h"

#include <array>
#include <bit>
#include <cstdint>
#include <mutex>

#include "platform/system/HugePages.h"

#if defined(__SANITIZE_ADDRESS__)
#define DENSE_HEAP_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DENSE_HEAP_POISONS 1
#endif
#endif

#ifdef DENSE_HEAP_POISONS
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace denseheap {
namespace {

constexpr std::size_t ChunkSize = platform::system::HugePageSize;
// Classes of 64 to 512 bytes in steps of 64, then four to each doubling.
constexpr std::size_t SmallClasses = 512 / Alignment;
constexpr std::size_t Classes = SmallClasses + 4 * (std::countr_zero(LargestBlock) - 9);

// Under the address sanitizer, what no caller holds is marked unreadable, so
// that a read or write past the bytes asked for is reported as with the
// general heap.
void hide([[maybe_unused]] void* at, [[maybe_unused]] std::size_t bytes)
{
#ifdef DENSE_HEAP_POISONS
    ASAN_POISON_MEMORY_REGION(at, bytes);
#endif
}

void show([[maybe_unused]] void* at, [[maybe_unused]] std::size_t bytes)
{
#ifdef DENSE_HEAP_POISONS
    ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#endif
}

// The leak checker looks for pointers in the general heap, globals and stacks
// only: a chunk is shown to it as well, since objects here hold blocks of the
// general heap.
void watchChunk([[maybe_unused]] void* chunk)
{
#ifdef DENSE_HEAP_POISONS
    __lsan_register_root_region(chunk, ChunkSize);
#endif
}

std::size_t classOf(std::size_t size)
{
    if (size <= 512)
        return size / Alignment - 1;
    const std::size_t floor = std::bit_floor(size - 1);
    const std::size_t step = floor / 4;
    return SmallClasses + 4 * static_cast<std::size_t>(std::countr_zero(floor) - 9) + (size - floor) / step - 1;
}

struct FreeBlock {
    FreeBlock* next;
};

class Heap {
public:
    void* allocate(std::size_t bytes)
    {
        const std::size_t size = blockSize(bytes);
        std::lock_guard<std::mutex> hold(lock_);
        FreeBlock*& head = free_[classOf(size)];
        if (head) {
            FreeBlock* block = head;
            show(block, sizeof(FreeBlock));
            head = block->next;
            hide(block, size);
            show(block, bytes);
            return block;
        }
        if (size > static_cast<std::size_t>(end_ - next_)) {
            // The rest of the chunk stays unused: at most an eighth of it.
            void* chunk = platform::system::mapHugePages(ChunkSize);
            if (!chunk)
                throw std::bad_alloc();
            next_ = static_cast<char*>(chunk);
            end_ = next_ + ChunkSize;
            hide(next_, ChunkSize);
            watchChunk(chunk);
        }
        void* block = next_;
        next_ += size;
        show(block, bytes);
        return block;
    }

    void deallocate(void* block, std::size_t bytes)
    {
        const std::size_t size = blockSize(bytes);
        std::lock_guard<std::mutex> hold(lock_);
        hide(block, size);
        show(block, sizeof(FreeBlock));
        FreeBlock*& head = free_[classOf(size)];
        head = new (block) FreeBlock{head};
        hide(block, size);
    }

private:
    std::mutex lock_;
    std::array<FreeBlock*, Classes> free_{};
    char* next_ = nullptr;
    char* end_ = nullptr;
};

// Never destroyed: blocks may be given back by objects that outlive every
// other static.
Heap& heap()
{
    static Heap* const instance = new Heap;
    return *instance;
}

} // namespace

std::size_t blockSize(std::size_t bytes)
{
    if (bytes <= 512)
        return bytes <= Alignment ? Alignment : (bytes + Alignment - 1) & ~(Alignment - 1);
    const std::size_t step = std::bit_floor(bytes - 1) / 4;
    return (bytes + step - 1) / step * step;
}

void* allocate(std::size_t bytes)
{
    if (bytes > LargestBlock)
        return ::operator new(bytes, std::align_val_t{Alignment});
    return heap().allocate(bytes);
}

void deallocate(void* block, std::size_t bytes) noexcept
{
    if (!block)
        return;
    if (bytes > LargestBlock) {
        ::operator delete(block, std::align_val_t{Alignment});
        return;
    }
    heap().deallocate(block, bytes);
}

} // namespace denseheap
