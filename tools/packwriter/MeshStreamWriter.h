#pragma once
// Stored vertex streams: the 12-byte header (magic, format index, vertex count)
// and the packed vertex records, laid out from plain attribute values.

#include <array>
#include <cstdint>
#include <vector>

#include "tools/packwriter/PackWriter.h"

namespace packwriter {

constexpr uint32_t MeshStreamMagic = 0x89EFA012u;

// Every attribute a vertex can carry; a format writes the ones it has.
struct StreamVertex {
    std::array<float, 3> position{};
    std::array<float, 3> normal{};
    uint32_t colour = 0;
    std::array<float, 2> baseUv{};
    std::array<float, 2> lightmapUv{};
    std::array<float, 2> base2Uv{};
    std::array<float, 3> binormal{};
    std::array<uint8_t, 4> blendIndices{};
    std::array<float, 4> blendWeights{};
};

// The attributes a format carries, from the parts its index adds up.
struct StreamFormatParts {
    bool normal = false, colour = false, lightmapUv = false, base2Uv = false, binormal = false, blend = false;
};
StreamFormatParts streamFormatParts(uint32_t format);

// One vertex record of the format: the present attributes back to back in the
// order position, normal, colour, base UV, lightmap UV, second base UV,
// binormal, blend indices, blend weights.
Bytes vertexRecord(uint32_t format, const StreamVertex& vertex);

// The stored stream as given: header fields and the record bytes.
Bytes meshStream(uint32_t magic, uint32_t format, uint32_t count, const Bytes& records);
// A well-formed stored stream of these vertices.
Bytes meshStream(uint32_t format, const std::vector<StreamVertex>& vertices);

} // namespace packwriter
