// The pass state's writers, its translation into render states and the
// alpha-test settings.

#include "render/RenderPassState.h"

#include <bit>
#include <cmath>

#include "core/IniFile.h"
#include "render/RenderStateCache.h"
#include "render/VideoDevice.h"

namespace {

using RSC = RenderStateCache;

constexpr uint32_t On = 1;
constexpr uint32_t Off = 0;

template <typename E>
constexpr uint32_t value(E e)
{
    return static_cast<uint32_t>(e);
}

// The pass state's blend mode indexes the table of these rows directly, so the order of the rows
// is part of the stored data format.
struct BlendRow {
    uint32_t zWrite, blendEnable;
    gfx::Blend source, destination;
};

using B = gfx::Blend;
// Rows of the blend modes; row 6 is never used (that mode changes nothing).
constexpr BlendRow BlendRows[blendmode::Count] = {
    {On, Off, B::ONE, B::ZERO},
    {Off, Off, B::ONE, B::ZERO},
    {Off, On, B::SRCALPHA, B::INVSRCALPHA},
    {On, On, B::SRCALPHA, B::INVSRCALPHA},
    {Off, On, B::ONE, B::INVSRCALPHA},
    {Off, On, B::ZERO, B::INVSRCALPHA},
    {Off, Off, B::ONE, B::ZERO},
    {Off, On, B::SRCALPHA, B::ONE},
    {Off, On, B::ONE, B::ONE},
    {Off, On, B::ZERO, B::ONE},
    {Off, On, B::SRCALPHA, B::INVDESTCOLOR},
    {Off, On, B::INVSRCALPHA, B::SRCALPHA},
    {On, On, B::INVSRCALPHA, B::SRCALPHA},
    {Off, On, B::ONE, B::ZERO},
    {On, On, B::ONE, B::ZERO},
};

using Cmp = gfx::CmpFunc;
// ZFUNC of depth functions 1 to 7.
constexpr Cmp DepthFunctions[] = {Cmp::ALWAYS,   Cmp::LESS,      Cmp::GREATER,     Cmp::EQUAL,
                                  Cmp::NOTEQUAL, Cmp::LESSEQUAL, Cmp::GREATEREQUAL};

// The additive blend modes fog towards black.
bool fogsToBlack(int32_t blendMode)
{
    // These modes add their source to a target that may already hold fogged pixels. Fading the
    // source to black lets it vanish with distance, where the real fog colour would be added a
    // second time and brighten the picture.
    return blendMode == blendmode::Premultiplied || blendMode == blendmode::Additive || blendMode == blendmode::AddOne;
}

void readReference(IniFile& config, const char* key, float& out, float defaultValue)
{
    config.category("render").variable(key, true).getFloat(out, defaultValue);
}

} // namespace

void readAlphaTestConfig(IniFile& config, AlphaTestReferences& out)
{
    // A fresh object supplies the fallbacks, so a missing key takes the member initialisers and
    // not whatever the caller's object held before.
    const AlphaTestReferences defaults;
    readReference(config, "alpha_sharp", out.sharp, defaults.sharp);
    readReference(config, "alpha_smooth", out.smooth, defaults.smooth);
    readReference(config, "alpha_mask", out.mask, defaults.mask);
}

void RenderPassState::setAlphaMode(int32_t mode)
{
    // Setting the mode already held costs nothing and sends nothing. If other code has changed the
    // same render states in the cache, only a reset makes an unchanged mode go out again.
    if (mode != alphaMode_) {
        alphaMode_ = mode;
        alphaApplied_ = false;
    }
}

void RenderPassState::setBlendMode(int32_t mode)
{
    if (mode != blendMode_) {
        blendMode_ = mode;
        blendApplied_ = false;
    }
}

void RenderPassState::setCullMode(int32_t mode)
{
    if (mode != cullMode_) {
        cullMode_ = mode;
        cullApplied_ = false;
    }
}

void RenderPassState::setDepthFunction(int32_t function)
{
    if (function != depthFunction_) {
        depthFunction_ = function;
        depthApplied_ = false;
    }
}

void RenderPassState::setFog(int32_t mode, float value1, float value2)
{
    // A new mode stores both values, zeros included. With the mode unchanged, they are stored only
    // when at least one of them is non-zero.
    if (mode != fogMode_ || value1 != 0.0f || value2 != 0.0f) {
        fogMode_ = mode;
        fogValue1_ = value1;
        fogValue2_ = value2;
        fogApplied_ = false;
    }
}

void RenderPassState::setTexture(int slot, gfx::BaseTexture* texture)
{
    if (slot < 0 || slot >= TextureSlots)
        return;
    const auto s = static_cast<std::size_t>(slot);
    // Marks the slot as used even for a null texture, so that an explicit null is bound too, while
    // slots nobody touched are left alone.
    textureSet_[s] = true;
    if (textures_[s] != texture) {
        // Only the raw pointer is kept and no reference is taken here, so the texture must stay
        // alive until apply has bound it.
        textures_[s] = texture;
        textureApplied_[s] = false;
    }
}

void RenderPassState::apply(RenderStateCache& cache, gfx::Device* device)
{
    // The fog colour depends on the blend mode as well: going from Opaque to Additive turns it to
    // 0 without a call to setFog. The fog states are therefore requested on each apply.
    const uint32_t fogColor = fogsToBlack(blendMode_) ? 0u : packColorRGB(fogColor_[0], fogColor_[1], fogColor_[2]);
    switch (fogMode_) {
    case fogmode::Off:
        cache.setRenderState(RSC::FogEnable, Off);
        break;
    case fogmode::Linear:
        cache.setRenderState(RSC::FogEnable, On);
        cache.setRenderState(RSC::RangeFogEnable, Off);
        cache.setRenderState(RSC::FogVertexMode, value(gfx::FogMode::NONE));
        cache.setRenderState(RSC::FogTableMode, value(gfx::FogMode::LINEAR));
        // The state takes the float's bit pattern, not its rounded value: 1.0f goes out as
        // 0x3F800000.
        cache.setRenderState(RSC::FogStart, std::bit_cast<uint32_t>(fogValue1_));
        cache.setRenderState(RSC::FogEnd, std::bit_cast<uint32_t>(fogValue2_));
        cache.setRenderState(RSC::FogColor, fogColor);
        break;
    case fogmode::Exponential:
    case fogmode::Squared:
        cache.setRenderState(RSC::FogEnable, On);
        cache.setRenderState(RSC::FogVertexMode, value(gfx::FogMode::NONE));
        cache.setRenderState(RSC::FogTableMode,
                             value(fogMode_ == fogmode::Exponential ? gfx::FogMode::EXP : gfx::FogMode::EXP2));
        // Both exponential modes use the first fog value as density; the second is not read.
        cache.setRenderState(RSC::FogDensity, std::bit_cast<uint32_t>(fogValue1_));
        cache.setRenderState(RSC::FogColor, fogColor);
        break;
    default:
        break;
    }
    fogApplied_ = true;

    if (!cullApplied_) {
        static constexpr gfx::Cull Culls[] = {gfx::Cull::NONE, gfx::Cull::CW, gfx::Cull::CCW};
        // A mode outside 0 to 2 requests nothing and keeps the previous culling, yet counts as
        // applied.
        if (cullMode_ >= 0 && cullMode_ < 3)
            cache.setRenderState(RSC::CullMode, value(Culls[cullMode_]));
        cullApplied_ = true;
    }

    if (!alphaApplied_) {
        const AlphaTestReferences& refs = alphaReferences;
        const float reference = alphaMode_ == alphamode::Sharp    ? refs.sharp
                                : alphaMode_ == alphamode::Smooth ? refs.smooth
                                                                  : refs.mask;
        if (alphaMode_ == alphamode::Off) {
            cache.setRenderState(RSC::AlphaTestEnable, Off);
        } else if (alphaMode_ >= alphamode::Sharp && alphaMode_ <= alphamode::Mask) {
            cache.setRenderState(RSC::AlphaTestEnable, On);
            // The fraction is dropped, so 127.6 becomes 127. The step through a signed integer
            // keeps a negative setting defined, as converting a negative float straight to
            // unsigned is not.
            cache.setRenderState(RSC::AlphaRef, static_cast<uint32_t>(static_cast<int32_t>(std::trunc(reference))));
            // Mask tests the other way round. With the default references Sharp keeps alpha 127
            // and above, Smooth 1 and above, and Mask 254 and below, which drops only fully opaque
            // pixels.
            cache.setRenderState(RSC::AlphaFunc,
                                 value(alphaMode_ == alphamode::Mask ? Cmp::LESSEQUAL : Cmp::GREATEREQUAL));
        }
        alphaApplied_ = true;
    }

    if (!blendApplied_) {
        if (blendMode_ >= 0 && blendMode_ < blendmode::Count && blendMode_ != blendmode::Unchanged) {
            const BlendRow& row = BlendRows[blendMode_];
            cache.setRenderState(RSC::ZWriteEnable, row.zWrite);
            cache.setRenderState(RSC::AlphaBlendEnable, row.blendEnable);
            cache.setRenderState(RSC::SrcBlend, value(row.source));
            cache.setRenderState(RSC::DestBlend, value(row.destination));
            // The operation and the separate-alpha switch go out with each row, so leftovers from
            // other drawing cannot change what the two factors mean.
            cache.setRenderState(RSC::BlendOp, value(gfx::BlendOp::ADD));
            cache.setRenderState(RSC::SeparateAlphaBlendEnable, Off);
        }
        blendApplied_ = true;
    }

    // Must come after the table row, which would otherwise overwrite these states. Depth writing
    // is not touched, so Opaque still writes depth here and OpaqueNoDepthWrite does not.
    if (alphaMode_ == alphamode::Smooth &&
        (blendMode_ == blendmode::Opaque || blendMode_ == blendmode::OpaqueNoDepthWrite)) {
        // Smooth edges on opaque geometry blend; the next apply writes the opaque row again.
        cache.setRenderState(RSC::AlphaBlendEnable, On);
        cache.setRenderState(RSC::BlendOp, value(gfx::BlendOp::ADD));
        cache.setRenderState(RSC::SrcBlend, value(B::SRCALPHA));
        cache.setRenderState(RSC::DestBlend, value(B::INVSRCALPHA));
        cache.setRenderState(RSC::SeparateAlphaBlendEnable, Off);
        // A later change from Smooth to Off does not touch the blend mode, so without this the
        // opaque row would not be sent again and blending would stay on.
        blendApplied_ = false;
    }

    if (!depthApplied_) {
        // The functions count from 1 and the table from 0: LessEqual, 6, reads entry 5. Function 0
        // leaves the depth test as it was.
        if (depthFunction_ >= depthfunc::Always && depthFunction_ <= depthfunc::GreaterEqual)
            cache.setRenderState(RSC::ZFunc, value(DepthFunctions[depthFunction_ - 1]));
        depthApplied_ = true;
    }

    for (std::size_t slot = 0; slot < TextureSlots; ++slot) {
        // A slot not set since the last reset keeps whatever the device has bound there.
        if (!textureSet_[slot] || textureApplied_[slot])
            continue;
        if (device)
            device->setTexture(static_cast<uint32_t>(slot), textures_[slot]);
        textureApplied_[slot] = true;
    }
}

// Sends nothing itself. With the flags cleared, the next apply requests the kept modes again,
// while the texture slots stay out of it until setTexture names them.
void RenderPassState::reset()
{
    fogColor_ = {};
    alphaApplied_ = blendApplied_ = cullApplied_ = fogApplied_ = depthApplied_ = false;
    textureSet_.fill(false);
    textureApplied_.fill(false);
    textures_.fill(nullptr);
}

void RenderPassState::resetTextures(RenderStateCache& cache, gfx::Device* device)
{
    // Unlike reset, this marks all 16 slots as set with null pointers, so the apply below really
    // unbinds each sampler on the device. That apply also sends any mode changes still waiting.
    textureSet_.fill(true);
    textureApplied_.fill(false);
    textures_.fill(nullptr);
    apply(cache, device);
}
