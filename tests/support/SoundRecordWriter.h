#pragma once
// The saved record of a sound object, written field by field from the stored
// layout (independent of the engine's reader): the 64-byte 3D parameter block,
// flags, volume, the name with its 8-bit length, the blender and the 24 handler
// names; and the damaged forms a reader must refuse.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/packwriter/PackWriter.h"

namespace testsupport {

// The blender is the envelope this record derives from.
struct SoundRecordFields : packwriter::EnvelopeSpec {
    // The 3D parameter block.
    uint32_t size = 64;
    std::array<float, 3> position{};
    std::array<float, 3> velocity{};
    uint32_t insideConeAngle = 360;
    uint32_t outsideConeAngle = 360;
    std::array<float, 3> coneOrientation{0.0f, 0.0f, 1.0f};
    int32_t coneOutsideVolume = 0;
    float minDistance = 1.0e9f;
    float maxDistance = 1.0e9f;
    uint32_t mode = 0;

    int32_t flags = 0;
    float volume = 100.0f;
    std::string name = "sound";
    // The stored length of the name when not negative, whatever the name's own.
    int nameLength = -1;

    std::array<std::string, 24> handlers{};
};

std::vector<uint8_t> writeSoundRecord(const SoundRecordFields& fields);

// The ways a record is damaged.
enum class SoundRecordDamage {
    BlockSize,          // the 3D block says 60 bytes
    LongName,           // a stored name length of 128
    NaNPosition,        // a position that is not a number
    InfiniteDistance,   // an infinite minimum distance
    VolumeAbove,        // 100.5 percent
    VolumeBelow,        // -1 percent
    NaNVolume,
    NaNBlender,         // a blender start that is not a number
};

SoundRecordFields damaged(SoundRecordFields fields, SoundRecordDamage damage);

} // namespace testsupport
