// The material shader passes, their choice per light, and the per-material
// constants every pass applies.

#include "render/MaterialPasses.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Time.h"
#include "render/Material.h"
#include "render/RenderCore.h"
#include "render/RenderPassState.h"
#include "render/RenderStateCache.h"
#include "render/Shader.h"
#include "render/ShaderCore.h"
#include "render/SystemTextures.h"
#include "render/VideoSystem.h"
#include "render/textures/DXTextureHandler.h"

namespace {

using Var = ShaderVariablesMapper::Index;

// System texture slots the passes bind.
constexpr std::size_t WhiteMap = 8;
constexpr std::size_t WaterWave = 12;
constexpr std::size_t WaterNormal = 13;
constexpr std::size_t Mirror = 14;
constexpr std::size_t Shadow1 = 20;
// Table shaders of the shadow receiver and the rain map.
constexpr int ShadowReceiverVertexShader = 17;
constexpr int ShadowReceiverPixelShader = 16;
// The same number serves as the index for both the vertex and the pixel shader of the rain map.
constexpr int RainMapShader = 2;
constexpr int32_t DepthBlendMode = 14;
constexpr int32_t MaxBones = 4;

// The sampler variable of each material slot (none for the light mask).
constexpr int SlotSamplers[Material::SlotCount] = {
    Var::DiffuseMap,         Var::LightMap,         Var::CubeMap,          Var::TerrainMap,
    Var::SpecularMap,        Var::NormalMap,        Var::HeightMap,        Var::TerrainSpecularMap,
    Var::TerrainNormalMap,   Var::TerrainHeightMap, -1,
};

// Like the helpers below, this passes over a variable the shader lacks, so the passes can set the
// same constants whatever combination is current.
void setChanged(Shader* shader, int index, bool on)
{
    if (VertexData* v = shaderVariable(shader, index))
        v->setChanged(on);
}

void setMatrix(Shader* shader, int index, const gfx::Matrix& m, int mode)
{
    if (VertexData* v = shaderVariable(shader, index))
        v->setMatrix(m, mode);
}

void setCameraMatrix(Shader* shader, int index, int kind)
{
    if (VertexData* v = shaderVariable(shader, index))
        v->setCameraMatrix(kind);
}

void setShaderTime(ShaderCore& core, Shader* vertexShader, Shader* pixelShader)
{
    for (Shader* shader : {vertexShader, pixelShader}) {
        if (VertexData* v = shaderVariable(shader, Var::Time))
            v->setXYZ(core.shaderTime());
    }
}

bool hasHeightMap(const Material& material)
{
    // Asks for the handler in place now, not for the material flags, so a height map that was
    // allowed but has no handler counts as absent.
    return material.slots[Material::HeightMapSlot].currentHandler() != nullptr;
}

int32_t bonesOf(const Material& material)
{
    // The count comes from the stored header, which is read without a check on it: 7 becomes 4 and
    // -1 becomes 0.
    return std::clamp(material.header.boneInfluences, 0, MaxBones);
}

// Gives the parallax switch: 0 without a height map, else 1, or 2 when the material carries the
// Parallax2 flag. The flag alone has no effect.
int32_t parallaxOf(const Material& material)
{
    if (!hasHeightMap(material))
        return 0;
    return (material.flags & materialflag::Parallax2) ? 2 : 1;
}

bool invisible(const Material& material) { return material.opacityAlpha() == 0.0f; }

// The common start of a drawing: the family's combination made current; a
// missing shader fails the material and nothing is drawn.
bool select(const ElementPass& pass, MultyShader& family)
{
    ShaderCore& core = pass.render.shaders();
    core.passState().setDepthFunction(depthfunc::LessEqual);
    // Works from the family's setup, which the caller must have filled in beforehand.
    family.select();
    Shader* vertexShader = core.currentVertexShader();
    Shader* pixelShader = core.currentPixelShader();
    if (!vertexShader || !pixelShader) {
        // The type changes to the failed one, so the next time this material is drawn
        // shaderRoutine sends it to renderElementFailedMaterial.
        pass.material.setFailed();
        return false;
    }
    // The neutral texture scale and offset. Material::applyConstants overwrites them for an
    // animated texture, so they have to be set before the element's set-up.
    setShaderVector(vertexShader, Var::TT0, 1.0f, 1.0f, 0.0f, 0.0f);
    pass.element.setupElementShaderPass(pass.material, vertexShader, pixelShader, pass.light, pass.subPass,
                                        pass.passCounter);
    pass.render.stateCache().setRenderState(RenderStateCache::FillMode, static_cast<uint32_t>(gfx::FillMode::SOLID));
    return true;
}

void setReliefConstants(const ElementPass& pass)
{
    ShaderCore& core = pass.render.shaders();
    for (Shader* shader : {core.currentVertexShader(), core.currentPixelShader()}) {
        setShaderVector(shader, Var::LightV1, pass.material.reliefLight1, 0.0f);
        setShaderVector(shader, Var::LightV2, pass.material.reliefLight2, 0.0f);
    }
    setChanged(core.currentPixelShader(), Var::ColorMain, true);
}

using DynamicSetup = MultyShaderDynamic20::Setup;

// The switches every dynamic pass takes from the mesh and the waves.
DynamicSetup meshSetup(const Material& material)
{
    // The other switches stay at their defaults, and each pass fills in what it needs.
    DynamicSetup s;
    s.bones = bonesOf(material);
    s.wave = material.waves.count;
    return s;
}

bool selectDynamic(const ElementPass& pass, const DynamicSetup& setup)
{
    MultyShaderDynamic20& family = pass.render.shaders().dynamic();
    // The family object is shared by all drawings, so the setup is replaced as a whole; a single
    // field changed there would mix with the switches of the previous drawing.
    family.setup = setup;
    return select(pass, family);
}

// One drawing of the dynamic family with these switches.
bool drawDynamic(const ElementPass& pass, const DynamicSetup& setup, bool relief, bool additive)
{
    // False means nothing was drawn and the material has been marked as failed; a caller with a
    // second layer must then stop, as there is no first layer to add to.
    if (!selectDynamic(pass, setup))
        return false;
    if (relief)
        setReliefConstants(pass);
    // Comes after the selection because Material::applyConstants sets the material's own blend
    // mode, which would replace this one.
    if (additive)
        pass.render.shaders().passState().setBlendMode(blendmode::Additive);
    pass.element.drawElementGeometry(pass.material);
    return true;
}

bool lightsMaterial(uint32_t flags, const Material& material)
{
    // The comparison with the whole constant demands all of its bits, not just one of them. A
    // black light is left out even when active, since it would cost a drawing and add nothing.
    if ((flags & lightobject::Active) != lightobject::Active || (flags & lightobject::Black))
        return false;
    const uint32_t side =
        material.header.environment == materialheader::Interior ? lightobject::Interior : lightobject::Exterior;
    // A light may carry both side bits and then reaches interior and exterior materials alike.
    return (flags & side) != 0;
}

using PassRoutine = void (*)(const ElementPass&);

// The shader routine of a type, none where nothing is drawn.
PassRoutine shaderRoutine(RenderCore& render, const Material& material)
{
    switch (material.type()) {
    case materialtype::Falloff:
    case materialtype::Ghost: return renderElementFalloffGhost;
    case materialtype::LakeWater:
    case materialtype::RiverWater:
    case materialtype::OceanWater:
        // Water is left out of the mirror's own picture, which the water passes read as their
        // reflection.
        if (render.mirrorPass)
            return nullptr;
        return render.video().settingsInForce().water == 2 ? renderElementWaterLevel2 : renderElementWaterLevel1;
    case materialtype::Failed: return renderElementFailedMaterial;
    default: return renderElementShaderMaterial;
    }
}

// Groups the types by what their fixed-pipeline drawing needs: a lightmap, dynamic light, both or
// neither, with water apart. Falloff, Ghost and the types from 33 up have no routine, so at
// details level 0 they are not drawn.
PassRoutine fixedRoutine(int32_t type)
{
    switch (type) {
    case 0: case 1: case 2: case 19: case 21: return renderElementFfpLightmap;
    case 3: case 4: case 5: case 18: case 20: return renderElementFfpDiffuse;
    case 6: case 7: case 8: case 12: case 13: case 22: case 24: case 29: case 30: return renderElementFfpDynamic;
    case 9: case 10: case 11: case 14: case 15: case 23: case 25: case 31: case 32:
        return renderElementFfpDynamicLightmap;
    case 26: case 27: case 28: return renderElementFfpWater;
    default: return nullptr;
    }
}

} // namespace

// Chooses between three ways: one or more drawings per light for a dynamically lit material, a
// single fixed-pipeline drawing at details level 0, and otherwise a single unlit shader drawing.
// The last also serves a lit material that no light reached, so it still appears with its ambient
// part.
void renderElementMaterial(RenderCore& render, MaterialPassTarget& element, Material& material)
{
    const uint32_t details = render.video().settingsInForce().details;
    if ((material.flags & materialflag::DynamicLit) && details != 0) {
        if (PassRoutine routine = shaderRoutine(render, material)) {
            // Counts on through all lights and sub-passes. The routines take 0 as the base drawing
            // and add the higher numbers over it, so restarting the count for each light would
            // draw the base again.
            int32_t passCounter = 0;
            for (int32_t light = 0; light < element.lightCount(); ++light) {
                const uint32_t flags = element.lightFlags(light);
                if (!lightsMaterial(flags, material) || !element.usesLightPass(light, material))
                    continue;
                // For a light with three sub-passes, the general routine uses the light's textures
                // in sub-pass 0 only.
                const int32_t subPasses = (flags & lightobject::Hollywood) ? 3 : 1;
                for (int32_t sub = 0; sub < subPasses; ++sub)
                    routine(ElementPass{render, element, material, light, passCounter++, sub});
                // Tested after a light's last sub-pass, so a light with three of them is not cut
                // off halfway.
                if (passCounter > element.lightPassLimit())
                    break;
            }
            if (passCounter > 0)
                return;
        }
    }
    if (details == 0) {
        int32_t light = -1;
        for (int32_t l = 0; l < element.lightCount() && light < 0; ++l) {
            // The 0 only says that some light reaches the material; it is not that light's index.
            // The fixed-pipeline routines look at nothing but the sign.
            if (lightsMaterial(element.lightFlags(l), material))
                light = 0;
        }
        if (PassRoutine routine = fixedRoutine(material.type()))
            routine(ElementPass{render, element, material, light, -1, 0});
        return;
    }
    if (PassRoutine routine = shaderRoutine(render, material))
        routine(ElementPass{render, element, material, -1, -1, 0});
}

// Turns the material's features and one light into shader switches and draws in up to two layers.
// The first drawing carries ambient, reflection and light together where the shaders can combine
// them; drawings for further lights drop ambient and reflection and are added on top.
void renderElementShaderMaterial(const ElementPass& pass)
{
    const Material& material = pass.material;
    if (invisible(material))
        return;
    const Material::Features& features = material.features;
    DynamicSetup s = meshSetup(material);
    s.parallax = parallaxOf(material);
    s.normalMap = features.nmap;
    s.terrain = features.terrain;
    s.ambient = features.ambient;
    s.envMap = features.envmap;
    s.specular = features.spec;

    if (pass.light >= 0) {
        const uint32_t flags = pass.element.lightFlags(pass.light);
        // The light switch tells a point light (1) from the other kinds (2); 0 stands for the
        // unlit drawing.
        s.light = (flags & lightobject::Point) ? 1 : 2;
        s.lightMode = 0;
        // The mode is 0 for an unlimited light, 1 for a range-limited one and 2 when its second
        // texture shapes it as well. With the limit and the second texture, sub-pass 0 gets 2 and
        // the next ones get 1.
        if (flags & lightobject::RangeLimited)
            s.lightMode = ((flags & lightobject::SecondTexture) && pass.subPass == 0) ? 2 : 1;
        s.lightMask = ((flags & lightobject::FirstTexture) && pass.subPass == 0) ? 1 : 0;
        // Terrain is drawn without the light's textures, so mode 2 falls back to 1, the plain
        // range limit.
        if (s.terrain != 0) {
            s.lightMask = 0;
            s.lightMode = std::min(s.lightMode, 1);
        }
    } else {
        s.light = s.lightMode = s.lightMask = 0;
        // Without a light the specular part is dropped unless the ambient switch is 3, and the
        // normal map then stays only for a reflection that can use it.
        if (s.ambient != 3) {
            s.specular = 0;
            if (s.envMap == 0)
                s.normalMap = 0;
        }
    }

    bool additive = false;
    // True for the unlit drawing, whose counter is -1, and for sub-pass 0 of the first light,
    // whose counter is 0.
    const bool first = pass.passCounter <= 0 && pass.subPass <= 0;
    if (!first) {
        s.ambient = 0;
        s.envMap = 0;
        additive = true;
    }

    // Blended reflections and two-layer specular terrain draw the reflection
    // apart, added over the first drawing.
    if (first && ((s.envMap != 0 && material.blendMode != blendmode::Opaque &&
                   material.blendMode != blendmode::OpaqueNoDepthWrite) ||
                  (s.terrain == 2 && s.specular > 0))) {
        // For a blended material with reflection, ambient 1 and light 2, this first drawing keeps
        // ambient and light with the reflection off. The second then has the reflection as its
        // only lighting term and is added, so the material's opacity does not dim it.
        DynamicSetup plain = s;
        plain.envMap = 0;
        if (!drawDynamic(pass, plain, false, false))
            return;
        s.envMap = features.envmap;
        s.ambient = s.light = s.lightMode = s.lightMask = s.specular = 0;
        additive = true;
    }
    // Two-layer terrain goes down to the single-layer switch once the ambient part is gone, which
    // covers each added light.
    if (s.ambient == 0 && s.terrain == 2)
        s.terrain = 1;

    // Relief terrain: the ambient relief first, then the light added.
    if (s.parallax > 0 && s.terrain > 0 && s.light > 0 && s.ambient > 0) {
        // With ambient 1, light 1 and terrain 2, the first drawing has the light switches at 0 and
        // the second has ambient 0 and terrain 1. The separate reflection above has already
        // cleared the light, so both splits cannot happen in one call.
        DynamicSetup relief = s;
        relief.light = relief.lightMode = relief.lightMask = 0;
        if (!drawDynamic(pass, relief, true, additive))
            return;
        s.ambient = 0;
        additive = true;
        if (s.terrain == 2)
            s.terrain = 1;
    }
    drawDynamic(pass, s, true, additive);
}

// The pass reads no light and leaves the light switches at their defaults. One drawing shows the
// whole material in its own blend mode.
void renderElementFalloffGhost(const ElementPass& pass)
{
    const Material& material = pass.material;
    if (invisible(material))
        return;
    DynamicSetup s = meshSetup(material);
    s.parallax = parallaxOf(material);
    s.normalMap = material.features.nmap;
    s.ambient = material.features.ambient;
    s.terrain = material.features.terrain;
    drawDynamic(pass, s, false, false);
}

// Draws the geometry in plain white ambient light, so that an element whose shader was missing
// stays visible instead of vanishing. Bones, waves, parallax and terrain keep their switches, so
// the shape still follows the mesh.
void renderElementFailedMaterial(const ElementPass& pass)
{
    if (pass.render.video().settingsInForce().details == 0)
        return;
    const Material& material = pass.material;
    DynamicSetup s = meshSetup(material);
    s.parallax = parallaxOf(material);
    s.ambient = 1;
    s.terrain = material.features.terrain;
    if (!selectDynamic(pass, s))
        return;
    ShaderCore& core = pass.render.shaders();
    setChanged(core.currentPixelShader(), Var::ColorAmbient, false);
    setShaderVector(core.currentPixelShader(), Var::ColorAmbient, 1.0f, 1.0f, 1.0f, 1.0f);
    // The overrides follow the selection because Material::applyConstants sets alpha, blend and
    // fog from the material. Without culling, the surface shows from both sides.
    RenderPassState& state = core.passState();
    state.setAlphaMode(alphamode::Off);
    state.setBlendMode(blendmode::Opaque);
    state.setCullMode(cullmode::None);
    state.setFog(fogmode::Off, 0.0f, 0.0f);
    pass.element.drawElementGeometry(pass.material);
}

namespace {

// 1 / span for the depth program, kept finite: a near or far limit at the
// focus (span 0) gives the largest float of the span's sign, a hard edge there;
// an infinite scale made 0 x inf = NaN for a point exactly at the focus.
float depthScale(float span)
{
    // Zero is not the only case: a span small enough for its reciprocal to overflow ends at the
    // same limit. The sign is kept, so a span of -0.0 gives the negative limit.
    const float scale = 1.0f / span;
    return std::isfinite(scale) ? scale : std::copysign(std::numeric_limits<float>::max(), span);
}

} // namespace

// Draws the element with the depth program, which gets the focus limits in TT0 and the alpha clip
// value in TT1.
void renderElementDepth(RenderCore& render, MaterialPassTarget& element, Material& material)
{
    if (invisible(material))
        return;
    DynamicSetup s = meshSetup(material);
    s.depth = 1;
    // Blended and alpha-tested materials use the other ambient switch; an opaque one without an
    // alpha test takes 0.
    s.ambient = (material.blendMode >= blendmode::Alpha || material.alphaTestMode >= alphamode::Sharp) ? 1 : 0;
    if (!selectDynamic(ElementPass{render, element, material}, s))
        return;
    ShaderCore& core = render.shaders();
    const std::array<float, 4>& d = render.passValues.depthOfField;
    // The limits go over as reciprocals around the focus. For 5, 15 and 40 the program gets 0.1
    // for the near side, the focus 15 and 0.04 for the far side.
    setShaderVector(core.currentPixelShader(), Var::TT0, depthScale(d[1] - d[0]), d[1], depthScale(d[2] - d[1]), d[3]);
    setShaderVector(core.currentPixelShader(), Var::TT1, render.passValues.depthAlphaClip, 0.0f, 0.0f, 0.0f);
    RenderPassState& state = core.passState();
    state.setDepthFunction(depthfunc::LessEqual);
    state.setFog(fogmode::Off, 0.0f, 0.0f);
    state.setBlendMode(DepthBlendMode);
    state.setAlphaMode(alphamode::Mask);
    element.drawElementGeometry(material);
}

// Draws the element as the light sees it, in one flat colour from a constant ambient value and the
// plain white map, so the material's diffuse texture leaves no trace in the shadow.
void renderElementShadowCaster(RenderCore& render, MaterialPassTarget& element, Material& material,
                               const ShadowRecord& shadow)
{
    if (invisible(material))
        return;
    DynamicSetup s = meshSetup(material);
    s.ambient = 1;
    if (!selectDynamic(ElementPass{render, element, material}, s))
        return;
    ShaderCore& core = render.shaders();
    Shader* vertexShader = core.currentVertexShader();
    Shader* pixelShader = core.currentPixelShader();
    setChanged(pixelShader, Var::ColorAmbient, false);
    setShaderVector(pixelShader, Var::ColorAmbient, 2.0f, 2.0f, 2.0f, 2.0f);

    gfx::Matrix world;
    // An element without a world matrix casts no shadow. The shader is already selected by then,
    // but nothing is drawn.
    if (!element.getElementWorldMatrix(world))
        return;
    // Positions are row vectors here, so the last column must be 0, 0, 0, 1 for w to stay 1 before
    // the light's projection. Any other values in the element's matrix would distort the
    // silhouette.
    world.at(0, 3) = world.at(1, 3) = world.at(2, 3) = 0.0f;
    world.at(3, 3) = 1.0f;
    setMatrix(vertexShader, Var::World, world, matrixmode::AsIs);
    setMatrix(vertexShader, Var::WorldViewProjection, world, matrixmode::ViewProjection);
    setMatrix(vertexShader, Var::WorldView, world, matrixmode::View);
    setCameraMatrix(vertexShader, Var::ViewProjection, cameratransform::ViewProjection);
    setCameraMatrix(vertexShader, Var::ViewInverse, cameratransform::InverseView);
    setShaderTime(core, vertexShader, pixelShader);
    setChanged(vertexShader, Var::World, false);
    setMatrix(vertexShader, Var::World, world, matrixmode::AsIs);
    setChanged(vertexShader, Var::WorldViewProjection, false);
    // The light's matrix takes the place of the camera's view and projection set above, so this
    // step has to come last. Clearing the flag first prepares the variable for its second value.
    setMatrix(vertexShader, Var::WorldViewProjection, multiply(world, shadow.lightMatrix), matrixmode::AsIs);

    TextureHandlerRef& white = render.systemTextures()[WhiteMap];
    bindSamplerTextureAllocating(render, shaderVariable(pixelShader, Var::DiffuseMap), white, 0, false);
    RenderPassState& state = core.passState();
    state.setAlphaMode(alphamode::Off);
    state.setBlendMode(blendmode::Opaque);
    state.setFog(fogmode::Off, 0.0f, 0.0f);
    state.setCullMode(cullmode::None);
    // No depth test and no culling: all faces count for the silhouette, whatever their order or
    // direction.
    state.setDepthFunction(depthfunc::Always);
    render.stateCache().setRenderState(RenderStateCache::FillMode, static_cast<uint32_t>(gfx::FillMode::SOLID));
    element.drawElementGeometry(material);
}

namespace {

// A matrix of the shadow receiver's texture projection, row by row.
gfx::Matrix shadowMatrixRows(std::array<float, 16> values)
{
    gfx::Matrix m;
    m.m = values;
    return m;
}

} // namespace

// Draws the element once more and blends the finished shadow texture over it, projected from the
// light. It works with two fixed table shaders instead of a family, so the camera matrices, the
// time and the states are set here by hand.
void renderElementShadowReceiver(RenderCore& render, MaterialPassTarget& element, Material& material,
                                 const ShadowRecord& shadow)
{
    TextureHandlerRef& shadowTexture = render.systemTextures()[Shadow1];
    const DXTextureHandler* shadowHandler = shadowTexture.currentHandler();
    // All conditions must hold before any state is touched, so a missing shadow texture leaves the
    // device as it was.
    if (render.video().settingsInForce().details == 0 || !render.passValues.sceneCurrent || !shadowHandler ||
        !shadowHandler->hasTexture() || invisible(material))
        return;
    ShaderCore& core = render.shaders();
    RenderPassState& state = core.passState();
    state.setDepthFunction(depthfunc::LessEqual);
    Shader* vertexShader = core.selectVertexShader(ShadowReceiverVertexShader);
    Shader* pixelShader = core.selectShader(ShadowReceiverPixelShader);
    setCameraMatrix(vertexShader, Var::ViewProjection, cameratransform::ViewProjection);
    setCameraMatrix(vertexShader, Var::ViewInverse, cameratransform::InverseView);
    setShaderTime(core, vertexShader, pixelShader);
    element.setupElementShaderPass(material, vertexShader, pixelShader, -1, 0, -1);
    render.stateCache().setRenderState(RenderStateCache::FillMode, static_cast<uint32_t>(gfx::FillMode::SOLID));

    setChanged(vertexShader, Var::TT0, false);
    setChanged(vertexShader, Var::TT1, false);
    setChanged(pixelShader, Var::ColorAmbient, false);
    // Set after the element's set-up, so an animated material's texture offset does not shift the
    // shadow drawing.
    setShaderVector(vertexShader, Var::TT0, 1.0f, 1.0f, 0.0f, 0.0f);
    setShaderVector(vertexShader, Var::TT1, render.passValues.shadowOffset, 0.0f, 0.0f, 0.0f);

    const auto [x, y, w, h] = shadow.rectangle;
    // Takes clip space to texture space: x and y from -1..1 to 0..1 with y turned over, so (-1, 1)
    // lands at (0, 0) and (1, -1) at (1, 1).
    const gfx::Matrix texture = shadowMatrixRows({0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1});
    // The rectangle's y counts from the bottom and the texture's v from the top, so the upper edge
    // lies at 1 - y - h. For x 0.25, y 0.5, w 0.5, h 0.25 the shift is -0.25 both ways and the
    // scale is 2 and 4: the point (0.5, 0.375) becomes (0.5, 0.5), the rectangle's centre.
    const gfx::Matrix translation = shadowMatrixRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -x, y - 1.0f + h, 0, 1});
    const gfx::Matrix scale = shadowMatrixRows({1.0f / w, 0, 0, 0, 0, 1.0f / h, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // With row vectors the factors apply from left to right: light projection, texture space,
    // shift, scale. Scaling before the shift would need a different shift.
    setMatrix(vertexShader, Var::Shadow,
              multiply(multiply(multiply(shadow.lightMatrix, texture), translation), scale), matrixmode::AsIs);

    setShaderVector(pixelShader, Var::LightDirection, shadow.lightDirection, 1.0f);
    setShaderVector(pixelShader, Var::ObjectSpaceLightPos, shadow.lightPosition, 1.0f);
    // A density of 0 is handled apart because any positive base to the power 0 gives 1, not 0.
    // With length 8, depth range 2 and density 2 the value is 0.01.
    const float falloff = shadow.density == 0.0f ? 0.0f : std::pow(1.0f / (shadow.length + shadow.depthRange),
                                                                     shadow.density);
    setShaderVector(pixelShader, Var::TT1, 2.0f * shadow.power * shadow.fade, shadow.density, falloff, 0.0f);
    // The same rectangle as size and upper-left corner, which undoes the shift and scale above:
    // 0.5 x 0.25 + 0.25 gives back 0.375.
    setShaderVector(pixelShader, Var::TT0, w, h, x, 1.0f - y - h);
    if (VertexData* ambient = shaderVariable(pixelShader, Var::ColorAmbient))
        ambient->setXYZ(shadow.color);

    state.setDepthFunction(depthfunc::LessEqual);
    state.setAlphaMode(alphamode::Off);
    state.setBlendMode(blendmode::Alpha);
    state.setCullMode(cullmode::None);
    bindSamplerTexture(render, shaderVariable(pixelShader, Var::DiffuseMap), shadowTexture, 0, false);
    element.drawElementGeometry(material);
}

namespace {

using WaterSetup = MultyShaderWaterBase::Setup;

// Draws the water's base and one light's addition. The unlit call, with counter -1, draws the base
// only; the first light, with counter 0, draws both; later lights draw just their addition. The
// two entry points differ in the shader family and in the source of the specular switch.
void renderWater(const ElementPass& pass, MultyShaderWaterBase& family, bool normalMapped)
{
    const Material& material = pass.material;
    if (invisible(material))
        return;
    const VideoSettings& settings = pass.render.video().settingsInForce();
    const bool reflection = settings.details >= 1 && settings.waterReflection == 1 && settings.water >= 1;
    WaterSetup s;
    // Without a mirror reflection the ambient switch is 4, and bindWaterTextures gets the same
    // decision so that shader and textures match.
    s.ambient = reflection ? 1 : 4;
    s.bones = bonesOf(material);
    s.wave = material.waves.count;
    // Lake is 1, ocean 2 and river 0.
    s.water = material.type() == materialtype::LakeWater ? 1 : material.type() == materialtype::OceanWater ? 2 : 0;
    ShaderCore& core = pass.render.shaders();
    if (pass.passCounter < 1) {
        family.setup = s;
        if (!select(pass, family))
            return;
        bindWaterTextures(pass.render, core.currentPixelShader(), core.currentVertexShader(), reflection);
        pass.element.drawElementGeometry(pass.material);
    }
    if (pass.passCounter < 0 || pass.light < 0)
        return;
    const uint32_t flags = pass.element.lightFlags(pass.light);
    s.ambient = 0;
    // The level 1 family follows the material's specular feature; level 2 has the highlight on for
    // each light.
    s.specular = normalMapped ? material.features.spec : 1;
    s.lightMode = 0;
    if (flags & lightobject::RangeLimited)
        s.lightMode = pass.element.lightMasksMaterial(pass.light, material) ? 2 : 1;
    s.light = (flags & lightobject::Point) ? 1 : 2;
    family.setup = s;
    if (!select(pass, family))
        return;
    core.passState().setBlendMode(blendmode::Additive);
    // Bound again because the element's set-up runs inside select, and Material::applyConstants
    // binds the material's own slots to the same samplers. Binding before the selection could lose
    // the water textures.
    bindWaterTextures(pass.render, core.currentPixelShader(), core.currentVertexShader(), reflection);
    pass.element.drawElementGeometry(pass.material);
}

} // namespace

void renderElementWaterLevel1(const ElementPass& pass)
{
    renderWater(pass, pass.render.shaders().waterNormal(), true);
}

void renderElementWaterLevel2(const ElementPass& pass)
{
    renderWater(pass, pass.render.shaders().water(), false);
}

// Fills the samplers the water shaders read. The light map and normal map samplers get the wave
// textures, and the specular sampler gets the picture to reflect: the mirror, the sky, or plain
// white. It must run after the shader selection, as it works on the variables of the given
// shaders.
void bindWaterTextures(RenderCore& render, Shader* pixelShader, Shader* vertexShader, bool reflection)
{
    SystemTextures& system = render.systemTextures();
    bindSamplerTextureAllocating(render, shaderVariable(pixelShader, Var::LightMap), system[WaterWave], 5, false);
    bindSamplerTextureAllocating(render, shaderVariable(pixelShader, Var::NormalMap), system[WaterNormal], 5, false);
    const TextureHandlerRef& mirror = system[Mirror];
    const DXTextureHandler* mirrorHandler = mirror.currentHandler();
    const TextureHandlerRef* sky = render.passValues.skyEnvironment;
    // A mirror that was asked for but has no texture yet leads to the white map, even when a sky
    // texture exists.
    if (reflection && mirror.used && mirrorHandler && mirrorHandler->hasTexture()) {
        bindSamplerTexture(render, shaderVariable(pixelShader, Var::SpecularMap), mirror, 2, false);
        // The vertex shader gets the mirror's size in texels; the other two cases leave TT1 alone.
        setShaderVector(vertexShader, Var::TT1, static_cast<float>(mirrorHandler->width),
                        static_cast<float>(mirrorHandler->height), 0.0f, 0.0f);
    } else if (!reflection && sky) {
        // The sky goes to both samplers, so either kind of lookup finds it.
        bindSamplerTexture(render, shaderVariable(pixelShader, Var::SpecularMap), *sky, 2, false);
        bindSamplerTexture(render, shaderVariable(pixelShader, Var::CubeMap), *sky, 2, false);
    } else {
        // No reflection target and a sky without an environment texture: the
        // samplers read the plain white map, not what the draw before left there.
        bindSamplerTextureAllocating(render, shaderVariable(pixelShader, Var::SpecularMap), system[WhiteMap], 2, false);
        bindSamplerTextureAllocating(render, shaderVariable(pixelShader, Var::CubeMap), system[WhiteMap], 2, false);
    }
}

// Draws the element in flat white, opaque and from both sides, without fog. The states and the
// colour come after the element's set-up so that the material's own values do not replace them.
void renderElementRainMap(RenderCore& render, MaterialPassTarget& element, Material& material)
{
    if (invisible(material))
        return;
    ShaderCore& core = render.shaders();
    RenderPassState& state = core.passState();
    state.setDepthFunction(depthfunc::LessEqual);
    Shader* vertexShader = core.selectVertexShader(RainMapShader);
    Shader* pixelShader = core.selectShader(RainMapShader);
    element.setupElementShaderPass(material, vertexShader, pixelShader, -1, 0, -1);
    state.setAlphaMode(alphamode::Off);
    state.setBlendMode(blendmode::Opaque);
    state.setCullMode(cullmode::None);
    state.setFog(fogmode::Off, 0.0f, 0.0f);
    render.stateCache().setRenderState(RenderStateCache::FillMode, static_cast<uint32_t>(gfx::FillMode::SOLID));
    setShaderVector(pixelShader, Var::ColorAmbient, 1.0f, 1.0f, 1.0f, 1.0f);
    element.drawElementGeometry(material);
}

// Hands the material's values to whichever pipeline is in use. Passes that need other alpha, blend
// or fog modes set them after this has run, so calling it later would undo their choice.
void Material::applyConstants(RenderCore& render, Shader* vertexShader, Shader* pixelShader, bool fixedPipeline)
{
    if (fixedPipeline) {
        render.stateCache().requestedMaterial = fixedFunctionMaterial();
    } else {
        if (vertexShader) {
            // Also guards the division below against a frame count of 0.
            if (animationFrames != 0 && animationFps != 0.0f) {
                const double t = CurrentTime(-1.0).game.time;
                // The offset grows evenly by rate / frames²: with 10 a second and 4 frames it is
                // 0.625 each second, 1.25 after two. It is worked out in double and narrowed at
                // the end, so a long game time loses less precision.
                const auto offset = static_cast<float>(animationFps * t / animationFrames / animationFrames);
                if (animationHorizontal)
                    setShaderVector(vertexShader, Var::TT0, 1.0f, 1.0f, offset, 0.0f);
                else
                    setShaderVector(vertexShader, Var::TT0, 1.0f, 1.0f, 0.0f, offset);
            }
            setShaderVector(vertexShader, Var::WaveOffset, waves.offset, 0.0f);
            setShaderVector(vertexShader, Var::Wave1Dir, waves.waves[0].direction, 0.0f);
            const std::array<float, 4>& wave1 = waves.waves[0].powerFreqAmpScale;
            setShaderVector(vertexShader, Var::Wave1PowerFreqAmpScale, wave1[0], wave1[1], wave1[2], wave1[3]);
        }
        if (pixelShader) {
            for (int k = 0; k < SlotCount; ++k) {
                // The light mask slot has no sampler variable, and its -1 keeps it out here; only
                // the fixed-pipeline mask pass binds it.
                if (SlotSamplers[k] >= 0)
                    bindSamplerTexture(render, shaderVariable(pixelShader, SlotSamplers[k]),
                                       slots[static_cast<std::size_t>(k)], samplerKinds[static_cast<std::size_t>(k)],
                                       false);
            }
            setShaderVector(pixelShader, Var::LightGloss, header.gloss, 0.0f, 0.0f, 0.0f);
            // The size is sent only for a slot in use with a handler; without one the variable
            // keeps its previous value.
            const DXTextureHandler* height = slots[HeightMapSlot].used ? slots[HeightMapSlot].currentHandler() : nullptr;
            if (height)
                setShaderVector(pixelShader, Var::HeightMapDimension, static_cast<float>(height->width),
                                static_cast<float>(height->height), 0.0f, 0.0f);
        }
    }
    RenderPassState& state = render.shaders().passState();
    state.setAlphaMode(alphaTestMode);
    state.setBlendMode(blendMode);
    // Interior materials get no fog, so the scene's fog distances do not reach into rooms.
    if (header.environment == materialheader::Interior) {
        state.setFog(fogmode::Off, 0.0f, 0.0f);
    } else {
        const MaterialPassValues& values = render.passValues;
        state.setFog(fogmode::Linear, values.fogStart, values.fogEnd);
        // The material's factor scales the fog colour, not its distances: at 0.5 the surface fades
        // to a fog half as bright over the same range.
        state.setFogColor(values.fogColor[0] * fogFactor, values.fogColor[1] * fogFactor,
                          values.fogColor[2] * fogFactor);
    }
}
