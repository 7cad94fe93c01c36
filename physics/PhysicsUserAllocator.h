#pragma once
// The memory the physics SDK takes: C heap blocks with an 8-byte header (guard
// word and size) just behind the address handed out, and counters of bytes,
// peak, allocations, live blocks and reallocations. It knows its live blocks, so a pointer it does not hold is
// reported and left alone. The statistics go to the log when it is destroyed.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "platform/physics/Sdk.h"

class PhysicsUserAllocator final : public platform::physics::UserAllocator {
public:
    static constexpr std::uint32_t GuardWord = 0xdeadbabe;

    PhysicsUserAllocator() = default;
    ~PhysicsUserAllocator() override;
    PhysicsUserAllocator(const PhysicsUserAllocator&) = delete;
    PhysicsUserAllocator& operator=(const PhysicsUserAllocator&) = delete;

    void* malloc(std::size_t size) override;
    void* realloc(void* memory, std::size_t size) override;
    void free(void* memory) override;

    struct Counters {
        std::int32_t bytes = 0;
        std::int32_t peak = 0;
        std::int32_t allocations = 0;
        std::int32_t liveBlocks = 0;
        std::int32_t reallocations = 0;
    };
    Counters counters() const;

private:
    void addBytesLocked(std::int64_t delta);

    mutable std::mutex mutex_;
    Counters counters_;
    std::unordered_set<void*> live_;  // the headers of the blocks handed out
};
