#pragma once
// The fixed-function states of the current pass as the engine's own mode
// numbers (alpha test, blend, cull, depth function, fog) and the textures of
// the 16 samplers. Writers only store changed modes; apply() turns the modes
// not yet applied into render-state requests in the cache and binds the
// textures that changed.

#include <array>
#include <cstdint>

#include "platform/gfx/Device.h"

namespace gfx = platform::gfx;

class IniFile;
class RenderStateCache;

// Alpha-test reference values of section "render".
struct AlphaTestReferences {
    float sharp = 127.0f;
    float smooth = 1.0f;
    float mask = 254.0f;
};

// Reads "alpha_sharp", "alpha_smooth" and "alpha_mask" (a decimal comma is accepted).
void readAlphaTestConfig(IniFile& config, AlphaTestReferences& out);

// The engine's mode numbers, as stored in data.
namespace alphamode {
constexpr int32_t Off = 0, Sharp = 1, Smooth = 2, Mask = 3;
}
namespace cullmode {
constexpr int32_t None = 0, Clockwise = 1, CounterClockwise = 2;
}
namespace depthfunc {
constexpr int32_t Unchanged = 0, Always = 1, Less = 2, Greater = 3, Equal = 4, NotEqual = 5, LessEqual = 6,
                  GreaterEqual = 7;
}
namespace fogmode {
constexpr int32_t Off = 0, Linear = 1, Exponential = 2, Squared = 3;
}
// Blend modes 0 to 14; 6 leaves the blend states alone.
namespace blendmode {
constexpr int32_t Opaque = 0, OpaqueNoDepthWrite = 1, Alpha = 2, AlphaDepthWrite = 3, Premultiplied = 4, Unchanged = 6,
                  Additive = 7, AddOne = 8, Count = 15;
}

class RenderPassState {
public:
    static constexpr int TextureSlots = 16;

    void setAlphaMode(int32_t mode);
    void setBlendMode(int32_t mode);
    void setCullMode(int32_t mode);
    void setDepthFunction(int32_t function);
    // The fog mode with its values: linear start and end, or the density.
    void setFog(int32_t mode, float value1, float value2);
    void setFogColor(float r, float g, float b) { fogColor_ = {r, g, b}; }
    void setTexture(int slot, gfx::BaseTexture* texture);

    // Sends what is not applied yet: render states into the cache, textures to
    // the device (none without a device).
    void apply(RenderStateCache& cache, gfx::Device* device);
    // Zeroes the fog colour, the applied flags and every texture slot; the modes stay.
    void reset();
    // Every texture is sent again: the slots are emptied and the state re-applied.
    void resetTextures(RenderStateCache& cache, gfx::Device* device);

    int32_t alphaMode() const { return alphaMode_; }
    int32_t blendMode() const { return blendMode_; }
    int32_t cullMode() const { return cullMode_; }
    int32_t depthFunction() const { return depthFunction_; }
    int32_t fogMode() const { return fogMode_; }
    gfx::BaseTexture* texture(int slot) const { return textures_[static_cast<std::size_t>(slot)]; }

    AlphaTestReferences alphaReferences;

private:
    std::array<bool, TextureSlots> textureSet_{};
    std::array<bool, TextureSlots> textureApplied_{};
    std::array<gfx::BaseTexture*, TextureSlots> textures_{};
    bool alphaApplied_ = false;
    bool blendApplied_ = false;
    bool cullApplied_ = false;
    bool fogApplied_ = false;
    bool depthApplied_ = false;
    int32_t alphaMode_ = alphamode::Off;
    int32_t blendMode_ = blendmode::Opaque;
    int32_t cullMode_ = cullmode::None;
    int32_t depthFunction_ = depthfunc::Unchanged;
    int32_t fogMode_ = fogmode::Off;
    float fogValue1_ = 0.0f;
    float fogValue2_ = 0.0f;
    std::array<float, 3> fogColor_{};
};
