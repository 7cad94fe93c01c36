// A scene sky's drawing: the layers of its record, the sky programs with their
// constants, and the fixed-function stages with the cloud layer blended over
// the layers below it by its alpha.

#include <algorithm>

#include "core/GameCore.h"
#include "core/Matrix43.h"
#include "render/Material.h"
#include "render/RenderCore.h"
#include "render/RenderStateCache.h"
#include "render/ShaderCore.h"
#include "render/TextureStages.h"
#include "render/VideoSystem.h"
#include "scene/SceneSky.h"

namespace {

using Var = ShaderVariablesMapper::Index;
using Op = gfx::TextureOp;
namespace ta = gfx::ta;

// The table slots of the sky programs.
constexpr int VertexOps1 = 20, VertexOps2 = 21, VertexOps3 = 22;
// These overlap the vertex slots in number but go to selectShader(), while the vertex slots go to
// selectVertexShader(). setShaderLayers() picks one from the mix of layers present.
constexpr int PixelRgb1 = 20, PixelA1 = 21, PixelRgb1AddA2 = 22, PixelRgb1LerpRgb2 = 23, PixelA1LerpRgb2 = 24,
              PixelRgb1AddA2LerpRgb3 = 25;

// A colour counts when one of its components reaches this.
constexpr float PresentColor = 0.0001f;

// Texture coordinate multipliers for each kind of layer; layers() derives them from the screen
// width.
struct SkyScales {
    float sky, stars, clouds;
};

// `field` is the first of three consecutive components. One is enough: (0, 0, 0.0001) counts as
// present, (0, 0, 0.00005) does not.
bool skyColorPresent(const SkySettings& record, int field)
{
    return record[field] >= PresentColor || record[field + 1] >= PresentColor || record[field + 2] >= PresentColor;
}

std::array<float, 3> skyColorOf(const SkySettings& record, int field)
{
    return {record[field], record[field + 1], record[field + 2]};
}

// The dome moves with the eye: the current camera's position, the origin without one.
gfx::Matrix skyWorldMatrix()
{
    // Vectors are rows here, so the translation goes into row 3. Only the camera's position is
    // taken, not its rotation, so the sky does not turn with the view.
    gfx::Matrix world = gfx::Matrix::identity();
    Matrix43 camera;
    if (GameCore::instance().currentCameraMatrix(camera)) {
        const Vector& at = camera.translation();
        world.at(3, 0) = at.x;
        world.at(3, 1) = at.y;
        world.at(3, 2) = at.z;
    }
    return world;
}

// A program that lacks the variable is skipped, which lets one caller serve every vertex slot.
// `mode` selects what the matrix is combined with before it is stored.
void setSkyMatrix(Shader* shader, int index, const gfx::Matrix& m, int mode)
{
    if (VertexData* v = shaderVariable(shader, index))
        v->setMatrix(m, mode);
}

// As setSkyMatrix(), but for matrices that depend on the camera alone, so no world matrix is
// passed.
void setSkyCameraMatrix(Shader* shader, int index, int kind)
{
    if (VertexData* v = shaderVariable(shader, index))
        v->setCameraMatrix(kind);
}

// The texture transform of a fixed-function stage: two coordinates scaled and offset.
void setSkyStageTransform(RenderStateCache& cache, int stage, const SkyLayer& layer)
{
    // Two coordinates leave the transform, matching a flat texture. renderFixed() switches this
    // off again at its end.
    cache.setStageState(stage, RenderStateCache::TextureTransformFlags, gfx::ttff::COUNT2);
    gfx::Matrix matrix;
    // The offsets sit in the third row because two-component texture coordinates enter the
    // transform as (u, v, 1). With scale 2 and offsetU 0.25, u = 0.5 becomes 1.25.
    matrix.m = {layer.scale, 0, 0, 0, 0, layer.scale, 0, 0, layer.offsetU, layer.offsetV, 1, 0, 0, 0, 0, 1};
    cache.setTransform(RenderStateCache::Texture0 + stage, matrix);
}

void bindSkyStage(RenderCore& render, const SkyLayer& layer, int stage)
{
    // The layer must carry a texture; a default SkyLayer has a null pointer, while layers() sets
    // one on each layer it adds.
    layer.texture->bindAllocating(render, 0, stage, false);
    setSkyStageTransform(render.stateCache(), stage, layer);
}

// Alpha is fixed at 1, so a stage that takes its alpha from the factor gives an opaque result.
uint32_t skyFactor(const SkyLayer& layer)
{
    return packColorARGB(layer.color[0], layer.color[1], layer.color[2], 1.0f);
}

} // namespace

bool SkyLayers::has(SkyLayer::Kind kind) const
{
    // Only the first `count` entries are searched. Unused entries have the default kind Sky, so
    // scanning the whole array would report a sky layer that is not there.
    return std::any_of(layers.begin(), layers.begin() + count, [kind](const SkyLayer& l) { return l.kind == kind; });
}

// Chooses the layers from the weather and from which of the three colours are present. Clouds,
// when added, come last and always above a sky or stars layer; both render paths rely on that.
SkyLayers SceneSky::layers(const SkySettings& record, bool fixed, int32_t width)
{
    // The scales shrink as the screen widens. At 1024 pixels, also the fallback for a width of 0
    // or less, the shader path gets 3, 7.90625 and 1 and the fixed path twice that; at 2048 pixels
    // each is halved.
    const float w = static_cast<float>(width > 0 ? width : 1024);
    const SkyScales scales =
        fixed ? SkyScales{6144.0f / w, 16192.0f / w, 2048.0f / w} : SkyScales{3072.0f / w, 8096.0f / w, 1024.0f / w};
    const bool s = skyColorPresent(record, SkySettings::StarsColor);
    const bool k = skyColorPresent(record, SkySettings::SkyColor);
    const bool c = skyColorPresent(record, SkySettings::CloudsColor);

    SkyLayers list;
    // There is no bounds check: each weather case may add three layers at most, the size of the
    // array.
    const auto add = [&list](SkyLayer layer) { list.layers[static_cast<std::size_t>(list.count++)] = layer; };
    const SkyLayer sky{SkyLayer::Sky, &part(MainPart), skyColorOf(record, SkySettings::SkyColor), scales.sky};
    // Stars share the sky's texture; the drawing code reads them from its alpha channel and the
    // sky from its colour.
    const SkyLayer stars{SkyLayer::Stars, &part(MainPart), skyColorOf(record, SkySettings::StarsColor), scales.stars};
    // Fog differs from cloudy weather only in this texture; the choice of layers below is the same
    // for both.
    TextureHandlerRef& cloudTexture = part(weather_ == SkyWeather::Fog ? FogPart : CloudsPart);
    const SkyLayer clouds{SkyLayer::Clouds, &cloudTexture, skyColorOf(record, SkySettings::CloudsColor),
                          scales.clouds,    cloudOffsetU_, cloudOffsetV_};

    switch (weather_) {
    case SkyWeather::Rain:
        // RainClouds is a kind of its own, so has(Clouds) stays false and rain is drawn as one
        // opaque layer. On the shader path it takes the sky's scale: 3 instead of 1 at 1024
        // pixels.
        add({SkyLayer::RainClouds, &part(RainPart), skyColorOf(record, SkySettings::CloudsColor),
             fixed ? scales.clouds : scales.sky, cloudOffsetU_, cloudOffsetV_});
        break;
    case SkyWeather::Clear:
        // The sky is left out only when stars are present without a sky colour. With neither
        // colour it is still added, so the list is never empty.
        if (!s || k)
            add(sky);
        if (s)
            add(stars);
        break;
    case SkyWeather::Clouds:
    case SkyWeather::Fog:
        // All three are taken when both stars and sky have a colour, even if the clouds have none,
        // and also when only the clouds have one.
        if ((s && k) || (!s && !k && c)) {
            add(sky);
            add(stars);
            add(clouds);
        } else {
            // The remaining cases have one layer below, with clouds on top if coloured: stars and
            // clouds give {Stars, Clouds}, sky alone gives {Sky}, and no colour at all gives
            // {Sky}.
            if (s)
                add(stars);
            else
                add(sky);
            if (c)
                add(clouds);
        }
        break;
    }
    return list;
}

void SceneSky::setSkyPassState(RenderCore& render, const SkySettings& record)
{
    // The fog colour equals the frame's clear colour set by both render methods, so a fogged dome
    // blends into the background. Opaque blending is the starting point; renderFixed() changes it
    // for its cloud draw.
    RenderPassState& state = render.shaders().passState();
    state.setAlphaMode(alphamode::Off);
    state.setBlendMode(blendmode::Opaque);
    state.setCullMode(cullmode::None);
    state.setDepthFunction(depthfunc::LessEqual);
    state.setFog(fogmode::Squared, record[SkySettings::SkyFog], 0.0f);
    state.setFogColor(record[SkySettings::HorizonColor], record[SkySettings::HorizonColor + 1],
                      record[SkySettings::HorizonColor + 2]);
}

void SceneSky::setShaderLayers(RenderCore& render, const SkyLayers& list, const SkySettings& record)
{
    const bool sky = list.has(SkyLayer::Sky);
    const bool stars = list.has(SkyLayer::Stars);
    const bool clouds = list.has(SkyLayer::Clouds);
    // These defaults serve a single layer read from its texture's colour, which is the sky or the
    // rain clouds.
    int vertexSlot = VertexOps1;
    int pixelSlot = PixelRgb1;
    if (sky && stars && clouds) {
        vertexSlot = VertexOps3;
        pixelSlot = PixelRgb1AddA2LerpRgb3;
    } else if (list.count == 2) {
        vertexSlot = VertexOps2;
        // Sky with stars adds the second layer; with clouds the lower layer decides, so {Sky,
        // Clouds} gives PixelRgb1LerpRgb2 and {Stars, Clouds} gives PixelA1LerpRgb2.
        pixelSlot = !clouds ? PixelRgb1AddA2 : (sky ? PixelRgb1LerpRgb2 : PixelA1LerpRgb2);
    } else if (stars) {
        pixelSlot = PixelA1;
    }
    ShaderCore& core = render.shaders();
    Shader* vertex = core.selectVertexShader(vertexSlot);
    Shader* pixel = core.selectShader(pixelSlot);

    const gfx::Matrix world = skyWorldMatrix();
    // The same world matrix is handed over three times; the mode makes it the world, world-view or
    // world-view-projection matrix.
    setSkyMatrix(vertex, Var::World, world, matrixmode::AsIs);
    setSkyMatrix(vertex, Var::WorldView, world, matrixmode::View);
    setSkyMatrix(vertex, Var::WorldViewProjection, world, matrixmode::ViewProjection);
    setSkyCameraMatrix(vertex, Var::ViewProjection, cameratransform::ViewProjection);
    setSkyCameraMatrix(vertex, Var::ViewInverse, cameratransform::InverseView);
    constexpr int Transforms[3] = {Var::TT0, Var::TT1, Var::TT2};
    constexpr int Colors[3] = {Var::ColorAmbient, Var::ColorDiffuse, Var::ColorSpecular};
    // Both programs are offered the same constants, with the array index in Transforms and Colors
    // following the layer's place in the list.
    for (Shader* shader : {vertex, pixel}) {
        if (VertexData* v = shaderVariable(shader, Var::Time))
            v->setXYZ(core.shaderTime());
        for (int index = 0; index < 3; ++index) {
            if (index < list.count) {
                const SkyLayer& layer = list.layers[static_cast<std::size_t>(index)];
                setShaderVector(shader, Transforms[index], layer.scale, layer.scale, layer.offsetU, layer.offsetV);
                setShaderVector(shader, Colors[index], layer.color, 1.0f);
            } else {
                // Unused slots are zeroed so that values from an earlier draw with more layers do
                // not linger.
                setShaderVector(shader, Transforms[index], 0.0f, 0.0f, 0.0f, 0.0f);
                setShaderVector(shader, Colors[index], 0.0f, 0.0f, 0.0f, 0.0f);
            }
        }
    }

    // Sky and stars both read MainPart, so this binding serves whichever is the lowest layer; only
    // rain replaces it.
    TextureHandlerRef& main = part(weather_ == SkyWeather::Rain ? RainPart : MainPart);
    bindSamplerTextureAllocating(render, shaderVariable(pixel, Var::DiffuseMap), main, 0, false);
    // The second sampler repeats the main texture for the stars when there are no clouds.
    // Otherwise it takes the last layer's texture, which is the clouds' by the order layers()
    // keeps. A single layer leaves it unset.
    if (sky && stars && !clouds)
        bindSamplerTextureAllocating(render, shaderVariable(pixel, Var::LightMap), part(MainPart), 0, false);
    else if (clouds)
        bindSamplerTextureAllocating(render, shaderVariable(pixel, Var::LightMap),
                                     *list.layers[static_cast<std::size_t>(list.count - 1)].texture, 0, false);
    setSkyPassState(render, record);
}

bool SceneSky::renderShader(RenderCore& render)
{
    const SkySettings* found = record();
    if (!found)
        return false;
    const SkySettings& r = *found;
    render.video().frameClear.background =
        packColorRGB(r[SkySettings::HorizonColor], r[SkySettings::HorizonColor + 1], r[SkySettings::HorizonColor + 2]);
    // Recorded before the parts are bound, so releaseParts() can later hand them back to the
    // manager they came from.
    partsManager_ = &render.textures();
    const SkyLayers list = layers(r, false, render.video().settingsInForce().width);
    setShaderLayers(render, list, r);
    return render.weather().drawSkySphere();
}

// Sets up one or two layers for a single draw. The list must not be empty and must no longer count
// the clouds, which renderFixed() draws separately.
void SceneSky::setFixedLayers(RenderCore& render, const SkyLayers& list)
{
    RenderStateCache& cache = render.stateCache();
    const SkyLayer& first = list.layers[0];
    // With lighting and vertex colours off, the first layer's colour comes from the texture factor
    // alone.
    cache.setRenderState(RenderStateCache::Lighting, 0);
    cache.setRenderState(RenderStateCache::ColorVertex, 0);
    cache.setRenderState(RenderStateCache::TextureFactor, skyFactor(first));
    bindSkyStage(render, first, 0);
    const bool skyWithStars = list.count >= 2 && list.layers[1].kind == SkyLayer::Stars;
    // A stars layer at the bottom is read from the alpha channel, replicated into red, green and
    // blue.
    const uint32_t firstArg = first.kind == SkyLayer::Stars ? (ta::TEXTURE | ta::ALPHAREPLICATE) : ta::TEXTURE;
    // Colour is texture times factor; alpha is the factor's, which is 1.
    setTextureStage(cache, 0,
                    {Op::MODULATE, firstArg, ta::TFACTOR, Op::SELECTARG1, ta::TFACTOR, {}, 0, ta::CURRENT, {}});
    if (!skyWithStars) {
        // A disabled stage ends the chain, so stages left over from earlier draws have no effect.
        setTextureStage(cache, 1, DisabledStage);
        return;
    }
    // The stars come from the lit vertex colour: no lights, the ambient light is the star colour.
    const SkyLayer& stars = list.layers[1];
    // The texture factor already holds the sky's colour, so lighting supplies the second constant.
    // With all lights off, a white ambient material times the ambient state gives exactly the
    // stars' colour as the diffuse input of stage 1.
    cache.setRenderState(RenderStateCache::Lighting, 1);
    cache.setRenderState(RenderStateCache::Ambient,
                         packColorARGB(stars.color[0], stars.color[1], stars.color[2], 1.0f));
    gfx::Material lit;
    lit.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    lit.diffuse = {0.0f, 0.0f, 0.0f, 1.0f};
    cache.requestedMaterial = lit;
    for (uint8_t& enabled : cache.lightEnables.requested)
        enabled = 0;
    bindSkyStage(render, stars, 1);
    // The stars' product goes to TEMP so that the sky from stage 0 stays in CURRENT for the next
    // stage.
    setTextureStage(cache, 1,
                    {Op::MODULATE,
                     ta::TEXTURE | ta::ALPHAREPLICATE,
                     ta::DIFFUSE,
                     Op::SELECTARG1,
                     ta::CURRENT,
                     {},
                     0,
                     ta::TEMP,
                     {}});
    // Adds both results: a sky of 0.3 and a star texel of alpha 0.5 with colour 0.8 give 0.3 + 0.4
    // = 0.7.
    setTextureStage(cache, 2, {Op::ADD, ta::CURRENT, ta::TEMP, Op::SELECTARG1, ta::CURRENT, {}, 0, ta::CURRENT, {}});
    setTextureStage(cache, 3, DisabledStage);
}

// Draws the dome once for the sky and stars and, if there are clouds, a second time blended on
// top.
bool SceneSky::renderFixed(RenderCore& render)
{
    const SkySettings* found = record();
    if (!found)
        return false;
    const SkySettings& r = *found;
    render.video().frameClear.background =
        packColorRGB(r[SkySettings::HorizonColor], r[SkySettings::HorizonColor + 1], r[SkySettings::HorizonColor + 2]);
    partsManager_ = &render.textures();
    const SkyLayers list = layers(r, true, render.video().settingsInForce().width);
    ShaderCore& core = render.shaders();
    // Programs selected earlier have to go before the fixed-function stages can take effect.
    core.clearCurrentShaders();
    RenderStateCache& cache = render.stateCache();
    cache.setTransform(RenderStateCache::World, skyWorldMatrix());
    cache.setTransform(RenderStateCache::View, core.transforms().view);
    cache.setTransform(RenderStateCache::Projection, core.transforms().projection);
    setSkyPassState(render, r);

    const bool clouds = list.has(SkyLayer::Clouds);
    SkyLayers below = list;
    // The clouds are last, so lowering the count is enough to drop them. At least one layer
    // remains, because layers() never adds clouds alone.
    if (clouds)
        --below.count;
    setFixedLayers(render, below);
    bool drawn = render.weather().drawSkySphere();
    if (clouds) {
        // The clouds over what was drawn, blended by the cloud texture's alpha.
        const SkyLayer& layer = list.layers[static_cast<std::size_t>(list.count - 1)];
        // Undoes the lighting that setFixedLayers() turns on for stars; the cloud colour comes
        // from the texture factor again.
        cache.setRenderState(RenderStateCache::Lighting, 0);
        cache.setRenderState(RenderStateCache::TextureFactor, skyFactor(layer));
        bindSkyStage(render, layer, 0);
        // Unlike the first draw, alpha comes from the texture, since the blend below uses it as
        // the clouds' coverage.
        setTextureStage(cache, 0,
                        {Op::MODULATE, ta::TEXTURE, ta::TFACTOR, Op::SELECTARG1, ta::TEXTURE, {}, 0, ta::CURRENT, {}});
        setTextureStage(cache, 1, DisabledStage);
        render.shaders().passState().setBlendMode(blendmode::Alpha);
        // The draw stands left of && so that it runs even if the first one failed; the result is
        // true only when both succeeded.
        drawn = render.weather().drawSkySphere() && drawn;
        // Restored so that alpha blending does not carry over into later passes.
        render.shaders().passState().setBlendMode(blendmode::Opaque);
    }
    // The passes drawn next set their stages without texture transforms.
    for (int stage = 0; stage < 2; ++stage)
        cache.setStageState(stage, RenderStateCache::TextureTransformFlags, gfx::ttff::DISABLE);
    return drawn;
}
