#pragma once
// A CPU interpreter of shader model 2 code (vs_2_0, ps_2_0, ps_2_a tokens): the
// reference the GPU translation is compared against. It reads the same token
// stream the device takes, checked as it is decoded, and runs it with Direct3D
// 9's register model:
// - vertex code: one vertex, inputs by declared usage and index, outputs oPos,
//   oFog, oPts, oD0-1, oT0-7;
// - pixel code: a 2x2 quad run in lock step (lanes 0 1 / 2 3, lane 0 top left),
//   so dsx (right minus left) and dsy (bottom minus top) and the gradients of
//   texld see their neighbours; a lane a texkill discards keeps running for its
//   neighbours' gradients and reports `killed`.
// Arithmetic follows Direct3D: rcp and rsq of 0 give +infinity (rsq and log take
// |x|), log of 0 gives -infinity, pow takes |base|, def constants win over set
// ones, constants read past their file through a0/aL read 0. Colour outputs
// are the raw values; the target format's 0..1 clamp is the caller's.
// texkill discards when any component named by its write mask is below 0.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace testsupport {

using ShaderVec4 = std::array<float, 4>;

// What a texld asks of a sampler.
struct TextureFetch {
    enum class Kind { Plain, Projected, Biased, Gradients, Lod };
    int stage = 0;
    // Declared texture type of the sampler: 2 2D, 3 cube, 4 volume (0 when undeclared).
    int textureType = 0;
    Kind kind = Kind::Plain;
    // The coordinates, already divided by w for texldp.
    ShaderVec4 coord{};
    // Bias (texldb: coord.w) or explicit level (texldl).
    float lod = 0.0f;
    // Screen-space derivatives of the coordinates: from the quad, or texldd's operands.
    ShaderVec4 ddx{}, ddy{};
};
using ShaderSampler = std::function<ShaderVec4(const TextureFetch&)>;

// Vertex shader usages of dcl.
enum class VertexUsage : std::uint8_t {
    Position = 0,
    BlendWeight = 1,
    BlendIndices = 2,
    Normal = 3,
    PointSize = 4,
    TexCoord = 5,
    Tangent = 6,
    Binormal = 7,
    TessFactor = 8,
    PositionT = 9,
    Color = 10,
    Fog = 11,
    Depth = 12,
    Sample = 13,
};

struct VertexInput {
    VertexUsage usage = VertexUsage::Position;
    int index = 0;
    ShaderVec4 value{};
};

struct VertexOutput {
    ShaderVec4 position{};
    float fog = 0.0f;
    float pointSize = 0.0f;
    std::array<ShaderVec4, 2> color{};
    std::array<ShaderVec4, 8> texCoord{};
    // Which outputs the code wrote, as a write mask per register.
    std::uint32_t positionMask = 0, fogMask = 0, pointSizeMask = 0;
    std::array<std::uint32_t, 2> colorMask{};
    std::array<std::uint32_t, 8> texCoordMask{};
};

// One pixel's interpolated inputs: t0-t7 and the colours v0-v1.
struct PixelInput {
    std::array<ShaderVec4, 8> texCoord{};
    std::array<ShaderVec4, 2> color{};
};

struct PixelOutput {
    std::array<ShaderVec4, 4> color{}; // oC0-oC3
    std::array<std::uint32_t, 4> colorMask{};
    float depth = 0.0f;
    bool depthWritten = false;
    bool killed = false;
};

class ShaderInterpreter {
public:
    // The decoded program; none with a reason when the code is malformed (cut
    // short, unknown opcode, a register past its file, a comment past the end,
    // no end token, version not 2.x, unbalanced flow).
    static std::optional<ShaderInterpreter> load(std::span<const std::uint32_t> code, std::string* reason = nullptr);

    bool isVertexShader() const { return vertex_; }
    // Major << 8 | minor.
    std::uint32_t version() const { return version_; }

    // Constant registers as the device holds them before the code's def values.
    void setFloat(int reg, const ShaderVec4& value);
    void setInt(int reg, const std::array<int, 4>& value);
    void setBool(int reg, bool value);

    // Inputs not given read (0, 0, 0, 1).
    VertexOutput runVertex(std::span<const VertexInput> inputs) const;
    // A 2x2 quad; samplers not given read (0, 0, 0, 0).
    std::array<PixelOutput, 4> runPixelQuad(const std::array<PixelInput, 4>& inputs,
                                            const ShaderSampler& sampler = {}) const;

    ~ShaderInterpreter();
    ShaderInterpreter(ShaderInterpreter&&) noexcept;
    ShaderInterpreter& operator=(ShaderInterpreter&&) noexcept;

    // The decoded code; known to the interpreter's own sources only.
    struct Program;

private:
    ShaderInterpreter();
    std::unique_ptr<Program> program_;
    bool vertex_ = false;
    std::uint32_t version_ = 0;
    std::array<ShaderVec4, 256> floats_{};
    std::array<std::array<int, 4>, 16> ints_{};
    std::array<bool, 16> bools_{};
};

} // namespace testsupport
