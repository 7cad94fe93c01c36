// The fixed-pipeline material passes: texture stages instead of pixel shaders,
// the element-wide light mask, the scrolled and blended water, and their
// settings.

#include <cmath>

#include "core/IniFile.h"
#include "core/Time.h"
#include "render/Material.h"
#include "render/MaterialPasses.h"
#include "render/RenderCore.h"
#include "render/RenderPassState.h"
#include "render/RenderStateCache.h"
#include "render/ShaderCore.h"
#include "render/SystemTextures.h"
#include "render/TextureStages.h"
#include "render/textures/DXTextureHandler.h"

namespace {

using Op = gfx::TextureOp;
namespace ta = gfx::ta;

// The animated water texture of the system textures.
constexpr std::size_t WaterFrames = 25;
// The loops over the stages index the scale and speed settings, which are read for three entries,
// so a larger count would need more settings too.
constexpr int WaterStages = 3;
// Each water stage runs this many seconds ahead of the previous one.
constexpr double StageLead = 0.3;

void setRenderState(RenderCore& render, int index, uint32_t value)
{
    render.stateCache().setRenderState(index, value);
}

// The skip rules every pass shares.
bool skipped(const ElementPass& pass)
{
    // Only an alpha of exactly 0 skips the drawing; a nearly transparent material is still drawn.
    // The overlay test works only while its setting is on.
    return (pass.render.ffpWater.disableOverlayRender && pass.material.header.overlay != 0) ||
           pass.material.opacityAlpha() == 0.0f;
}

void bindSlot(const ElementPass& pass, int slot, int stage)
{
    pass.material.slots[static_cast<std::size_t>(slot)].bind(pass.render, 0, stage, false);
}

void draw(const ElementPass& pass, bool colorVertex)
{
    // Set for each drawing, because the water pass turns vertex colours on and the state would
    // otherwise carry over to the next element.
    setRenderState(pass.render, RenderStateCache::ColorVertex, colorVertex ? 1u : 0u);
    setRenderState(pass.render, RenderStateCache::FillMode, static_cast<uint32_t>(gfx::FillMode::SOLID));
    pass.element.drawElementGeometry(pass.material);
}

// Colour 0 packed with its alpha: the texture factor of the material.
uint32_t textureFactor(const Material& material) { return material.packedColor(); }

} // namespace

// Each value falls back to the one in a default-constructed FfpWaterSettings, so the struct stays
// the one place for the numeric defaults. The wave keys end in the stage number, from
// "ffp_water_wave_scale0" to "ffp_water_wave_scale2".
void readFfpWaterConfig(IniFile& config, FfpWaterSettings& out)
{
    IniCategory& section = config.category("render_ffp");
    const FfpWaterSettings defaults;
    const auto number = [&section](const std::string& key, float& value, float fallback) {
        section.variable(key.c_str(), true).getFloat(value, fallback);
    };
    for (std::size_t s = 0; s < 3; ++s) {
        const std::string index = std::to_string(s);
        number("ffp_water_wave_scale" + index, out.scale[s], defaults.scale[s]);
        number("ffp_water_wave_speedX" + index, out.speedX[s], defaults.speedX[s]);
        number("ffp_water_wave_speedY" + index, out.speedY[s], defaults.speedY[s]);
    }
    number("ffp_water_wave_blend_speed", out.blendSpeed, defaults.blendSpeed);
    number("ffp_water_wave_blend_amp", out.blendAmp, defaults.blendAmp);
    number("ffp_water_wave_blend_base", out.blendBase, defaults.blendBase);
    section.variable("ffp_disable_overlay_render", true).getBool(out.disableOverlayRender, false);
    section.variable("ffp_disable_lighting", true).getBool(out.disableLighting, false);
    section.variable("ffp_disable_water_ambient", true).getBool(out.disableWaterAmbient, false);
    // This switch alone falls back to true, so the water's light drawing runs only where the
    // configuration turns the switch off.
    section.variable("ffp_disable_water_lightpass", true).getBool(out.disableWaterLightPass, true);
}

// One texture stage does the work: texture times texture factor, doubled. A texel of 0.5 with a
// factor of 1.0 comes out as 1.0, and a factor of 0.5 leaves the texel as it is. The light is not
// looked at, so the dynamic pass can use this as its unlit form.
void renderElementFfpDiffuse(const ElementPass& pass)
{
    if (skipped(pass))
        return;
    pass.element.setupElementFixedPass(pass.material, false);
    RenderStateCache& cache = pass.render.stateCache();
    bindSlot(pass, Material::DiffuseSlot, 0);
    setTextureStage(cache, 0, {Op::MODULATE2X, ta::TEXTURE, ta::TFACTOR, Op::MODULATE, ta::TEXTURE, ta::TFACTOR, 0,
                        ta::CURRENT, 0u});
    // A disabled stage ends the chain, so whatever an earlier element left in the later stages has
    // no effect.
    setTextureStage(cache, 1, DisabledStage);
    setRenderState(pass.render, RenderStateCache::TextureFactor, textureFactor(pass.material));
    setRenderState(pass.render, RenderStateCache::Ambient, 0);
    draw(pass, false);
}

// Stage 0 gives texture times factor; stage 1 multiplies that by the lightmap and doubles it. A
// lightmap texel of 0.5 is thus neutral: 0.8 x 0.5 x 2 is 0.8 again, and brighter texels lighten
// the surface. The alpha of stage 0 passes through stage 1 unchanged, so the lightmap cannot alter
// the opacity.
void renderElementFfpLightmap(const ElementPass& pass)
{
    if (skipped(pass))
        return;
    pass.element.setupElementFixedPass(pass.material, false);
    RenderStateCache& cache = pass.render.stateCache();
    bindSlot(pass, Material::DiffuseSlot, 0);
    setTextureStage(cache, 0, {Op::MODULATE, ta::TEXTURE, ta::TFACTOR, Op::MODULATE, ta::TEXTURE, ta::TFACTOR, 0,
                        ta::CURRENT, 0u});
    bindSlot(pass, Material::LightmapSlot, 1);
    setTextureStage(cache, 1, {Op::MODULATE2X, ta::TEXTURE, ta::CURRENT, Op::SELECTARG1, ta::CURRENT, {}, 1, ta::CURRENT,
                        0u});
    setTextureStage(cache, 2, DisabledStage);
    setRenderState(pass.render, RenderStateCache::TextureFactor, textureFactor(pass.material));
    setRenderState(pass.render, RenderStateCache::Ambient, 0);
    draw(pass, false);
}

// Only the sign of the light counts here: a negative one means that no light reaches the element,
// and the unlit diffuse pass takes over.
void renderElementFfpDynamic(const ElementPass& pass)
{
    if (pass.light < 0) {
        renderElementFfpDiffuse(pass);
        return;
    }
    if (skipped(pass))
        return;
    pass.element.setupElementFixedPass(pass.material, pass.render.ffpWater.disableLighting);
    RenderStateCache& cache = pass.render.stateCache();
    bindSlot(pass, Material::DiffuseSlot, 0);
    // The lit vertex colour takes the place of the texture factor. The material from
    // fixedFunctionMaterial has half of colour 0 as its ambient, and the doubling brings it back:
    // 0.6 is stored as 0.3, meets the white ambient light below and leaves this stage as 0.6 times
    // the texture.
    setTextureStage(cache, 0, {Op::MODULATE2X, ta::TEXTURE, ta::DIFFUSE, Op::MODULATE, ta::TEXTURE, ta::DIFFUSE, 0,
                        ta::CURRENT, 0u});
    setTextureStage(cache, 1, DisabledStage);
    setRenderState(pass.render, RenderStateCache::Ambient, 0xFFFFFFFFu);
    draw(pass, false);
}

// The result is texture x (main + global) x (lightmap + light). Stage 0 parks the tinted texture
// in the temporary register, stage 1 adds the vertex lighting to the lightmap, and stage 2
// multiplies the two and doubles the product. The ambient light is 0, so the lightmap alone
// supplies the base brightness.
void renderElementFfpDynamicLightmap(const ElementPass& pass)
{
    if (pass.light < 0) {
        renderElementFfpLightmap(pass);
        return;
    }
    if (skipped(pass))
        return;
    const Material& material = pass.material;
    pass.element.setupElementFixedPass(pass.material, pass.render.ffpWater.disableLighting);
    RenderStateCache& cache = pass.render.stateCache();
    bindSlot(pass, Material::DiffuseSlot, 0);
    setTextureStage(cache, 0, {Op::MODULATE, ta::TEXTURE, ta::TFACTOR, Op::MODULATE, ta::TEXTURE, ta::TFACTOR, 0, ta::TEMP,
                        0u});
    bindSlot(pass, Material::LightmapSlot, 1);
    setTextureStage(cache, 1, {Op::ADD, ta::TEXTURE, ta::DIFFUSE, Op::SELECTARG1, ta::TEMP, {}, 1, ta::CURRENT, 0u});
    setTextureStage(cache, 2, {Op::MODULATE2X, ta::CURRENT, ta::TEMP, Op::DISABLE, {}, {}, 0, ta::CURRENT, {}});
    setTextureStage(cache, 3, DisabledStage);
    const MaterialColor& main = material.colors[Material::MainColor];
    const MaterialColor& global = material.colors[Material::GlobalColor];
    // Half the sum is stored because packColorARGB limits each channel to 1. Main 0.9 plus global
    // 0.7 would be cut from 1.6 to 1.0; as 0.8 it survives, and the doubling in stage 2 restores
    // it.
    setRenderState(pass.render, RenderStateCache::TextureFactor,
                   packColorARGB((main[0] + global[0]) * 0.5f, (main[1] + global[1]) * 0.5f,
                                 (main[2] + global[2]) * 0.5f, material.opacityAlpha()));
    setRenderState(pass.render, RenderStateCache::Ambient, 0);
    // Set here too, so the pass never inherits the water's vertex colours.
    draw(pass, false);
}

// Prepares the states only and draws nothing: the caller draws its geometry after a true result,
// and false means the material is fully transparent. The stages work like those of the lightmapped
// dynamic pass, with the light mask slot in place of the diffuse texture.
bool renderElementFfpLightMask(RenderCore& render, MaterialPassTarget& element, Material& material)
{
    if (material.opacityAlpha() == 0.0f)
        return false;
    render.shaders().clearCurrentShaders();
    element.setupElementFixedPass(material, true);
    // The factor's alpha is forced to full, so the material's opacity does not weaken the mask:
    // 0x80404040 becomes 0xFF404040.
    setRenderState(render, RenderStateCache::TextureFactor, material.packedColor() | 0xFF000000u);
    setRenderState(render, RenderStateCache::Ambient, 0);
    RenderStateCache& cache = render.stateCache();
    material.slots[Material::LightMaskSlot].bind(render, 0, 0, false);
    setTextureStage(cache, 0, {Op::MODULATE, ta::TEXTURE, ta::TFACTOR, Op::MODULATE, ta::TEXTURE, ta::TFACTOR, 1, ta::TEMP,
                        0u});
    material.slots[Material::LightmapSlot].bind(render, 0, 1, false);
    setTextureStage(cache, 1, {Op::ADD, ta::TEXTURE, ta::DIFFUSE, Op::SELECTARG1, ta::TEMP, {}, 1, ta::CURRENT, 0u});
    setTextureStage(cache, 2, {Op::MODULATE2X, ta::CURRENT, ta::TEMP, Op::DISABLE, {}, {}, 0, ta::CURRENT, {}});
    setTextureStage(cache, 3, DisabledStage);
    setRenderState(render, RenderStateCache::ColorVertex, 0);
    setRenderState(render, RenderStateCache::FillMode, static_cast<uint32_t>(gfx::FillMode::SOLID));
    return true;
}

// Picks the frame of the shared animated water texture for one stage and binds it. False means
// that no frame could be bound, and the caller puts the material's diffuse texture there. All
// stages use the same reference, so the frame must be bound before the next call picks another.
bool setFfpWaterStage(RenderCore& render, int stage)
{
    TextureHandlerRef& water = render.systemTextures()[WaterFrames];
    if (!water.used)
        return false;
    const DXTextureHandler* current = water.currentHandler();
    // Allocation is tried only while the reference has no handler at all; one that exists without
    // a texture is not asked for again on each call.
    if ((!current || !current->hasTexture()) && !water.handler)
        water.allocateWithQuality(render.textures(), 1, 0, texturecreate::AnimatedSequence, true, true);
    // The list leaves out the first frame, hence the extra one.
    const auto count = static_cast<double>(water.frames.size() + 1);
    const double half = std::floor(count / 2.0);
    const double t = CurrentTime(-1.0).real.time;
    // Half the frames pass each second, so an even count repeats every two seconds. With 24 frames
    // at time 1.0, the stages show frames 12, 15 and 19: 12 + 3.6 and 12 + 7.2, rounded down. The
    // remainder wraps the number back into the sequence.
    water.currentFrame = static_cast<int32_t>(std::fmod(std::floor(half * t + half * stage * StageLead), count));
    // Materials remember their current handlers until the count of reference changes moves, so a
    // frame changed by hand has to be counted.
    TextureHandlerRef::noteChange();
    const DXTextureHandler* frame = water.currentHandler();
    if (!frame || !frame->hasTexture())
        return false;
    water.bind(render, 0, stage, false);
    return true;
}

// Blends three moments of the water animation into one surface, tints it and draws it over the
// background; if wanted, a second drawing adds the light. Each drawing has its own switch, so
// either can run alone.
void renderElementFfpWater(const ElementPass& pass)
{
    if (skipped(pass))
        return;
    RenderCore& render = pass.render;
    const Material& material = pass.material;
    const FfpWaterSettings& settings = render.ffpWater;
    // The texture stages take effect only while no pixel shader is set.
    render.shaders().clearCurrentShaders();
    for (int stage = 0; stage < WaterStages; ++stage) {
        if (!setFfpWaterStage(render, stage))
            bindSlot(pass, Material::DiffuseSlot, stage);
    }
    const CurrentTime now(-1.0);
    const MaterialColor& ambient = material.colors[Material::Ambient];
    const MaterialColor& environment = material.colors[Material::EnvironmentColor];
    // The blend factor swings around its base: with base 0.5 and amplitude 0.3 it runs between 0.2
    // and 0.8. It travels as the alpha of the texture factor, so packing limits it to 0..1.
    const auto blend = static_cast<float>(std::sin(settings.blendSpeed * now.real.time) * settings.blendAmp +
                                          settings.blendBase);
    setRenderState(render, RenderStateCache::TextureFactor,
                   packColorARGB(environment[0] * ambient[0], environment[1] * ambient[1],
                                 environment[2] * ambient[2], blend));
    setRenderState(render, RenderStateCache::FillMode, static_cast<uint32_t>(gfx::FillMode::SOLID));
    RenderPassState& state = render.shaders().passState();
    state.setBlendMode(blendmode::Alpha);
    state.setAlphaMode(alphamode::Off);

    RenderStateCache& cache = render.stateCache();
    // The surface's opacity comes from this stage alone: texture alpha times vertex alpha,
    // doubled. The later stages hand it on unchanged.
    setTextureStage(cache, 0, {Op::SELECTARG1, ta::TEXTURE, {}, Op::MODULATE2X, ta::TEXTURE, ta::DIFFUSE, 0, ta::CURRENT, {}});
    // Each use mixes its own frame by the factor a with the result so far by 1 - a. Over stages 1
    // and 2 the frames weigh (1 - a)², a(1 - a) and a; for a = 0.5 that is 0.25, 0.25 and 0.5.
    const TextureStage blended{Op::BLENDFACTORALPHA, ta::TEXTURE, ta::CURRENT, Op::SELECTARG1, ta::CURRENT, {}, 0,
                        ta::CURRENT, {}};
    setTextureStage(cache, 1, blended);
    setTextureStage(cache, 2, blended);
    // Needs no texture: it only tints the blended frames with the factor's colour, doubled.
    setTextureStage(cache, 3, {Op::MODULATE2X, ta::TFACTOR, ta::CURRENT, Op::SELECTARG1, ta::CURRENT, {}, 0, ta::CURRENT, {}});
    setTextureStage(cache, 4, DisabledStage);
    setRenderState(render, RenderStateCache::ColorVertex, 1);

    if (!settings.disableWaterAmbient) {
        const auto w = static_cast<float>(now.world.time);
        for (int stage = 0; stage < WaterStages; ++stage) {
            const auto s = static_cast<std::size_t>(stage);
            const float k = settings.scale[s];
            cache.setStageState(stage, RenderStateCache::TextureTransformFlags, gfx::ttff::COUNT2);
            gfx::Matrix matrix;
            // The scroll stands in the third row because two-component coordinates enter the
            // transform as (u, v, 1, 0); in the fourth row it would have no effect. With scale 4,
            // speed 0.1 and time 5, u becomes 4u + 0.5. The scroll follows world time, while the
            // frames and the blend follow real time.
            matrix.m = {k, 0, 0, 0, 0, k, 0, 0, settings.speedX[s] * w, settings.speedY[s] * w, 1, 0, 0, 0, 0, 1};
            cache.setTransform(RenderStateCache::Texture0 + stage, matrix);
        }
        cache.setStageState(3, RenderStateCache::TextureTransformFlags, gfx::ttff::DISABLE);
        pass.element.setupElementFixedPass(pass.material, true);
        // Replaces the material's own fixed-function colours. Material::applyConstants writes the
        // same field, so this must come after any set-up that calls it.
        cache.requestedMaterial = gfx::Material{};
        setRenderState(render, RenderStateCache::Ambient, material.packedColor());
        pass.element.drawElementGeometry(pass.material);
    }

    if (!settings.disableWaterLightPass && pass.light >= 0) {
        setTextureStage(cache, 0, {Op::SELECTARG1, ta::TEXTURE, {}, Op::MODULATE, ta::TEXTURE, ta::DIFFUSE, 0, ta::CURRENT,
                            {}});
        // Cuts off the blending and tinting stages left from the first drawing; only the first
        // frame is lit.
        setTextureStage(cache, 1, DisabledStage);
        pass.element.setupElementFixedPass(pass.material, settings.disableLighting);
        state.setBlendMode(blendmode::AddOne);
        gfx::Material lit;
        lit.diffuse = {environment[0], environment[1], environment[2], ambient[3]};
        // No ambient part, so the added drawing brings in light alone and does not count the base
        // brightness twice.
        lit.ambient = {0.0f, 0.0f, 0.0f, ambient[3]};
        cache.requestedMaterial = lit;
        setRenderState(render, RenderStateCache::Ambient, 0);
        draw(pass, true);
    }
}
