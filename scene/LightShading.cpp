// What a light gives the element it lights: the description for the
// element's environment, the slot copies of a hollywood light around the
// camera, its colours, the fill colour share, the shader variables of a pass
// and the fixed-function light record.

#include <cmath>

#include "core/GameCore.h"
#include "render/Q7Light.h"
#include "render/RenderCore.h"
#include "render/RenderStateCache.h"
#include "render/Shader.h"
#include "render/TextureHandlerRef.h"
#include "scene/Light.h"
#include "scene/Scene.h"

namespace {

using Var = ShaderVariablesMapper;

// 120 degrees: the hollywood slots stand a third of a turn apart around the camera.
constexpr float HollywoodTurn = 2.0943952f;
// The range of a light without a range limit.
constexpr float UnlimitedRange = 1e10f;

// A point through the full matrix: p × R + t.
Vector transformedPoint(const Vector& point, const Matrix43& matrix)
{
    return rotated(point, matrix) + matrix.translation();
}

// Both shaders get the same value under one variable index. The callers pass w as 1 for a position
// and 0 for a direction.
void setLightVector(Shader* vertexShader, Shader* pixelShader, int index, const Vector& v, float w)
{
    setShaderVector(vertexShader, index, v.x, v.y, v.z, w);
    setShaderVector(pixelShader, index, v.x, v.y, v.z, w);
}

} // namespace

// Null either when the entry has no data or when the light belongs to another environment. Only
// the first case marks the entry; a mismatch is judged afresh on each call, since `state` can
// differ.
Q7Light* Light::resolveDescription(const LightingState& state)
{
    ResourceEntry<Q7Light>& e = entry_.entry;
    if (e.has(ResourceEntryBase::unavailable))
        return nullptr;
    Q7Light* d = e.data.get();
    if (!d) {
        // The mark is set along with the report, so later calls leave at the first test and the
        // error is not repeated while the mark stands.
        e.flags |= ResourceEntryBase::unavailable;
        e.reportError("Can't validate light: resource not loaded at this time");
        return nullptr;
    }
    // Material 2 passes in either case, whatever environment the state names.
    return d->material == state.environment || d->material == 2 ? d : nullptr;
}

// Only the position changes with the slot; the axes stay those of `world`. The plain world matrix
// is already in `out` before the tests, so every early return leaves a usable result: slot 0, a
// light without the Hollywood flag, a game being restored, or no camera view.
void Light::slotMatrix(int slot, Matrix43& out) const
{
    out = world;
    if (!(flags & lightobject::Hollywood) || (slot != 1 && slot != 2))
        return;
    GameCore& core = GameCore::instance();
    const Scene* current = core.currentScene();
    Matrix43 camera;
    if (core.restoringSavedGame() || !current || !current->cameraView(camera))
        return;
    const Vector& c = camera.translation();
    Matrix43 turn = Matrix43::identity();
    turn.setRotationAxisAngle(HollywoodTurn, 0.0f, 1.0f, 0.0f);
    // The offset from the camera is turned about the vertical axis, which keeps its height and its
    // horizontal length. For a light 10 units to the side and 5 above, slot 1 stands 10 away at
    // 120 degrees and 0.2 * 5 = 1 above the camera.
    Vector d = rotated(world.translation() - c, turn);
    if (slot == 1) {
        out.translation() = Vector{c.x + d.x, c.y + 0.2f * d.y, c.z + d.z};
        return;
    }
    // Turning the already turned offset again gives 240 degrees. This slot ignores the height and
    // sits level with the camera.
    d = rotated(d, turn);
    out.translation() = Vector{c.x + d.x, c.y, c.z + d.z};
}

// Black without a description. The environment is not checked here, so callers that care resolve
// the description first.
std::array<float, 3> Light::slotColor(int slot, const LightingState& state, bool specular) const
{
    const Q7Light* d = description();
    if (!d)
        return {};
    std::array<float, 3> color = d->colour;
    // The slot bounds are tested before the table is indexed; a slot outside it, or a light
    // without the flag, is scaled by 1.
    const float factor =
        (flags & lightobject::Hollywood) && slot >= 0 && slot < HollywoodSlots ? HollywoodFactors[slot] : 1.0f;
    const float lightScale = specular ? specularScale : diffuseScale;
    const std::array<float, 3>& mult = specular ? state.specularMult : state.diffuseMult;
    // Plain product per channel: colour 0.5 with factor 1, light scale 2 and state multiplier 0.5
    // stays 0.5.
    for (std::size_t i = 0; i < color.size(); ++i)
        color[i] *= factor * lightScale * mult[i];
    return color;
}

// True only for index 0 on a direct light whose texture 1 is named, the one bound below as the
// attenuation map.
bool Light::getMaterialFlag(int index) const
{
    Q7Light* d = description();
    return index == 0 && d && d->kind() == Q7Light::DirectKind && namesLightTexture(d->texture(1));
}

// Adds to what earlier lights left in `state`. setLightShaderConstants subtracts that sum, so a
// light's share has to be added before its constants are set.
void addFillLightColor(RenderCore& render, Light& light, LightingState& state)
{
    if (!light.resolveDescription(state))
        return;
    const std::array<float, 3> diffuse = light.slotColor(0, state, false);
    // With a fill multiplier of 0.25, a diffuse channel of 0.8 adds 0.2.
    for (std::size_t i = 0; i < diffuse.size(); ++i)
        state.fillColor[i] += render.lightShading.fillColorDiffuseMult * diffuse[i];
}

// Resolves the description before touching a variable, so false means that neither shader was
// changed.
bool setLightShaderConstants(RenderCore& render, Light& light, const LightingState& state,
                             const Matrix43& inverseObjectWorld, Shader* vertexShader, Shader* pixelShader, int slot)
{
    Q7Light* d = light.resolveDescription(state);
    if (!d)
        return false;
    std::array<float, 3> diffuse = light.slotColor(slot, state, false);
    // The fill colour is taken out of the diffuse part alone: 0.8 with a fill of 0.2 leaves 0.6.
    // Specular keeps its full value.
    for (std::size_t i = 0; i < diffuse.size(); ++i)
        diffuse[i] -= state.fillColor[i];
    const std::array<float, 3> specular = light.slotColor(slot, state, true);
    Matrix43 m;
    light.slotMatrix(slot, m);

    setShaderVector(pixelShader, Var::ColorDiffuse, diffuse, 1.0f);
    setShaderVector(pixelShader, Var::ColorSpecular, specular, 1.0f);
    setLightVector(vertexShader, pixelShader, Var::ObjectSpaceLightPos,
                   transformedPoint(m.translation(), inverseObjectWorld), 1.0f);
    setShaderVector(vertexShader, Var::InvLightRadius, light.inverseRange, 0.0f, 0.0f, 0.0f);
    setShaderVector(pixelShader, Var::InvLightRadius, light.inverseRange, 0.0f, 0.0f, 0.0f);
    // A direction is only rotated; adding the translation, as for the position above, would bend
    // it by the object's place in the world.
    setLightVector(vertexShader, pixelShader, Var::LightDirection, rotated(m.axis(2), inverseObjectWorld), 0.0f);

    // Object space to world, to the slot's light space, then (direct lights)
    // to the box's texture coordinates and depth; a point light keeps the
    // light-space direction for its cube mask.
    Matrix43 transform = Matrix43::invert(inverseObjectWorld);
    // Uses the slot's matrix, not `world`, so the light's textures follow a hollywood copy to its
    // moved position. The order of the products matters.
    transform.multiply(Matrix43::invert(m));
    if (d->kind() == Q7Light::DirectKind)
        transform.multiply(light.projection);
    const gfx::Matrix lightTransform = toDeviceMatrix(transform);
    for (Shader* shader : {vertexShader, pixelShader}) {
        // A shader that does not have the variable is skipped.
        if (VertexData* v = shaderVariable(shader, Var::LightTransform))
            v->setMatrix(lightTransform, matrixmode::AsIs);
    }

    // The order is that of the description's texture indices: 0 mask, 1 attenuation, 2 cube.
    // Changing it would bind textures to the wrong samplers.
    constexpr std::array<int, 3> Samplers{Var::LightMaskMap, Var::LightAttenuationMap, Var::LightCubeMap};
    for (std::size_t k = 0; k < Samplers.size(); ++k) {
        const TextureHandlerRef* texture = d->texture(static_cast<int>(k));
        if (namesLightTexture(texture))
            bindSamplerTexture(render, shaderVariable(pixelShader, Samplers[k]), *texture, 0, false);
    }
    return true;
}

// Uses the light's own world matrix and colour: hollywood slots, the light's diffuse scale and the
// fill colour play no part here.
bool setFixedFunctionLight(RenderCore& render, Light& light, const LightingState& state, uint32_t index)
{
    Q7Light* d = light.resolveDescription(state);
    if (!d || index >= static_cast<uint32_t>(RenderStateCache::LightCount))
        return false;
    const LightShadingSettings& settings = render.lightShading;
    gfx::Light record;
    // With a multiplier of 1 the scale is 0.5, so a colour channel of 0.8 under a state multiplier
    // of 1 becomes 0.4.
    const float scale = 0.5f * settings.ffpDiffuseMult;
    record.diffuse = {d->colour[0] * state.diffuseMult[0] * scale, d->colour[1] * state.diffuseMult[1] * scale,
                      d->colour[2] * state.diffuseMult[2] * scale, 0.0f};
    record.falloff = 1.0f;
    // Starting values for a light without a range limit; a limited point light replaces both the
    // attenuation and the range below.
    record.attenuation0 = 1.0f;
    record.range = UnlimitedRange;
    const bool limited = (d->flags & lightflag::RangeLimited) != 0;
    if (d->kind() == Q7Light::PointKind) {
        record.type = gfx::LightType::POINT;
        if (limited) {
            record.attenuation0 = settings.ffpPointAtten[0];
            record.attenuation1 = settings.ffpPointAtten[1];
            record.attenuation2 = settings.ffpPointAtten[2];
            record.range = settings.ffpLightRadiusMult * d->radius;
        }
    } else {
        // Every kind other than a point light is recorded as directional, its limited range taken
        // from the distance instead of the radius.
        record.type = gfx::LightType::DIRECTIONAL;
        if (limited)
            record.range = settings.ffpLightRadiusMult * d->distance();
    }
    const Vector& position = light.world.translation();
    const Vector& direction = light.world.axis(2);
    record.position = {position.x, position.y, position.z};
    record.direction = {direction.x, direction.y, direction.z};
    // Only the cache's requested entry is written here, replacing whatever was requested at that
    // index.
    render.stateCache().lights.requested[index] = record;
    return true;
}
