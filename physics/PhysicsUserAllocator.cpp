// The physics SDK's allocator: headed heap blocks, counted under one lock.

#include "physics/PhysicsUserAllocator.h"

#include <cstdlib>
#include <cstring>

#include "core/CoreServices.h"
#include "core/Logger.h"

namespace {

// Serves the physics SDK's malloc, realloc and free from the C heap and counts what is in use.
// Each block starts with a 16-byte prefix whose last 8 bytes are this header, and the caller gets
// the address after it. The live_ set holds the block starts, and a pointer handed in is looked up
// there before its header is read. One mutex guards the set and the counters together. The
// destructor logs the totals and frees whatever is still live.
struct BlockHeader {
    std::uint32_t guard;
    std::uint32_t size;
};
// With a 16-byte prefix this puts the header in bytes 8 to 15, directly before the payload.
static_assert(sizeof(BlockHeader) == 8);

// The header sits just behind the caller's address, at the end of a 16-byte
// prefix, so the address keeps the heap's 16-byte alignment that Bullet needs.
constexpr std::size_t Prefix = 16;

BlockHeader* headerOf(void* block)
{
    // For a block at 0x1000 the header is at 0x1008 and the payload at 0x1010.
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(block) + Prefix - sizeof(BlockHeader));
}

void* blockOf(void* memory)
{
    // Plain address arithmetic: the result may be used as a lookup key, but must not be read until
    // live_ is known to contain it.
    return static_cast<char*>(memory) - Prefix;
}

void* payloadOf(void* block)
{
    return static_cast<char*>(block) + Prefix;
}

void systemError(const char* text)
{
    engineLog().add(LogCategory::System, LogLevel::SysError, text);
}

} // namespace

PhysicsUserAllocator::~PhysicsUserAllocator()
{
    // No lock is taken here, so no other thread may still be using the allocator.
    Logger& log = engineLog();
    char line[256];
    if (counters_.bytes != 0) {
        formatText(line, sizeof line, "PhysX Allocator:Memory leak detected: %d bytes non released\n", counters_.bytes);
        log.add(LogCategory::System, LogLevel::SysError, line);
    }
    // Tested apart from the byte count, because a block resized to 0 bytes is still live while
    // adding nothing to the bytes.
    if (counters_.liveBlocks != 0) {
        formatText(line, sizeof line, "PhysX Allocator:Remaining allocs: %d\n", counters_.liveBlocks);
        log.add(LogCategory::System, LogLevel::SysError, line);
    }
    formatText(line, sizeof line, "PhysX Allocator:Nb alloc: %d\n", counters_.allocations);
    log.add(LogCategory::System, LogLevel::Info, line);
    formatText(line, sizeof line, "PhysX Allocator:Nb realloc: %d\n", counters_.reallocations);
    log.add(LogCategory::System, LogLevel::Info, line);
    formatText(line, sizeof line, "PhysX Allocator:High water mark: %d Kb\n", counters_.peak / 1024);
    log.add(LogCategory::System, LogLevel::Info, line);
    // Blocks still live when the SDK is gone are nobody's any more.
    for (void* block : live_)
        std::free(block);
}

PhysicsUserAllocator::Counters PhysicsUserAllocator::counters() const
{
    std::lock_guard lock(mutex_);
    return counters_;
}

// The caller must hold mutex_, which is not recursive. With bytes 100 and peak 120, a delta of 50
// makes both 150; a following -30 gives 120 bytes and leaves the peak at 150.
void PhysicsUserAllocator::addBytesLocked(std::int64_t delta)
{
    counters_.bytes = static_cast<std::int32_t>(counters_.bytes + delta);
    if (counters_.bytes > counters_.peak)
        counters_.peak = counters_.bytes;
}

void* PhysicsUserAllocator::malloc(std::size_t size)
{
    if (size == 0) {
        systemError("PhysX Allocator:Warning: trying to allocate 0 bytes\n");
        return nullptr;
    }
    // Keeps size plus prefix within 32 bits, so the size also fits the header field.
    if (size > UINT32_MAX - Prefix)
        return nullptr;
    void* block = std::malloc(size + Prefix);
    if (!block)
        return nullptr;
    // The header can be written without the lock, as no other thread knows the block yet.
    BlockHeader* header = headerOf(block);
    header->guard = GuardWord;
    header->size = static_cast<std::uint32_t>(size);
    std::lock_guard lock(mutex_);
    live_.insert(block);
    ++counters_.allocations;
    ++counters_.liveBlocks;
    // Counts the requested size only; the prefix is left out of the statistics.
    addBytesLocked(static_cast<std::int64_t>(size));
    return payloadOf(block);
}

void* PhysicsUserAllocator::realloc(void* memory, std::size_t size)
{
    if (!memory) {
        systemError("PhysX Allocator:Warning: trying to realloc null pointer\n");
        return nullptr;
    }
    // Only a warning: the call goes on and leaves a live block with an empty payload.
    if (size == 0)
        systemError("PhysX Allocator:Warning: trying to realloc 0 bytes\n");
    if (size > UINT32_MAX - Prefix)
        return nullptr;
    // Held across the heap call too. Otherwise another thread's malloc could receive the old
    // address and register it before the erase below, which would then remove that thread's entry.
    std::lock_guard lock(mutex_);
    auto found = live_.find(blockOf(memory));
    if (found == live_.end()) {
        systemError("PhysX Allocator:Error: realloc unknown memory!!\n");
        return nullptr;
    }
    // Read before std::realloc, which may free the old block.
    const std::uint32_t oldSize = headerOf(*found)->size;
    void* block = std::realloc(*found, size + Prefix);
    // On failure std::realloc leaves the old block valid, and the set and counters still describe
    // it.
    if (!block)
        return nullptr;
    live_.erase(found);
    live_.insert(block);
    BlockHeader* header = headerOf(block);
    header->guard = GuardWord;
    header->size = static_cast<std::uint32_t>(size);
    ++counters_.reallocations;
    // Only the difference is added: shrinking from 100 to 40 bytes adds -60.
    addBytesLocked(static_cast<std::int64_t>(size) - oldSize);
    return payloadOf(block);
}

void PhysicsUserAllocator::free(void* memory)
{
    if (!memory) {
        systemError("PhysX Allocator:Warning: trying to free null pointer\n");
        return;
    }
    std::lock_guard lock(mutex_);
    auto found = live_.find(blockOf(memory));
    // An address that was already freed ends here too, unless the heap has since handed it out
    // again.
    if (found == live_.end()) {
        systemError("PhysX Allocator:Error: free unknown memory!!\n");
        return;
    }
    void* block = *found;
    BlockHeader* header = headerOf(block);
    // Erased before std::free and under the lock, so the entry is gone before the heap can reuse
    // the address.
    live_.erase(found);
    const std::uint32_t size = header->size;
    // Subtracted directly, since a decrease can never raise the peak.
    counters_.bytes = static_cast<std::int32_t>(counters_.bytes - static_cast<std::int64_t>(size));
    if (counters_.bytes < 0) {
        char line[96];
        formatText(line, sizeof line, "PhysX Allocator:Oops (%d)\n", static_cast<int>(size));
        systemError(line);
    }
    --counters_.liveBlocks;
    header->size = 0;
    std::free(block);
}
