#pragma once
// The device state the draw paths ask for: every state has a requested value
// and the value last sent to the device; a commit before each draw call sends
// only what differs.

#include <array>
#include <cstdint>
#include <string>

#include "core/Matrix43.h"
#include "platform/gfx/Device.h"

namespace gfx = platform::gfx;

// The device's 4x4 form of a placement: its rows, last column (0, 0, 0, 1).
inline gfx::Matrix toDeviceMatrix(const Matrix43& matrix)
{
    gfx::Matrix out;
    for (int row = 0; row < 4; ++row) {
        const Vector& v = matrix.rows[static_cast<std::size_t>(row)];
        out.at(row, 0) = v.x;
        out.at(row, 1) = v.y;
        out.at(row, 2) = v.z;
        out.at(row, 3) = row == 3 ? 1.0f : 0.0f;
    }
    return out;
}

class RenderStateCache {
public:
    static constexpr int SamplerCount = 16;
    static constexpr int SamplerStateCount = 10;
    static constexpr int StageCount = 8;
    static constexpr int StageStateCount = 12;
    static constexpr int RenderStateCount = 46;
    static constexpr int TransformCount = 11;
    static constexpr int LightCount = 8;
    static constexpr int DeclarationCount = 49;
    // The vertex-declaration index that stands for none.
    static constexpr int NoDeclaration = 50;
    // The sent value that matches no request: the next commit sends the state.
    static constexpr uint32_t Unknown = 0xFFFFFFFFu;

    // The cached render states in the cache's own order.
    enum RenderStateIndex : int {
        LocalViewer, ZEnable, FillMode, ShadeMode, ZWriteEnable, AlphaTestEnable, SrcBlend, DestBlend, CullMode,
        ZFunc, AlphaRef, AlphaFunc, AlphaBlendEnable, Clipping, Lighting, Ambient, SpecularEnable, FogEnable,
        FogColor, FogTableMode, FogStart, FogEnd, FogDensity, RangeFogEnable, FogVertexMode, ColorVertex,
        ClipPlaneEnable, PointSpriteEnable, PointScaleEnable, ColorWriteEnable, BlendOp, SlopeScaleDepthBias,
        BlendFactor, DepthBias, SeparateAlphaBlendEnable, TextureFactor, AmbientMaterialSource,
        DiffuseMaterialSource, StencilEnable, StencilFunc, StencilRef, StencilMask, StencilWriteMask, StencilFail,
        StencilPass, StencilZFail,
    };
    // Sampler states 0..9 and stage states 0..11 in the cache's order.
    enum SamplerIndex : int {
        AddressU, AddressV, AddressW, BorderColor, MagFilter, MinFilter, MipFilter, MipMapLodBias, MaxMipLevel,
        MaxAnisotropy,
    };
    enum StageIndex : int {
        ColorOp, ColorArg1, ColorArg2, AlphaOp, AlphaArg1, AlphaArg2, TexCoordIndex, TextureTransformFlags,
        ColorArg0, AlphaArg0, ResultArg, Constant,
    };
    // Transforms: VIEW, PROJECTION, TEXTURE0..7, WORLD.
    enum TransformIndex : int { View = 0, Projection = 1, Texture0 = 2, World = 10 };

    static gfx::RenderState renderStateOf(int index);
    static gfx::SamplerState samplerStateOf(int index);
    static gfx::StageState stageStateOf(int index);
    static gfx::TransformType transformOf(int index);
    // The name of a vertex format, as the declaration failure names it.
    static std::string declarationName(int index);

    // The start state; `fixedPipeline` when the details are at minimum.
    void initialize(bool fixedPipeline);
    // Forgets what the device holds, so the next commit sends every request.
    void invalidate();
    // Invalidates, sends the states the cache does not hold and requests the defaults.
    void resetDevice(gfx::Device* device, bool antiAliasing);
    // Sends every difference; nothing without a device.
    void commit(gfx::Device* device);

    void setRenderState(int index, uint32_t value) { renderStates.requested[static_cast<std::size_t>(index)] = value; }
    void setSamplerState(int sampler, int state, uint32_t value);
    void setStageState(int stage, int state, uint32_t value);
    void setTransform(int index, const gfx::Matrix& matrix);

    template <int Units, int States>
    struct StateBlock {
        bool fixedPipeline = false;
        std::array<uint8_t, Units> dirty{};
        std::array<std::array<uint32_t, States>, Units> requested{};
        std::array<std::array<uint32_t, States>, Units> sent{};
    };
    template <typename T, int N>
    struct Pair {
        std::array<T, N> requested{};
        std::array<T, N> sent{};
    };

    StateBlock<SamplerCount, SamplerStateCount> samplers;
    StateBlock<StageCount, StageStateCount> stages;
    Pair<uint32_t, RenderStateCount> renderStates;
    std::array<uint8_t, TransformCount> transformDirty{};
    Pair<gfx::Matrix, TransformCount> transforms;
    int requestedDeclaration = NoDeclaration;
    int sentDeclaration = NoDeclaration;
    // The device's declaration of each vertex format, owned by the declaration table.
    std::array<gfx::VertexDeclaration*, DeclarationCount> declarations{};
    gfx::VertexBuffer* requestedStream = nullptr;
    gfx::VertexBuffer* sentStream = nullptr;
    uint32_t requestedStride = 0;
    uint32_t sentStride = 0;
    gfx::IndexBuffer* requestedIndices = nullptr;
    gfx::IndexBuffer* sentIndices = nullptr;
    Pair<gfx::Light, LightCount> lights;
    Pair<uint8_t, LightCount> lightEnables;
    gfx::Material requestedMaterial;
    gfx::Material sentMaterial;
    gfx::VertexShader* requestedVertexShader = nullptr;
    gfx::VertexShader* sentVertexShader = nullptr;
    gfx::PixelShader* requestedPixelShader = nullptr;
    gfx::PixelShader* sentPixelShader = nullptr;

private:
    void clearBindings();
};
