#pragma once
// The settings of the post effects (the HDR keys of section "render") and of
// the shadows (section "shadow"), with their readers.

#include <cstdint>

class IniFile;

struct PostEffectSettings {
    bool disableBloomBlur = false;
    bool disableDepthBlur = false;
    // Skips every blur of both effects; the bright pass and the composition still run.
    bool debugDownscale = false;
    bool debugBloom = false;
    bool debugDepth = false;
    // The depth-of-field composition shows its debugging picture.
    bool debugPoisson = false;
    bool disableDownscale = false;
    int32_t backBufferDownscalePower = 0;
    int32_t bloomDownsamplePower = 1;
    float bloomGaussianCoefficient = 5.0f;
    float bloomOffsetX = 4.0f;
    float bloomOffsetY = 4.0f;
    float depthGaussianCoefficient = 5.0f;
    float depthOffsetX = 1.0f;
    float depthOffsetY = 1.0f;
    int32_t depthDownscalePower = 0;
    float shadowGaussianCoefficient = 3.0f;
    float texelOffsetX = -0.5f;
    float texelOffsetY = -0.5f;
    float poissonTexelOffsetX = 1.0f;
    float poissonTexelOffsetY = 1.0f;
    // Stored divided by 255.
    float depthAlphaClip = 127.0f / 255.0f;
};

// The 22 HDR keys of section "render", created fixed when missing.
void readPostEffectConfig(IniFile& config, PostEffectSettings& out);

struct ShadowTargetSettings {
    int32_t maxWidth = 4096;
    int32_t maxHeight = 4096;
    // The largest side in soft mode.
    int32_t softMax = 1024;
    bool blurDisable = false;
    // The blur's texel offset when no caster's light set gives one.
    float blurOffset = 1.5f;
    // The smallest atlas cell edge in texels.
    int32_t minItem = 64;
    // Squared shadow-box diagonals below which a caster ranks 1000 and a
    // further 10000 farther.
    float minItemSize1 = 1.0f;
    float minItemSize2 = 0.25f;
    // Added to a projection's depth range and to its eye's depth.
    float extraOffset = 0.0f;
};

// The keys of section "shadow": the targets' size, the blur, the atlas cells
// and the casters' ranking.
void readShadowConfig(IniFile& config, ShadowTargetSettings& out);
