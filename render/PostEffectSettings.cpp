// Readers of the post-effect and shadow-target settings.

#include "render/PostEffectSettings.h"

#include "core/IniFile.h"
#include "render/VideoSettings.h"

namespace {

// Passes false as the default for every flag, so a flag whose natural state is on would need its
// own reader or an inverted key, as the "disable" keys have.
void readFlag(IniCategory& category, const char* key, bool& out)
{
    category.variable(key, true).getBool(out, false);
}

// The default is given by each caller and handed on to getFloat; the value is not limited to a
// range here.
void readPostEffectNumber(IniCategory& category, const char* key, float& out, float defaultValue)
{
    category.variable(key, true).getFloat(out, defaultValue);
}

// readIniInteger takes no default, so the default is stored in the output first and remains
// whenever that call leaves the output unwritten.
void readWhole(IniCategory& category, const char* key, int32_t& out, int32_t defaultValue)
{
    out = defaultValue;
    readIniInteger(category.variable(key, true), out);
}

} // namespace

void readPostEffectConfig(IniFile& config, PostEffectSettings& out)
{
    // Keys are looked up exactly as spelled, "bloor" included; changing a spelling makes the
    // reader ask for a different variable and miss values in existing settings files.
    IniCategory& render = config.category("render");
    readFlag(render, "HDR_disable_bloom_blur", out.disableBloomBlur);
    readFlag(render, "HDR_disable_depth_blur", out.disableDepthBlur);
    readFlag(render, "HDR_debug_downscale", out.debugDownscale);
    readFlag(render, "HDR_debug_bloom", out.debugBloom);
    readFlag(render, "HDR_debug_depth", out.debugDepth);
    readFlag(render, "HDR_debug_poisson", out.debugPoisson);
    readFlag(render, "HDR_disable_downscale", out.disableDownscale);
    // The defaults stand in these calls, so change them here; a value already in `out` does not
    // act as one.
    readWhole(render, "HDR_BB_downscale_power", out.backBufferDownscalePower, 0);
    readWhole(render, "HDR_bloom_downsample_power", out.bloomDownsamplePower, 1);
    readPostEffectNumber(render, "HDR_bloom_blur_Gaussian_Coeff", out.bloomGaussianCoefficient, 5.0f);
    readPostEffectNumber(render, "HDR_bloom_bloor_offsetX", out.bloomOffsetX, 4.0f);
    readPostEffectNumber(render, "HDR_bloom_bloor_offsetY", out.bloomOffsetY, 4.0f);
    readPostEffectNumber(render, "HDR_depth_blur_Gaussian_Coeff", out.depthGaussianCoefficient, 5.0f);
    readPostEffectNumber(render, "HDR_depth_bloor_offsetX", out.depthOffsetX, 1.0f);
    readPostEffectNumber(render, "HDR_depth_bloor_offsetY", out.depthOffsetY, 1.0f);
    readWhole(render, "HDR_depth_downscale_power", out.depthDownscalePower, 0);
    readPostEffectNumber(render, "HDR_shadow_blur_Gaussian_Coeff", out.shadowGaussianCoefficient, 3.0f);
    readPostEffectNumber(render, "HDR_texelX_offset", out.texelOffsetX, -0.5f);
    readPostEffectNumber(render, "HDR_texelY_offset", out.texelOffsetY, -0.5f);
    readPostEffectNumber(render, "HDR_PoissonDOF_texelX_offset", out.poissonTexelOffsetX, 1.0f);
    readPostEffectNumber(render, "HDR_PoissonDOF_texelY_offset", out.poissonTexelOffsetY, 1.0f);
    // Read into a local because the setting is on a 0 to 255 scale while the stored field is a
    // fraction.
    float clip = 127.0f;
    readPostEffectNumber(render, "HDR_depth_alpha_clip", clip, 127.0f);
    // The default 127 becomes about 0.498. Nothing is clamped, so a setting of 510 would be stored
    // as 2.0.
    out.depthAlphaClip = clip / 255.0f;
}

void readShadowConfig(IniFile& config, ShadowTargetSettings& out)
{
    // Uses its own category, so it can be called before or after readPostEffectConfig.
    IniCategory& shadow = config.category("shadow");
    readWhole(shadow, "shadow_texture_max_width", out.maxWidth, 4096);
    readWhole(shadow, "shadow_texture_max_height", out.maxHeight, 4096);
    readWhole(shadow, "shadow_soft_texture_max", out.softMax, 1024);
    readFlag(shadow, "shadow_blur_disable", out.blurDisable);
    readPostEffectNumber(shadow, "shadow_blur_offset", out.blurOffset, 1.5f);
    // The sizes are stored as read: nothing here checks that this minimum stays below the maximums
    // above or that a size is positive.
    readWhole(shadow, "shadow_texture_min_item", out.minItem, 64);
    readPostEffectNumber(shadow, "shadow_min_item_size1", out.minItemSize1, 1.0f);
    readPostEffectNumber(shadow, "shadow_min_item_size2", out.minItemSize2, 0.25f);
    readPostEffectNumber(shadow, "shadow_extra_offset", out.extraOffset, 0.0f);
}
