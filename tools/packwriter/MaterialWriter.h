#pragma once
// Stored materials and texture references, written from plain values for
// fixtures (model data reuses them): a reference record is kind, two address
// modes, a flag byte, a 32-bit name length with the terminator and the name;
// a slot is a used byte and, when used, the record; a material is its
// 116-byte header and four slots.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/packwriter/PackWriter.h"

namespace packwriter {

struct TextureRecord {
    int32_t kind = 0;
    int32_t addressU = 1;
    int32_t addressV = 1;
    uint8_t flag = 0;
    std::string name;
    // A length to store instead of the name's size plus one.
    std::optional<uint32_t> lengthOverride;
    // Leaves the terminating zero out.
    bool unterminated = false;
};

// A well-formed record.
TextureRecord textureNamed(std::string name, int32_t kind = 0, int32_t addressU = 1, int32_t addressV = 1,
                           uint8_t flag = 0);

Bytes textureRecord(const TextureRecord& record);
// The used byte and the record; an absent record writes the byte 0.
Bytes textureSlot(const std::optional<TextureRecord>& record);

struct MaterialRecord {
    int32_t type = 3;
    int32_t environment = 0;
    uint32_t flags = 0;
    std::array<float, 3> environmentColor{0.5f, 0.5f, 0.5f};
    std::array<float, 3> specularColor{0.5f, 0.5f, 0.5f};
    float gloss = 1.0f;
    int32_t priority = 0;
    uint8_t overlay = 0;
    float opacity = 1.0f;
    uint8_t forcedBlend = 0;
    int32_t sides = 1;
    int32_t alphaTest = 0;
    int32_t blendType = 0;
    int32_t field68 = 0;
    int32_t boneInfluences = 0;
    float falloff1 = 0.0f;
    float falloff2 = 0.0f;
    std::array<uint8_t, 12> field84{};
    int32_t field96 = 1;
    std::array<float, 4> relief{};  // angle 1, angle 2, strength 1, strength 2
    // Diffuse, lightmap, environment, terrain.
    std::array<std::optional<TextureRecord>, 4> textures;
};

Bytes materialHeader(const MaterialRecord& material);
Bytes materialRecord(const MaterialRecord& material);

} // namespace packwriter
