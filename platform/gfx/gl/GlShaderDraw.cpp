// Shader code on the device: creation through the translator, the program of a
// draw (a translated half or the fixed function on each side, with the state
// appended after them), inputs bound by usage, constants and textures.
#include <algorithm>

#include <SDL.h>

#include "platform/gfx/gl/GlDevice.h"

namespace platform::gfx::gl {

namespace {

// Other halves a translated stage is linked with before it is accepted.
constexpr const char* kPlainVertexStage = R"(#version 330 core
out vec4 vDiffuse;
out vec4 vSpecular;
out vec4 vStageCoord[8];
out float vFogDepth;
void main()
{
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
    vDiffuse = vec4(0.0);
    vSpecular = vec4(0.0);
    for (int i = 0; i < 8; ++i) vStageCoord[i] = vec4(0.0);
    vFogDepth = 0.0;
}
)";

// Declares no inputs, so it can be linked after a vertex stage whatever outputs that stage writes.
constexpr const char* kPlainFragmentStage = R"(#version 330 core
out vec4 fragColor;
void main()
{
    fragColor = vec4(1.0);
}
)";

// NONE would come out as Linear, so callers rule it out before asking.
FogInput tableFogInput(FogMode mode)
{
    switch (mode) {
    case FogMode::EXP: return FogInput::Exp;
    case FogMode::EXP2: return FogInput::Exp2;
    default: return FogInput::Linear;
    }
}

// None would come out as the 2D target, which is why bindShaderTextures skips unused samplers
// before calling this.
GLenum samplerTarget(bytecode::SamplerType type)
{
    switch (type) {
    case bytecode::SamplerType::Cube: return GL_TEXTURE_CUBE_MAP;
    case bytecode::SamplerType::Volume: return GL_TEXTURE_3D;
    default: return GL_TEXTURE_2D;
    }
}

}  // namespace

// The program is only a test and is deleted when `check` goes out of scope. A pixel stage is tried
// without fog and with an alpha test that passes everything, so the result depends on the
// translated code and not on the state of the device.
std::string stageBuildError(const ShaderTranslation& shader)
{
    GlProgram check;
    std::string error;
    const bool built = shader.vertex
                           ? check.build(vertexStageSource(shader, false), kPlainFragmentStage, error)
                           : check.build(kPlainVertexStage, pixelStageSource(shader, FogInput::None, CmpFunc::ALWAYS),
                                         error);
    return built ? std::string() : error;
}

// Looks the code up among the shaders already accepted, and otherwise translates it, checks its
// kind and builds it once against a plain other half. Only code that passes all three is
// remembered; refused code is translated again if it is offered again. A refusal leaves its reason
// both in shaderError_ and in SDL's error.
Result GlDevice::createShader(std::span<const std::uint32_t> code, bool vertex,
                              std::shared_ptr<const ShaderTranslation>& translation, std::uint32_t& codeId)
{
    shaderError_.clear();
    const auto refuse = [this](std::string reason) {
        shaderError_ = std::move(reason);
        SDL_SetError("%s", shaderError_.c_str());
        return Result::InvalidCall;
    };
    const auto wrongKind = [vertex] {
        return vertex ? "pixel shader code given for a vertex shader" : "vertex shader code given for a pixel shader";
    };
    // The complete token sequence is the key, so two shaders with equal code share one translation
    // and one id, and with them the cached programs.
    std::vector<std::uint32_t> tokens(code.begin(), code.end());
    if (const auto found = codeIds_.find(tokens); found != codeIds_.end()) {
        codeId = found->second;
        // Ids are positions plus one: the first translation has id 1 and sits at index 0. Entries
        // must therefore never be removed or reordered.
        translation = translations_[codeId - 1];
        return translation->vertex == vertex ? Result::Ok : refuse(wrongKind());
    }
    std::string error;
    auto translated = translateShader(code, error);
    if (!translated)
        return refuse(error);
    if (translated->vertex != vertex)
        return refuse(wrongKind());
    // Building here reports bad code when the shader is created instead of at its first draw.
    if (std::string failure = stageBuildError(*translated); !failure.empty())
        return refuse(std::move(failure));
    translation = std::make_shared<const ShaderTranslation>(std::move(*translated));
    translations_.push_back(translation);
    // Taken after the push, so that the size is already the new entry's id.
    codeId = static_cast<std::uint32_t>(translations_.size());
    codeIds_.emplace(std::move(tokens), codeId);
    return Result::Ok;
}

// Splits the packed coordinate state of one stage into key fields, each held to its largest
// accepted value so that odd input cannot produce further keys. For example, an index of
// 0x00020001 gives set 1 and generation mode 2, and a set number of 9 becomes 7.
void GlDevice::fillStageCoordinates(unsigned stage, bool pretransformed, StageKey& s) const
{
    const std::uint32_t index = tss(stage, StageState::TEXCOORDINDEX);
    s.texCoordSet = static_cast<std::uint8_t>(std::min(index & 0xFFFFu, 7u));
    s.texCoordGen = static_cast<std::uint8_t>(std::min(index >> 16, 4u));
    // Pretransformed vertices take no texture transform, so the flags count as zero and neither a
    // count nor projection reaches the key.
    const std::uint32_t flags = pretransformed ? 0 : tss(stage, StageState::TEXTURETRANSFORMFLAGS);
    s.transformCount = static_cast<std::uint8_t>(std::min(flags & 0xFFu, 4u));
    s.projected = (flags & ttff::PROJECTED) != 0;
}

// Describes the program a draw needs, with each side given by a shader's code id or by
// fixed-function state. State that cannot affect the chosen halves is left at its default or set
// to a neutral value; otherwise changing it would ask for another program that does the same work.
GlDevice::ProgramKey GlDevice::shaderProgramKey() const
{
    ProgramKey key;
    // The fixed-function state matters to a fixed half only.
    const FixedFunctionKey state = vertexShader_ && pixelShader_ ? FixedFunctionKey{} : fixedFunctionKey();
    const bool fog = rs(RenderState::FOGENABLE) != 0;
    const auto table = static_cast<FogMode>(rs(RenderState::FOGTABLEMODE));
    const bool tableFog = fog && table != FogMode::NONE;
    if (vertexShader_) {
        key.vertexCode = vertexShader_->codeId();
        key.vertexFogFromDepth = tableFog;
    } else {
        // The fixed vertex half writes the coordinates of every stage, whatever the stage's operation.
        key.fixed = state;
        // The pixel side is a shader here and its alpha test is keyed separately below, so the
        // fixed part gets a neutral function.
        key.fixed.alphaFunc = CmpFunc::ALWAYS;
        key.fixed.stageCount = kMaxTextureStages;
        for (unsigned i = 0; i < kMaxTextureStages; ++i) {
            StageKey& s = key.fixed.stages[i];
            s = {};
            fillStageCoordinates(i, state.pretransformed, s);
        }
    }
    if (pixelShader_) {
        key.pixelCode = pixelShader_->codeId();
        if (rs(RenderState::ALPHATESTENABLE) != 0)
            key.alphaFunc = static_cast<CmpFunc>(rs(RenderState::ALPHAFUNC));
        // Table fog comes first. Without it, a vertex shader selects its own fog factor, and a
        // fixed vertex half selects by its fog mode, with pretransformed vertices using the
        // specular alpha.
        if (tableFog)
            key.fog = tableFogInput(table);
        else if (fog && vertexShader_)
            key.fog = FogInput::Factor;
        else if (state.fogMode != FogMode::NONE)
            key.fog = state.pretransformed ? FogInput::SpecularAlpha : tableFogInput(state.fogMode);
    } else {
        // The fixed pixel half after a vertex shader: its stages sample the sets they name.
        FixedFunctionKey& f = key.fixed;
        f.stageCount = state.stageCount;
        f.stages = state.stages;
        for (StageKey& s : f.stages) {
            // Generation, transform and projection belong to the vertex side, which the shader has
            // taken over, so they must not tell keys apart.
            s.texCoordGen = 0;
            s.transformCount = 0;
            s.projected = false;
        }
        f.specular = state.specular;
        f.alphaFunc = state.alphaFunc;
        f.coordsBySet = true;
        if (tableFog) {
            f.fogMode = table;
            f.pixelFog = true;
        } else if (fog) {
            f.fogMode = FogMode::LINEAR;
            f.fogFactorInput = true;
        }
    }
    key.alphaTarget = alphaOnlyTarget(activeTarget()->desc().format);
    return key;
}

// Sends only what changed since the last upload. The buffer holds `blockFloats` four-float
// registers of 16 bytes, then the integers, then the booleans. With registers 4 and 5 dirty, the
// range is 4 to 6: 32 bytes go to offset 64, read from float 16 of the array.
void GlDevice::uploadConstants(ShaderConstants& constants, GLuint buffer, unsigned blockFloats)
{
    // Registers past the end of the block have no room in the buffer, so the range is cut there
    // and may turn out empty.
    const std::uint32_t end = std::min(constants.dirtyEnd, blockFloats);
    const bool floats = constants.dirtyBegin < end;
    if (!floats && !constants.intsDirty && !constants.boolsDirty)
        return;
    glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    if (floats)
        glBufferSubData(GL_UNIFORM_BUFFER, static_cast<GLintptr>(constants.dirtyBegin) * 16,
                        static_cast<GLsizeiptr>(end - constants.dirtyBegin) * 16,
                        constants.floats.data() + static_cast<std::size_t>(constants.dirtyBegin) * 4);
    const auto intsAt = static_cast<GLintptr>(blockFloats) * 16;
    if (constants.intsDirty)
        glBufferSubData(GL_UNIFORM_BUFFER, intsAt, sizeof constants.ints, constants.ints.data());
    if (constants.boolsDirty) {
        // One bool a 16-byte slot.
        std::array<std::int32_t, kMaxBoolConstants * 4> spread{};
        for (unsigned i = 0; i < kMaxBoolConstants; ++i)
            spread[i * 4] = constants.bools[i];
        glBufferSubData(GL_UNIFORM_BUFFER, intsAt + static_cast<GLintptr>(sizeof constants.ints), sizeof spread,
                        spread.data());
    }
    // An empty range and cleared flags let the next draw with unchanged constants return before it
    // touches the buffer.
    constants.dirtyBegin = constants.dirtyEnd = 0;
    constants.intsDirty = constants.boolsDirty = false;
}

// Matches each shader input to the first declaration element with the same usage and usage index.
// A vertex declaration has to be set before this is called.
void GlDevice::bindShaderInputs(const ShaderTranslation& shader, GLuint stream0Buffer, std::uint32_t stream0Stride)
{
    // GL reads the constant attribute value only while the array at that location is disabled, so
    // arrays left on by an earlier draw have to go first.
    for (unsigned location = 0; location < kMaxVertexInputs; ++location)
        glDisableVertexAttribArray(location);
    const auto elements = declaration_->elements();
    for (const ShaderInput& input : shader.inputs) {
        // An input the declaration does not feed reads (0, 0, 0, 1).
        glVertexAttrib4f(input.reg, 0.0f, 0.0f, 0.0f, 1.0f);
        const auto element = std::find_if(elements.begin(), elements.end(), [&input](const VertexElement& e) {
            return e.usage == input.usage && e.usageIndex == input.usageIndex;
        });
        if (element != elements.end())
            bindElement(*element, input.reg, stream0Buffer, stream0Stride);
    }
}

void GlDevice::bindShaderTextures(const ShaderTranslation& shader)
{
    for (unsigned unit = 0; unit < kMaxSamplers; ++unit) {
        if (shader.samplers[unit] == bytecode::SamplerType::None)
            continue;
        const GLenum target = samplerTarget(shader.samplers[unit]);
        const GlTextureBase* store = textureStore(textures_[unit]);
        glActiveTexture(GL_TEXTURE0 + unit);
        // A missing texture, or one of another kind than the sampler expects, binds 0, so that a
        // texture left on this target by an earlier draw is not sampled.
        glBindTexture(target, store && store->target() == target ? store->id() : 0);
    }
}

// Sets up everything for a draw with a shader on at least one side. The program is made current
// first because the uniform calls after it act on the current program; then each side binds its
// constants and inputs, or its fixed-function counterparts.
Result GlDevice::prepareShaderDraw(GLuint stream0Buffer, std::uint32_t stream0Stride)
{
    const ProgramKey key = shaderProgramKey();
    CachedProgram* p = program(key);
    if (!p)
        return Result::DriverInternalError;
    glUseProgram(p->program.id());
    setCommonUniforms(*p);
    // With shaders on both sides the fixed part of the key describes nothing, so its uniforms are
    // skipped.
    if (!vertexShader_ || !pixelShader_)
        setUniforms(*p, key.fixed);
    if (pixelShader_) {
        // Direct3D's y runs down the screen: up the back buffer's rows, down a render target's.
        glUniform1f(p->uniform("uDsySign"), activeTarget()->kind() == GlSurface::Kind::BackBuffer ? -1.0f : 1.0f);
        uploadConstants(pixelConstants_, pixelConstantBuffer_, kPixelBlockFloats);
        bindShaderTextures(pixelShader_->translation());
    } else {
        bindStageTextures();
    }
    if (vertexShader_) {
        uploadConstants(vertexConstants_, vertexConstantBuffer_, kVertexBlockFloats);
        bindShaderInputs(vertexShader_->translation(), stream0Buffer, stream0Stride);
        // GL takes the point size from the vertex shader only while this is enabled; this method
        // does not turn it off again.
        if (vertexShader_->translation().writesPointSize)
            glEnable(GL_PROGRAM_POINT_SIZE);
    } else {
        bindVertexStreams(stream0Buffer, stream0Stride);
    }
    return Result::Ok;
}

}  // namespace platform::gfx::gl
