#pragma once
// The fixed-function pipeline as GLSL: the draw-time state that shapes the code
// is folded into a key, and one program is generated per distinct key.

#include <array>
#include <compare>
#include <cstdint>
#include <string>

#include "platform/gfx/Types.h"

namespace platform::gfx::gl {

// Vertex attribute locations the generated programs read.
namespace attrib {
constexpr unsigned Position = 0;
constexpr unsigned Normal = 1;
constexpr unsigned Diffuse = 2;
constexpr unsigned Specular = 3;
constexpr unsigned TexCoord0 = 4;  // TexCoord0 + n for set n, up to 8 sets
constexpr unsigned Count = TexCoord0 + 8;
}  // namespace attrib

struct StageKey {
    TextureOp colorOp = TextureOp::DISABLE;
    TextureOp alphaOp = TextureOp::DISABLE;
    std::array<std::uint8_t, 3> colorArgs{};  // arg0, arg1, arg2
    std::array<std::uint8_t, 3> alphaArgs{};
    bool resultTemp = false;
    bool hasTexture = false;
    std::uint8_t texCoordSet = 0;
    std::uint8_t texCoordGen = 0;      // TEXCOORDINDEX high bits >> 16
    std::uint8_t transformCount = 0;   // TEXTURETRANSFORMFLAGS count, 0 when off
    bool projected = false;

    auto operator<=>(const StageKey&) const = default;
};

struct FixedFunctionKey {
    bool pretransformed = false;  // positions already in screen space
    bool hasNormal = false;
    bool hasDiffuse = false;
    bool hasSpecular = false;
    std::array<std::uint8_t, 8> texCoordSizes{};  // components per set, 0 when absent

    bool lighting = false;
    std::uint8_t lightCount = 0;
    std::array<LightType, kMaxLights> lightTypes{};
    bool normalizeNormals = false;
    bool localViewer = false;
    bool specular = false;  // SPECULARENABLE
    MaterialColorSource diffuseSource = MaterialColorSource::MATERIAL;
    MaterialColorSource ambientSource = MaterialColorSource::MATERIAL;
    MaterialColorSource specularSource = MaterialColorSource::MATERIAL;
    MaterialColorSource emissiveSource = MaterialColorSource::MATERIAL;

    FogMode fogMode = FogMode::NONE;  // NONE when fog is off
    bool pixelFog = false;            // table fog rather than vertex fog
    bool fogFactorInput = false;      // vFogDepth holds a vertex shader's fog factor
    bool coordsBySet = false;         // a stage samples the coordinate set it names (after a vertex shader)
    CmpFunc alphaFunc = CmpFunc::ALWAYS;  // ALWAYS when alpha test is off

    std::uint8_t stageCount = 0;  // stages up to the first disabled one
    std::array<StageKey, kMaxTextureStages> stages{};

    auto operator<=>(const FixedFunctionKey&) const = default;
};

// The generated sources of a key.
std::string fixedFunctionVertexShader(const FixedFunctionKey& key);
// With `alphaTarget` the fragment is drawn into an alpha-only target (see
// alphaOnlyTarget): its alpha goes to red, where that target stores it.
std::string fixedFunctionFragmentShader(const FixedFunctionKey& key, bool alphaTarget = false);

// Pieces the shader programs append after their pixel code as well: the fog
// factor of a mode over a distance (uFogParams: start, end, density), the blend
// of fragColor toward uFogColor by a factor, the alpha test of fragColor
// against uAlphaRef in eight bits (nothing for ALWAYS), and the move of the
// alpha into red for an alpha-only target (nothing otherwise).
std::string fogFactorCode(FogMode mode, const std::string& distance);
std::string fogBlendCode(const std::string& factor);
std::string alphaTestCode(CmpFunc func);
std::string alphaTargetCode(bool alphaTarget);

}  // namespace platform::gfx::gl
