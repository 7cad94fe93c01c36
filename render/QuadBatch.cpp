// The quad batch's ring: appends and restarts, the draw of a run and the
// device state of its kind (material, still-frame state or plain colours).

#include "render/QuadBatch.h"

#include <cstring>

#include "render/Material.h"
#include "render/RenderCore.h"
#include "render/RenderStateCache.h"
#include "render/ShaderCore.h"
#include "render/TextureHandlerRef.h"
#include "render/TextureStages.h"
#include "render/VideoSystem.h"
#include "render/textures/DXTextureHandler.h"

namespace {

using Op = gfx::TextureOp;
namespace ta = gfx::ta;

// This table and the next are indexed by the run's kind, so their order must follow the kind
// numbers. addVertices refuses kinds outside Points to Triangles, which keeps the index in range.
constexpr int VerticesPerPrimitive[] = {1, 2, 3};
constexpr gfx::PrimitiveType PrimitiveTypes[] = {gfx::PrimitiveType::POINTLIST, gfx::PrimitiveType::LINELIST,
                                                  gfx::PrimitiveType::TRIANGLELIST};
// The still-frame filter shaders: without and with a mask, for modes 1 and 2.
constexpr int FilterShader = 26;
constexpr int MaskedFilterShader = 28;
// The sampler kind the batch binds its textures with.
constexpr int32_t BatchSamplerKind = 0;

// A reference without a current handler counts as no texture at all.
bool hasHandler(const TextureHandlerRef* reference)
{
    return reference && reference->currentHandler();
}

// The same texture: both references unused, or both in use with the same current handler.
bool sameTexture(const TextureHandlerRef* a, const TextureHandlerRef* b)
{
    const bool aUsed = a && a->used;
    const bool bUsed = b && b->used;
    if (!aUsed || !bUsed)
        return aUsed == bUsed;
    return a->currentHandler() == b->currentHandler();
}

// The modes are stored in the reference itself, so this must run before the reference is bound.
// Both are written each time, with 0 for a missing bit, so nothing is left over from the
// reference's earlier use.
void setAddressModes(TextureHandlerRef* reference, uint32_t flags)
{
    if (!reference)
        return;
    reference->addressU = (flags & BatchState::AddressUBit) ? 1 : 0;
    reference->addressV = (flags & BatchState::AddressVBit) ? 1 : 0;
}

} // namespace

// The render core is held by reference and must outlive the batch. The vertex buffer is not made
// here but by the first addVertices.
QuadBatch::QuadBatch(RenderCore& render) : render_(render) {}

// Maps a screen of 1024 by 768 units, with y pointing down, to clip space: (0, 0) gives (-1, 1),
// (512, 384) gives (0, 0) and (1024, 768) gives (1, -1).
const gfx::Matrix& QuadBatch::screenViewMatrix()
{
    static const gfx::Matrix matrix = [] {
        gfx::Matrix m = gfx::Matrix::identity();
        m.at(0, 0) = 1.0f / 512.0f;
        m.at(1, 1) = -1.0f / 384.0f;
        m.at(3, 0) = -1.0f;
        m.at(3, 1) = 1.0f;
        return m;
    }();
    return matrix;
}

// Used as the projection after screenViewMatrix. One screen unit is 1/512 wide and 1/384 high in
// clip space, so the shift is a quarter of a unit to the left and upwards.
const gfx::Matrix& QuadBatch::screenOffsetMatrix()
{
    static const gfx::Matrix matrix = [] {
        gfx::Matrix m = gfx::Matrix::identity();
        m.at(3, 0) = -1.0f / 2048.0f;
        m.at(3, 1) = 1.0f / 1536.0f;
        return m;
    }();
    return matrix;
}

// The shader parameter and the flags are set once per draw, so quads that differ in any of them
// cannot share a run.
bool QuadBatch::sameState(const BatchState& a, const BatchState& b)
{
    return a.shaderMode == b.shaderMode && a.shaderParameter == b.shaderParameter && sameTexture(a.image, b.image) &&
           sameTexture(a.mask, b.mask) && a.imageFlags == b.imageFlags && a.maskFlags == b.maskFlags;
}

// Pending vertices are dropped, not drawn. The flag word and the buffer stay.
void QuadBatch::forgetRun()
{
    used = 0;
    start = 0;
    kind = NoKind;
    material = nullptr;
    state.reset();
}

void QuadBatch::reset()
{
    forgetRun();
    // Any set bit turns into RestartPending alone, so the mode bits and the screen-space bit are
    // lost here; a flag word of zero stays zero.
    flags = flags != 0 ? RestartPending : 0;
}

void QuadBatch::release()
{
    reset();
    stream.release();
}

void QuadBatch::restart()
{
    reset();
    // The frame before may still draw from the kept buffer: no write appends to it.
    if (stream.buffer)
        flags |= RestartPending;
}

// The batch does not own its material. A pointer kept past the material's end would be followed by
// the comparison in the next addVertices or by the draw.
void QuadBatch::forgetMaterial(const Material* gone)
{
    if (gone && material == gone)
        material = nullptr;
}

bool QuadBatch::allocateStream()
{
    // The flag word stays: particles that start the ring keep their screen-space bit.
    forgetRun();
    return stream.allocate(render_.streamDevice(), Capacity, static_cast<int>(sizeof(BatchVertex)), VertexFormat,
                           DXVertexStream::Dynamic);
}

// Adds vertices to the pending run when kind, material and state fit and the ring has room;
// otherwise draws that run and starts the ring again at vertex 0. The new vertices are only
// collected here and reach the screen with a later flush.
bool QuadBatch::addVertices(int32_t newKind, std::span<const float> texCoords0, std::span<const float> texCoords1,
                            std::span<const float> positions, std::span<const float> normals, int count,
                            std::span<const uint32_t> colours, Material* newMaterial, const BatchState* newState)
{
    const auto holds = [count](std::span<const float> values, std::size_t per) {
        return values.empty() || values.size() >= per * static_cast<std::size_t>(count);
    };
    // Checked before anything changes, so refused input leaves the pending run as it was. Normals
    // and texture coordinates may be empty but not too short; colours are not checked, because the
    // copy loop limits their index.
    if (count <= 0 || count > Capacity || newKind < Points || newKind > Triangles ||
        positions.size() < 3 * static_cast<std::size_t>(count) || !holds(normals, 3) || !holds(texCoords0, 2) ||
        !holds(texCoords1, 2))
        return false;
    if (!stream.buffer && !allocateStream())
        return false;

    // Materials are compared by content, so two objects with equal settings can share a run.
    const bool sameMaterial =
        (!material && !newMaterial) || (material && newMaterial && material->equals(*newMaterial));
    const bool sameBatchState = (!state && !newState) || (state && newState && sameState(*state, *newState));
    // After a flush the kind is NoKind and a run of any kind may follow in the ring. Material and
    // state are still remembered from the last run, though, and a difference there restarts the
    // ring.
    bool append = (kind == NoKind || kind == newKind) && !(flags & RestartPending) && sameMaterial && sameBatchState;
    // A call's vertices are never split: with 4 places free, 6 vertices go to the start of the
    // ring.
    if (append && Capacity - used < count) {
        flags |= RestartPending;
        append = false;
    }

    // Only the vertices written are locked, so only they reach the device.
    uint8_t* base = nullptr;
    if (append) {
        // NOOVERWRITE promises the device that vertices it may still be reading are left alone.
        // That holds because the lock begins at `used`, behind everything written so far.
        base = stream.lockVertices(used, count, gfx::lock::NOOVERWRITE);
    } else {
        // The old run must be drawn while kind, material and state still describe it, and before
        // DISCARD gives up the buffer's contents. If the draw fails, the old vertices are dropped
        // with the ring's reset and the new ones are not added.
        const bool flushed = flush();
        flags &= ~RestartPending;
        used = 0;
        start = 0;
        if (!flushed)
            return false;
        base = stream.lockVertices(0, count, gfx::lock::DISCARD);
    }
    if (!base)
        return false;

    auto* vertices = reinterpret_cast<BatchVertex*>(base);
    for (int i = 0; i < count; ++i) {
        BatchVertex& v = vertices[i];
        const auto k = static_cast<std::size_t>(i);
        std::memcpy(v.position.data(), &positions[3 * k], sizeof v.position);
        // For an empty array the field is not written, so its content in the locked memory is
        // undefined.
        if (!normals.empty())
            std::memcpy(v.normal.data(), &normals[3 * k], sizeof v.normal);
        if (!colours.empty())
            v.colour = colours[std::min(k, colours.size() - 1)];
        if (!texCoords0.empty())
            std::memcpy(v.uv0.data(), &texCoords0[2 * k], sizeof v.uv0);
        if (!texCoords1.empty())
            std::memcpy(v.uv1.data(), &texCoords1[2 * k], sizeof v.uv1);
    }
    // `start` stays where it is, so appended vertices extend the run from start to used that flush
    // draws.
    used += count;
    stream.unlock();
    kind = newKind;
    material = newMaterial;
    // The state is copied, but its image and mask are still pointers, so both references, like the
    // material, must live until the run is drawn.
    if (newState)
        state = *newState;
    else
        state.reset();
    return true;
}

// Draws the vertices from start to used as one call. A failed bind or a missing device returns
// before start moves, so the run stays pending for another try.
bool QuadBatch::flush()
{
    if (!pending())
        return true;
    RenderStateCache& cache = render_.stateCache();
    if (!stream.bind(cache))
        return false;
    // The division drops an incomplete last primitive: 12 vertices of a triangle run give 4
    // triangles, 7 give 2.
    const auto primitives = static_cast<uint32_t>((used - start) / VerticesPerPrimitive[kind]);
    // Must come before prepareDraw, which is handed the pass state filled here.
    applyKindState();
    render_.prepareDraw(render_.shaders().passState(), state && state->shaderMode != 0);
    gfx::Device* device = render_.video().device().device();
    if (!device)
        return false;
    const bool drawn =
        gfx::succeeded(device->drawPrimitive(PrimitiveTypes[kind], static_cast<uint32_t>(start), primitives));
    // The run is finished even when the draw call failed, so it is not tried again. Only the kind
    // is forgotten; material and state stay for the comparison in addVertices.
    start = used;
    kind = NoKind;
    // Takes back the vertex-colour states of applyFixedDefaults, so that later draws get their
    // ambient colour from the material again.
    cache.setRenderState(RenderStateCache::ColorVertex, 0);
    cache.setRenderState(RenderStateCache::AmbientMaterialSource,
                         static_cast<uint32_t>(gfx::MaterialColorSource::MATERIAL));
    return drawn;
}

// The flag outlives the flush, so the next addVertices starts the ring again even when its
// material and state would fit.
bool QuadBatch::finishPass()
{
    flags |= RestartPending;
    return pending() ? flush() : true;
}

void QuadBatch::clearModes()
{
    for (const uint32_t mode : {Mode80, Mode40, Mode20, Mode400}) {
        if (flags & mode) {
            // The pending run is drawn before the bit goes, so it is drawn under the flags it was
            // collected with.
            finishPass();
            flags &= ~mode;
        }
    }
}

void QuadBatch::changeScreenSpace(bool on)
{
    if (((flags & ScreenSpaceParticles) != 0) == on)
        return;
    // setTransforms reads the bit at draw time, so vertices collected under the old setting must
    // be drawn before it changes.
    finishPass();
    flags = on ? flags | ScreenSpaceParticles : flags & ~ScreenSpaceParticles;
}

void QuadBatch::applyKindState()
{
    // A material takes precedence over a state, and plain colours are used only when neither is
    // set.
    if (material)
        applyMaterialState();
    else if (state)
        applyStillFrameState();
    else
        applyPlainState();

    RenderPassState& pass = render_.shaders().passState();
    pass.setCullMode(cullmode::None);
    if (!material && !state) {
        pass.setAlphaMode(alphamode::Off);
        pass.setBlendMode(blendmode::Alpha);
        pass.setFog(fogmode::Off, 0.0f, 0.0f);
        pass.setDepthFunction(depthfunc::LessEqual);
    }
    setTransforms();
    applyFixedDefaults();
}

void QuadBatch::applyMaterialState()
{
    RenderStateCache& cache = render_.stateCache();
    render_.shaders().clearCurrentShaders();
    material->applyConstants(render_, nullptr, nullptr, true);
    material->slots[Material::DiffuseSlot].bind(render_, material->samplerKinds[Material::DiffuseSlot], 0, false);
    // Stage 0 multiplies texture and vertex colour, and stage 1 multiplies by the material colour
    // and doubles the result: 0.8 * 0.5 = 0.4, then 0.4 * 0.5 * 2 = 0.4. Alpha is not doubled.
    setTextureStage(cache, 0, {Op::MODULATE, ta::TEXTURE, ta::DIFFUSE, Op::MODULATE, ta::TEXTURE, ta::DIFFUSE, 0,
                               ta::CURRENT, gfx::ttff::DISABLE});
    setTextureStage(cache, 1, {Op::MODULATE2X, ta::CURRENT, ta::TFACTOR, Op::MODULATE, ta::CURRENT, ta::TFACTOR, 0,
                               ta::CURRENT, {}});
    setTextureStage(cache, 2, DisabledStage);
    cache.setRenderState(RenderStateCache::TextureFactor, material->packedColor());
}

void QuadBatch::applyPlainState()
{
    RenderStateCache& cache = render_.stateCache();
    render_.shaders().clearCurrentShaders();
    setTextureStage(cache, 0, {Op::SELECTARG1, ta::DIFFUSE, {}, Op::SELECTARG1, ta::DIFFUSE, {}, 0, ta::CURRENT, {}});
    setTextureStage(cache, 1, DisabledStage);
}

void QuadBatch::applyStillFrameState()
{
    RenderStateCache& cache = render_.stateCache();
    ShaderCore& shaders = render_.shaders();
    RenderPassState& pass = shaders.passState();
    setAddressModes(state->image, state->imageFlags);
    setAddressModes(state->mask, state->maskFlags);
    pass.setAlphaMode(alphamode::Smooth);
    pass.setBlendMode(blendmode::Alpha);
    pass.setCullMode(cullmode::None);
    pass.setFog(fogmode::Off, 0.0f, 0.0f);
    pass.setDepthFunction(depthfunc::Always);

    const bool masked = hasHandler(state->mask);
    if (state->shaderMode != 0) {
        const bool filter = state->shaderMode == 1 || state->shaderMode == 2;
        // Mode 1 picks shader 26 and mode 2 picks 27; with a mask they pick 28 and 29. Any other
        // mode except 0 picks shader 0.
        const int index = filter ? (masked ? MaskedFilterShader : FilterShader) + state->shaderMode - 1 : 0;
        if (Shader* shader = shaders.selectShader(index)) {
            if (VertexData* parameter = shader->variable(ShaderVariablesMapper::TT1))
                parameter->set(state->shaderParameter, 0.0f, 0.0f, 0.0f);
            if (state->image) {
                bindSamplerTexture(render_, shader->variable(ShaderVariablesMapper::DiffuseMap), *state->image,
                                   BatchSamplerKind, false);
                bindSamplerTexture(render_, shader->variable(ShaderVariablesMapper::LightMap), *state->image,
                                   BatchSamplerKind, false);
            }
        }
    } else {
        shaders.resetBindings();
        shaders.clearCurrentShaders();
        const DXTextureHandler* image = state->image ? state->image->currentHandler() : nullptr;
        // An image without alpha takes its alpha from the vertex colour alone; otherwise texture
        // and vertex alpha are multiplied. The colour is doubled either way, so a vertex colour of
        // 0.5 shows the image unchanged.
        const bool opaqueImage = image && !(image->stateFlags & texturestate::HasAlpha);
        setTextureStage(cache, 0, {Op::MODULATE2X, ta::TEXTURE, ta::DIFFUSE,
                                   opaqueImage ? Op::SELECTARG1 : Op::MODULATE, opaqueImage ? ta::DIFFUSE : ta::TEXTURE,
                                   ta::DIFFUSE, 0, ta::CURRENT, {}});
        setTextureStage(cache, 1, DisabledStage);
        cache.setRenderState(RenderStateCache::FillMode, static_cast<uint32_t>(gfx::FillMode::SOLID));
        if (state->image)
            state->image->bind(render_, BatchSamplerKind, 0, false);
        if (masked) {
            // Replaces the disabled stage 1: the colour passes through, and the alpha is
            // multiplied by the mask's, read with the second set of texture coordinates. An alpha
            // of 0.5 under a mask of 0.5 ends as 0.25.
            setTextureStage(cache, 1, {Op::SELECTARG1, ta::CURRENT, {}, Op::MODULATE, ta::CURRENT, ta::TEXTURE, 1,
                                       ta::CURRENT, {}});
            setTextureStage(cache, 2, DisabledStage);
            state->mask->bind(render_, BatchSamplerKind, 1, false);
        }
    }
    cache.setStageState(0, RenderStateCache::TextureTransformFlags, gfx::ttff::DISABLE);
    cache.setStageState(1, RenderStateCache::TextureTransformFlags, gfx::ttff::DISABLE);
    // Replaces the alpha blending chosen at the top for additive images; the mask's flags have no
    // say in it.
    pass.setBlendMode((state->imageFlags & BatchState::Additive) ? blendmode::AddOne : blendmode::Alpha);
}

void QuadBatch::setTransforms()
{
    RenderStateCache& cache = render_.stateCache();
    cache.setTransform(RenderStateCache::World, gfx::Matrix::identity());
    // Screen-space particles are drawn with the view and projection already in the cache; only the
    // world matrix is reset.
    if (flags & ScreenSpaceParticles)
        return;
    if (state) {
        cache.setTransform(RenderStateCache::View, screenViewMatrix());
        cache.setTransform(RenderStateCache::Projection, screenOffsetMatrix());
    } else {
        const ShaderTransforms& camera = render_.shaders().transforms();
        cache.setTransform(RenderStateCache::View, camera.view);
        cache.setTransform(RenderStateCache::Projection, camera.projection);
    }
}

// Turns lighting and all requested lights off and lets the vertex colours through. It runs last in
// applyKindState, so its fill mode and lighting states win over those set for the material or
// still frame.
void QuadBatch::applyFixedDefaults()
{
    RenderStateCache& cache = render_.stateCache();
    gfx::Material fixed;
    fixed.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    cache.requestedMaterial = fixed;
    cache.setRenderState(RenderStateCache::AmbientMaterialSource,
                         static_cast<uint32_t>(gfx::MaterialColorSource::COLOR1));
    for (uint8_t& enabled : cache.lightEnables.requested)
        enabled = 0;
    cache.setRenderState(RenderStateCache::Lighting, 0);
    cache.setRenderState(RenderStateCache::ColorVertex, 1);
    cache.setRenderState(RenderStateCache::FillMode, static_cast<uint32_t>(gfx::FillMode::SOLID));
    cache.setRenderState(RenderStateCache::Ambient, 0xFFFFFFFFu);
}
