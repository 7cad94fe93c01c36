#pragma once
// The stored material of a model subset: a fixed 116-byte header followed by
// four texture-reference slots (diffuse, lightmap, environment, terrain). Model
// data reads and writes it; Material is set up from it.

#include <array>
#include <cstdint>

#include "render/TextureHandlerRef.h"

class DataStream;

// Material types 0 to 60 as stored; 62 is the failed material.
namespace materialtype {
constexpr int32_t LM = 0, Diffuse = 3, Bump = 6, BumpEnv = 7, Dynamic = 12, Falloff = 16, Ghost = 17, Terrain = 18,
                  TerrainLM = 19, LakeWater = 26, RiverWater = 27, OceanWater = 28, Sprite2D = 58, Video = 59,
                  Unnamed60 = 60, Failed = 62;
// Entries of the type tables: 0 to 62.
constexpr int32_t TableSize = 63;
constexpr bool isWater(int32_t type) { return type >= LakeWater && type <= OceanWater; }
} // namespace materialtype

// The display name of a type, or null for 60, 61, 62 and values outside the table.
const char* materialTypeName(int32_t type);

// Header field values.
namespace materialheader {
constexpr int32_t Exterior = 0, Interior = 1;
constexpr uint32_t FlagTwoLayerTerrain = 0x2;
constexpr int32_t SingleSide = 0, DoubleSideOnePass = 1, DoubleSideTwoPass = 2;
constexpr int32_t NoAlphaTest = 0, AlphaNotZero = 1, AlphaAbove127 = 2;
constexpr int32_t BlendAuto = 0, BlendAdd = 1, BlendSubtract = 2;
// The largest render priority, either way, a stored material may give: set-up
// raises it by up to two steps and the render queue adds its element's key
// offset, which must stay within 32 bits.
constexpr int32_t PriorityLimit = 1 << 30;
} // namespace materialheader

// The stored header, byte for byte.
struct MaterialHeader {
    int32_t type = materialtype::Diffuse;
    int32_t environment = materialheader::Exterior;
    uint32_t flags = 0;
    std::array<float, 3> environmentColor{0.5f, 0.5f, 0.5f};
    std::array<float, 3> specularColor{0.5f, 0.5f, 0.5f};
    float gloss = 1.0f;
    int32_t priority = 0;
    uint8_t overlay = 0;
    std::array<uint8_t, 3> overlayPad{};
    float opacity = 1.0f;
    uint8_t forcedBlend = 0;
    std::array<uint8_t, 3> forcedBlendPad{};
    int32_t sides = materialheader::DoubleSideOnePass;
    int32_t alphaTest = materialheader::NoAlphaTest;
    int32_t blendType = materialheader::BlendAuto;
    int32_t reserved68 = 0;
    int32_t boneInfluences = 0;
    float falloff1 = 0.0f;
    float falloff2 = 0.0f;
    std::array<uint8_t, 12> reserved84{};
    int32_t reserved96 = 1;
    float reliefAngle1 = 0.0f;
    float reliefAngle2 = 0.0f;
    float reliefStrength1 = 0.0f;
    float reliefStrength2 = 0.0f;
};
static_assert(sizeof(MaterialHeader) == 116, "the stored header is 116 bytes");

class MaterialData {
public:
    static constexpr int TextureCount = 4;
    // The stored texture slots.
    enum Slot : int { DiffuseSlot = 0, LightmapSlot = 1, EnvironmentSlot = 2, TerrainSlot = 3 };

    // The header and the four slots; bytes moved or the first negative result.
    // A broken slot, or a priority beyond PriorityLimit (logged), fails the
    // whole read and leaves the header as it was.
    int read(DataStream& stream);
    int write(DataStream& stream) const;
    // The header defaults; the flags, bytes 84 to 95 and the relief values stay.
    void setDefaults();

    MaterialHeader header;
    std::array<TextureHandlerRef, TextureCount> textures;
};
