#pragma once
// Stored light descriptions, written from plain values for fixtures of scene
// and model data: magic, kind, colour, flags, 60 reserved bytes, names with a
// length byte, the local matrix, four light-set names, material and mode, then
// the kind's texture slots and geometry.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/packwriter/MaterialWriter.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/PoseWriter.h"

namespace packwriter {

constexpr uint32_t LightMagic = 0xAD90DA77u;

using Matrix12 = Floats12;

struct LightRecord {
    uint32_t magic = LightMagic;
    uint32_t kind = 0;  // 0 point, 1 direct
    std::array<float, 3> colour{1.0f, 1.0f, 1.0f};
    uint32_t flags = 0;
    std::string name;
    std::string bone;
    Matrix12 local = identityMatrix();
    std::array<std::string, 4> lightSets;
    uint32_t material = 2;
    uint32_t mode = 0;
    // The point light writes the first; the direct light both.
    std::array<std::optional<TextureRecord>, 2> textures;
    float radius = 1.0f;
    float distance = 1.0f;  // direct only
    Matrix12 world = identityMatrix();
};

// A length byte and the bytes (the length is the size's low byte).
void string8(ByteWriter& out, std::string_view text);
void matrix(ByteWriter& out, const Matrix12& m);
Bytes lightRecord(const LightRecord& light);

} // namespace packwriter
