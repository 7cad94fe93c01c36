#pragma once
// The saved record of a scene light: flags, name (16-bit length), scale, world
// and projection matrices, diffuse and specular scale, inverse range, the
// bounds with their type id (4 for none) and the light-set name (one length
// byte). Every field is written as given, so tests build damaged records (an
// over-long name, an unknown bounds type, a NaN, a cut record) as easily as
// good ones.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/PoseWriter.h"

namespace packwriter {

// A light's bounds: type 0 box (frame, half extents, sphere frame, radius), 1
// sphere (frame, radius), 4 none; any other type writes its id only.
struct LightBoundsSpec {
    uint32_t type = 4;
    Floats12 frame = identityMatrix();
    std::array<float, 3> extents{1.0f, 1.0f, 1.0f};
    Floats12 sphereFrame = identityMatrix();
    float radius = 1.0f;
};

struct LightSaveSpec {
    uint32_t flags = 0x6;
    std::string name = "lamp";
    std::array<float, 3> scale{1.0f, 1.0f, 1.0f};
    Floats12 world = identityMatrix();
    Floats12 projection = identityMatrix();
    float diffuseScale = 1.0f;
    float specularScale = 1.0f;
    float inverseRange = 1.0f;
    LightBoundsSpec bounds;
    std::string lightSet;
    // Only the first this many bytes are kept.
    std::optional<std::size_t> cut;
};

Bytes lightSaveRecord(const LightSaveSpec& spec);

// Damaged forms of a good record: a name of `length` characters, a bounds
// type id, a NaN in the world matrix, or the record cut after `bytes` bytes.
LightSaveSpec lightSaveWithNameLength(LightSaveSpec spec, std::size_t length);
LightSaveSpec lightSaveWithBoundsType(LightSaveSpec spec, uint32_t type);
LightSaveSpec lightSaveWithNan(LightSaveSpec spec);
LightSaveSpec lightSaveCut(LightSaveSpec spec, std::size_t bytes);

} // namespace packwriter
