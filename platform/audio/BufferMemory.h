#pragma once
// The bytes of a secondary buffer, shared by the buffer and its duplicates, and
// the two-region lock arithmetic over them that every backend uses.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/Audio.h"

namespace platform::audio {

using BufferMemory = std::shared_ptr<std::vector<std::uint8_t>>;

// Splits a lock of `bytes` from `offset` into the part up to the end and the part
// wrapped to the start. InvalidParam when the offset lies outside the buffer or
// the lock is longer than the buffer.
Result lockRegions(std::vector<std::uint8_t>& memory, std::uint32_t offset, std::uint32_t bytes, LockedRegions& out);

// The value of silence in a format: 128 for 8-bit samples, 0 otherwise.
std::uint8_t silenceByte(const WaveFormat& format);

}  // namespace platform::audio
