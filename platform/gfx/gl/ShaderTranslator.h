#pragma once
// Shader-model-2 code as GLSL 3.30 with Direct3D 9's register model: temporaries,
// inputs bound by their declared usage, the constant files (float, int, bool)
// in one uniform block a stage, def/defi/defb constants taking precedence over
// the block, outputs written to the varyings the fixed-function programs share
// (vDiffuse, vSpecular, vStageCoord[8], vFogDepth), so either half can meet a
// fixed-function other half. Direct3D's special values are kept: rcp and rsq of
// 0 give +infinity, log of 0 gives -infinity, rsq and log read |x|. _pp and
// _centroid change nothing here: full precision throughout, targets of one sample.
//
// A translation is the stage's code without its main(); the stage source adds
// the main() with what the device appends: the clip-space position with the
// half-pixel offset, clip plane 0 and the fog input after vertex code; colour
// clamping, fog and the alpha test after pixel code.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/gfx/Types.h"
#include "platform/gfx/gl/ShaderBytecode.h"

namespace platform::gfx::gl {

// The uniform-block binding points of the constant files, and the float
// registers each block holds. A block is std140: the float registers, then 16
// int4 registers, then 16 bools one per 16 bytes.
constexpr unsigned kVertexConstantBinding = 0;
constexpr unsigned kPixelConstantBinding = 1;
constexpr unsigned kVertexBlockFloats = 256;
constexpr unsigned kPixelBlockFloats = 32;
// Vertex input registers, which are the attribute locations of the inputs.
constexpr unsigned kMaxVertexInputs = 16;
constexpr std::size_t constantBlockSize(unsigned floats)
{
    return floats * 16u + 16u * 16u + 16u * 16u;
}

// Where the fog factor applied after the pixel code comes from: none, the
// vertex shader's oFog, the specular alpha of screen-space vertices, or a fog
// mode over the distance in vFogDepth.
enum class FogInput : std::uint8_t { None, Factor, SpecularAlpha, Linear, Exp, Exp2 };

// A vertex input register and the declaration element it reads.
struct ShaderInput {
    std::uint8_t reg = 0;
    DeclUsage usage = DeclUsage::POSITION;
    std::uint8_t usageIndex = 0;
};

struct ShaderTranslation {
    bool vertex = false;
    std::uint32_t version = 0;
    std::string body;                 // declarations, helpers, shaderMain() and the labels' functions
    std::vector<ShaderInput> inputs;  // vertex code
    std::array<bytecode::SamplerType, kMaxSamplers> samplers{};  // pixel code: declared samplers
    bool writesDepth = false;
    bool writesPointSize = false;
};

// The translation of shader code; none with the reason in `error`.
std::optional<ShaderTranslation> translateShader(std::span<const std::uint32_t> code, std::string& error);

// The whole GLSL of a stage. Vertex: vFogDepth takes the depth rule of table
// fog when `fogFromDepth`, else oFog. Pixel: fog and the alpha test after the
// code, then the alpha moved into red when drawn into an alpha-only target.
std::string vertexStageSource(const ShaderTranslation& shader, bool fogFromDepth);
std::string pixelStageSource(const ShaderTranslation& shader, FogInput fog, CmpFunc alphaFunc,
                             bool alphaTarget = false);

}  // namespace platform::gfx::gl
