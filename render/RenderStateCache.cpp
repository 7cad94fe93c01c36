// The render-state cache: start state, invalidation, device defaults and commit.

#include "render/RenderStateCache.h"

#include <bit>

#include "core/Logger.h"
#include "render/streams/VertexFormat.h"

namespace {

using RS = gfx::RenderState;

// Holds down the number of device calls by sending only states that changed. The setters write a
// requested value and, for samplers, stages and transforms, raise a dirty flag; commit compares
// requested with sent, passes the differences to the device and records them. initialize takes the
// device to be in its start state, while invalidate makes the sent values unknown so that they go
// out again. resetDevice needs its order: invalidate, then the new requests, then a commit. The
// tables here turn cache indices into device states, so they must follow the header's enums entry
// by entry.
constexpr RS RenderStates[RenderStateCache::RenderStateCount] = {
    RS::LOCALVIEWER, RS::ZENABLE, RS::FILLMODE, RS::SHADEMODE, RS::ZWRITEENABLE, RS::ALPHATESTENABLE,
    RS::SRCBLEND, RS::DESTBLEND, RS::CULLMODE, RS::ZFUNC, RS::ALPHAREF, RS::ALPHAFUNC, RS::ALPHABLENDENABLE,
    RS::CLIPPING, RS::LIGHTING, RS::AMBIENT, RS::SPECULARENABLE, RS::FOGENABLE, RS::FOGCOLOR, RS::FOGTABLEMODE,
    RS::FOGSTART, RS::FOGEND, RS::FOGDENSITY, RS::RANGEFOGENABLE, RS::FOGVERTEXMODE, RS::COLORVERTEX,
    RS::CLIPPLANEENABLE, RS::POINTSPRITEENABLE, RS::POINTSCALEENABLE, RS::COLORWRITEENABLE, RS::BLENDOP,
    RS::SLOPESCALEDEPTHBIAS, RS::BLENDFACTOR, RS::DEPTHBIAS, RS::SEPARATEALPHABLENDENABLE, RS::TEXTUREFACTOR,
    RS::AMBIENTMATERIALSOURCE, RS::DIFFUSEMATERIALSOURCE, RS::STENCILENABLE, RS::STENCILFUNC, RS::STENCILREF,
    RS::STENCILMASK, RS::STENCILWRITEMASK, RS::STENCILFAIL, RS::STENCILPASS, RS::STENCILZFAIL,
};

using SS = gfx::SamplerState;
// The array size catches one entry too many, but one too few still compiles and leaves a zero at
// the end. MAGFILTER is entry 4 here because MagFilter is 4 in SamplerIndex.
constexpr SS SamplerStates[RenderStateCache::SamplerStateCount] = {
    SS::ADDRESSU,  SS::ADDRESSV,  SS::ADDRESSW,      SS::BORDERCOLOR, SS::MAGFILTER,
    SS::MINFILTER, SS::MIPFILTER, SS::MIPMAPLODBIAS, SS::MAXMIPLEVEL, SS::MAXANISOTROPY,
};

using TS = gfx::StageState;
// commit tests the loop index against TexCoordIndex (6) and TextureTransformFlags (7), so a
// changed order here would also move its shader override to the wrong states.
constexpr TS StageStates[RenderStateCache::StageStateCount] = {
    TS::COLOROP,       TS::COLORARG1,             TS::COLORARG2, TS::ALPHAOP,   TS::ALPHAARG1, TS::ALPHAARG2,
    TS::TEXCOORDINDEX, TS::TEXTURETRANSFORMFLAGS, TS::COLORARG0, TS::ALPHAARG0, TS::RESULTARG, TS::CONSTANT,
};

// The sampler defaults of a fresh device, and those the engine asks for.
constexpr uint32_t DeviceSamplerDefaults[RenderStateCache::SamplerStateCount] = {1, 1, 1, 0, 1, 1, 0, 0, 0, 1};
// Differs from the device's defaults in entries 4 to 6 alone, the three filters: 1, 1, 0 there and
// 2, 2, 2 here.
constexpr uint32_t EngineSamplerDefaults[RenderStateCache::SamplerStateCount] = {1, 1, 1, 0, 2, 2, 2, 0, 0, 1};

// The light comparison of every commit: the same answer as the lights'
// equality, every member compared without a branch.
static_assert(sizeof(gfx::Light) == 104, "stateCacheSameLight compares every member of a light");
// The 104 bytes are 4 for the type, 48 for three colours, 24 for two vectors and 28 for seven
// floats; a new member changes the size and stops the build until it is compared here too. A light
// holding a NaN never equals itself, so it is sent at each commit.
bool stateCacheSameLight(const gfx::Light& a, const gfx::Light& b)
{
    // A single & on the bools evaluates all four comparisons, where && would branch after each.
    const auto sameColor = [](const gfx::ColorValue& x, const gfx::ColorValue& y) {
        return (x.r == y.r) & (x.g == y.g) & (x.b == y.b) & (x.a == y.a);
    };
    const auto sameVector = [](const gfx::Vector3& x, const gfx::Vector3& y) {
        return (x.x == y.x) & (x.y == y.y) & (x.z == y.z);
    };
    return (a.type == b.type) & sameColor(a.diffuse, b.diffuse) & sameColor(a.specular, b.specular) &
           sameColor(a.ambient, b.ambient) & sameVector(a.position, b.position) &
           sameVector(a.direction, b.direction) & (a.range == b.range) & (a.falloff == b.falloff) &
           (a.attenuation0 == b.attenuation0) & (a.attenuation1 == b.attenuation1) &
           (a.attenuation2 == b.attenuation2) & (a.theta == b.theta) & (a.phi == b.phi);
}

// Works on the nested arrays of a StateBlock, whose own fill would take a whole row instead of a
// single value.
template <typename T>
void fill2(T& table, uint32_t value)
{
    for (auto& row : table)
        row.fill(value);
}

} // namespace

// The index is not checked: it must be 0 to RenderStateCount - 1.
gfx::RenderState RenderStateCache::renderStateOf(int index)
{
    return RenderStates[index];
}

gfx::SamplerState RenderStateCache::samplerStateOf(int index)
{
    return SamplerStates[index];
}

gfx::StageState RenderStateCache::stageStateOf(int index)
{
    return StageStates[index];
}

// Texture transforms lie between Projection and World in the cache, so the last line handles
// indices 2 to 9: index 5 gives TEXTURE0 + 3. Any other number also ends up there, so callers must
// stay within 0 to 10.
gfx::TransformType RenderStateCache::transformOf(int index)
{
    if (index == View)
        return gfx::TransformType::VIEW;
    if (index == Projection)
        return gfx::TransformType::PROJECTION;
    if (index == World)
        return gfx::TransformType::WORLD;
    return static_cast<gfx::TransformType>(static_cast<uint32_t>(gfx::TransformType::TEXTURE0) + (index - Texture0));
}

std::string RenderStateCache::declarationName(int index)
{
    return vertexformat::displayName(index);
}

// The flag is raised even when the value is the same, since commit makes the real comparison.
// Writing to the requested table without the flag would leave the change unsent, as commit skips
// clean samplers.
void RenderStateCache::setSamplerState(int sampler, int state, uint32_t value)
{
    samplers.requested[static_cast<std::size_t>(sampler)][static_cast<std::size_t>(state)] = value;
    samplers.dirty[static_cast<std::size_t>(sampler)] = 1;
}

void RenderStateCache::setStageState(int stage, int state, uint32_t value)
{
    stages.requested[static_cast<std::size_t>(stage)][static_cast<std::size_t>(state)] = value;
    stages.dirty[static_cast<std::size_t>(stage)] = 1;
}

// Takes a cache index, not a device transform type; the matrix is copied, so the caller's may
// change afterwards.
void RenderStateCache::setTransform(int index, const gfx::Matrix& matrix)
{
    transforms.requested[static_cast<std::size_t>(index)] = matrix;
    transformDirty[static_cast<std::size_t>(index)] = 1;
}

// Requested and sent become equal, so the next commit sends nothing for these until someone asks
// again. Requests made before the call are lost, which is why resetDevice sets the material after
// invalidate and not before.
void RenderStateCache::clearBindings()
{
    requestedDeclaration = sentDeclaration = NoDeclaration;
    requestedStream = sentStream = nullptr;
    requestedStride = sentStride = 0;
    requestedIndices = sentIndices = nullptr;
    lights.requested.fill({});
    lights.sent.fill({});
    lightEnables.requested.fill(0);
    lightEnables.sent.fill(0);
    requestedMaterial = sentMaterial = {};
    requestedVertexShader = sentVertexShader = nullptr;
    requestedPixelShader = sentPixelShader = nullptr;
}

// Makes no device call. It must match a device in its start state, because whatever is marked as
// sent here will not be sent until a different value is requested.
void RenderStateCache::initialize(bool fixedPipeline)
{
    samplers.fixedPipeline = fixedPipeline;
    for (int i = 0; i < SamplerCount; ++i) {
        for (int s = 0; s < SamplerStateCount; ++s)
            samplers.requested[static_cast<std::size_t>(i)][static_cast<std::size_t>(s)] = DeviceSamplerDefaults[s];
    }
    // Equal tables and clean flags mean that the first commit sends no sampler state unless one is
    // set in between.
    samplers.sent = samplers.requested;
    samplers.dirty.fill(0);

    // commit reads this flag to decide whether a bound shader overrides the texture coordinate
    // states.
    stages.fixedPipeline = fixedPipeline;
    setStageState(0, ColorOp, 1);
    setStageState(0, AlphaOp, 1);
    setStageState(0, TexCoordIndex, 0);
    setStageState(0, ResultArg, 1);

    // A render state nobody has requested stays Unknown on both sides, so commit finds no
    // difference and leaves the device's own value alone.
    renderStates.requested.fill(Unknown);
    renderStates.sent.fill(Unknown);

    transforms.requested.fill(gfx::Matrix::identity());
    transforms.sent.fill(gfx::Matrix::identity());
    transformDirty.fill(0);
    clearBindings();
}

// Requests for samplers, stages, render states and transforms survive and are sent again; those
// that clearBindings covers do not, so draw paths must ask for them anew.
void RenderStateCache::invalidate()
{
    fill2(samplers.sent, Unknown);
    // Needed besides the Unknown values: commit does not look at a clean sampler, however much its
    // sent values differ.
    samplers.dirty.fill(1);
    fill2(stages.sent, Unknown);
    stages.dirty.fill(1);
    renderStates.sent.fill(Unknown);
    // Sent matrices of all-ones words (never equal to a request) make the next
    // commit send every transform again, as it does the other states.
    gfx::Matrix unknown;
    // The bits are copied as they are. Converting the number instead would give about 4.29e9, an
    // ordinary float that a matrix could hold.
    unknown.m.fill(std::bit_cast<float>(Unknown));
    transforms.sent.fill(unknown);
    transformDirty.fill(1);
    clearBindings();
}

// Without a device nothing changes, not even the requests. Otherwise the device has received the
// defaults by the time this returns, through the direct calls and the final commit.
void RenderStateCache::resetDevice(gfx::Device* device, bool antiAliasing)
{
    if (!device)
        return;
    invalidate();
    setTransform(View, gfx::Matrix::identity());
    setTransform(Projection, gfx::Matrix::identity());
    setTransform(World, gfx::Matrix::identity());
    requestedVertexShader = nullptr;
    requestedPixelShader = nullptr;

    // Runs over the 8 stages, so samplers 8 to 15 keep their earlier requests; invalidate marked
    // them dirty and the final commit sends those again. The light enables share the loop because
    // LightCount is 8 as well.
    for (int i = 0; i < StageCount; ++i) {
        const auto stage = static_cast<uint32_t>(i);
        setTransform(Texture0 + i, gfx::Matrix::identity());
        lightEnables.requested[static_cast<std::size_t>(i)] = 0;
        device->setTexture(stage, nullptr);
        static constexpr uint32_t StageDefaults[StageStateCount] = {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0};
        for (int s = 0; s < StageStateCount; ++s)
            setStageState(i, s, StageDefaults[s]);
        // These have no place in the cache's tables, so they go straight to the device, and no
        // later commit will restore them.
        for (const TS direct : {TS::BUMPENVMAT00, TS::BUMPENVMAT01, TS::BUMPENVMAT10, TS::BUMPENVMAT11,
                                TS::BUMPENVLSCALE, TS::BUMPENVLOFFSET})
            device->setTextureStageState(stage, direct, 0);
        for (int s = 0; s < SamplerStateCount; ++s)
            setSamplerState(i, s, EngineSamplerDefaults[s]);
        device->setSamplerState(stage, SS::SRGBTEXTURE, 0);
        device->setSamplerState(stage, SS::ELEMENTINDEX, 0);
        device->setSamplerState(stage, SS::DMAPOFFSET, 256);
    }

    // Direct sends leave the cached pair untouched. A few of these states, such as DEPTHBIAS, are
    // cached too; for them the request sent by the final commit comes later and decides.
    const std::pair<RS, uint32_t> direct[] = {
        {RS::LASTPIXEL, 1}, {RS::STENCILENABLE, 0}, {RS::NORMALIZENORMALS, 0}, {RS::SPECULARMATERIALSOURCE, 0},
        {RS::EMISSIVEMATERIALSOURCE, 0}, {RS::AMBIENTMATERIALSOURCE, 1}, {RS::DIFFUSEMATERIALSOURCE, 0},
        {RS::VERTEXBLEND, 0}, {RS::CLIPPLANEENABLE, 0}, {RS::POINTSPRITEENABLE, 0},
        {RS::INDEXEDVERTEXBLENDENABLE, 0}, {RS::TWEENFACTOR, 0}, {RS::ENABLEADAPTIVETESSELLATION, 0},
        {RS::DEPTHBIAS, 0}, {RS::SEPARATEALPHABLENDENABLE, 0}, {RS::MULTISAMPLEANTIALIAS, antiAliasing ? 1u : 0u},
        {RS::DITHERENABLE, 1},
    };
    for (const auto& [state, value] : direct)
        device->setRenderState(state, value);

    // Values in RenderStateIndex order for entries 0 to 35, LocalViewer to TextureFactor: entry
    // 29, ColorWriteEnable, is 15. Inserting a state into the enum shifts all that follow.
    static constexpr uint32_t Requests[] = {
        1, 1, 3, 2, 1, 0, 2, 2, 3, 4, 0, 8, 0, 1, 0, 0, 0, 0, 0, 0, 100, 100,
        0, 0, 0, 0, 0, 0, 0, 15, 1, 0, 0xFFFFFFFFu, 0, 0, 0,
    };
    for (int i = 0; i < static_cast<int>(std::size(Requests)); ++i)
        setRenderState(i, Requests[i]);
    // Index 37 lies past the end of the list, so it is set by name. Entry 36 and the stencil
    // entries 38 to 45 keep the requests they had.
    setRenderState(DiffuseMaterialSource, 0);

    // invalidate left the sent material at its default, so this white one differs and goes out
    // with the commit.
    requestedMaterial = {};
    requestedMaterial.diffuse = {1, 1, 1, 1};
    requestedMaterial.ambient = {1, 1, 1, 1};
    commit(device);
}

// Shaders come first because the stage loop below depends on which ones are bound. Apart from the
// declaration and the lights, results of the device calls are not looked at.
void RenderStateCache::commit(gfx::Device* device)
{
    if (!device)
        return;
    if (requestedVertexShader != sentVertexShader) {
        sentVertexShader = requestedVertexShader;
        device->setVertexShader(sentVertexShader);
    }
    if (requestedPixelShader != sentPixelShader) {
        sentPixelShader = requestedPixelShader;
        device->setPixelShader(sentPixelShader);
    }

    // Only a sampler asked for a state since the last commit can differ.
    for (int i = 0; i < SamplerCount; ++i) {
        if (!samplers.dirty[static_cast<std::size_t>(i)])
            continue;
        auto& requested = samplers.requested[static_cast<std::size_t>(i)];
        auto& sent = samplers.sent[static_cast<std::size_t>(i)];
        for (int s = 0; s < SamplerStateCount; ++s) {
            const auto at = static_cast<std::size_t>(s);
            if (requested[at] != sent[at]) {
                sent[at] = requested[at];
                device->setSamplerState(static_cast<uint32_t>(i), SamplerStates[s], sent[at]);
            }
        }
    }
    samplers.dirty.fill(0);

    // Uses the sent pointers, which the two blocks above have just brought up to date. One shader
    // of either kind is enough.
    const bool shaderBound = sentVertexShader || sentPixelShader;
    for (int i = 0; i < StageCount; ++i) {
        const auto stage = static_cast<std::size_t>(i);
        if (!stages.dirty[stage])
            continue;
        for (int s = 0; s < StageStateCount; ++s) {
            uint32_t value = stages.requested[stage][static_cast<std::size_t>(s)];
            // The override changes what is sent, not the request: with a shader bound, stage 3
            // gets TexCoordIndex 3 even if 0 was asked for. The sent table records the 3, so the 0
            // goes out once the stage is dirty again without a shader. A shader change alone does
            // not revisit a clean stage; ShaderCore::resetTexCoordIndices marks them dirty.
            if (!stages.fixedPipeline && shaderBound) {
                if (s == TexCoordIndex)
                    value = static_cast<uint32_t>(i);
                else if (s == TextureTransformFlags)
                    value = 0;
            }
            uint32_t& sent = stages.sent[stage][static_cast<std::size_t>(s)];
            if (value != sent) {
                sent = value;
                device->setTextureStageState(static_cast<uint32_t>(i), StageStates[s], value);
            }
        }
        stages.dirty[stage] = 0;
    }

    // Render states have no dirty flags, so all 46 pairs are compared at each commit.
    for (int i = 0; i < RenderStateCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (renderStates.requested[at] != renderStates.sent[at]) {
            device->setRenderState(RenderStates[i], renderStates.requested[at]);
            renderStates.sent[at] = renderStates.requested[at];
        }
    }

    for (int i = 0; i < TransformCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (!transformDirty[at])
            continue;
        // The flag only says that a matrix was set; setting the same one again stops here without
        // a device call.
        if (transforms.requested[at] != transforms.sent[at]) {
            transforms.sent[at] = transforms.requested[at];
            device->setTransform(transformOf(i), transforms.sent[at]);
        }
        transformDirty[at] = 0;
    }

    if (requestedDeclaration != sentDeclaration) {
        // Recorded before the call, so a failing declaration is logged once and not at every draw.
        // Only the index is compared: a new pointer in declarations under the same index is not
        // noticed. NoDeclaration, 50, lies outside the table of 49 and gives null.
        sentDeclaration = requestedDeclaration;
        gfx::VertexDeclaration* declaration =
            sentDeclaration >= 0 && sentDeclaration < DeclarationCount ? declarations[static_cast<std::size_t>(sentDeclaration)]
                                                                       : nullptr;
        if (gfx::failed(device->setVertexDeclaration(declaration)))
            engineLog().error("Can't set vertex stream declaration [%s]", declarationName(sentDeclaration).c_str());
    }

    // A new stride alone is enough to send the stream again, as the device takes both in one call.
    if (requestedStream != sentStream || requestedStride != sentStride) {
        device->setStreamSource(0, requestedStream, 0, requestedStride);
        sentStream = requestedStream;
        sentStride = requestedStride;
    }
    if (requestedIndices != sentIndices) {
        sentIndices = requestedIndices;
        // A null request is recorded but not sent, so the device keeps its old buffer; asking for
        // that buffer later sends it again.
        if (sentIndices)
            device->setIndices(sentIndices);
    }

    for (int i = 0; i < LightCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // Stays true for an unchanged light, so switching one on or off needs no new setLight. The
        // parameters go first, so a light that comes on already has its new values.
        bool lightSent = true;
        if (!stateCacheSameLight(lights.requested[at], lights.sent[at])) {
            lights.sent[at] = lights.requested[at];
            lightSent = gfx::succeeded(device->setLight(static_cast<uint32_t>(i), lights.sent[at]));
        }
        if (lightSent && lightEnables.requested[at] != lightEnables.sent[at]) {
            lightEnables.sent[at] = lightEnables.requested[at];
            device->lightEnable(static_cast<uint32_t>(i), lightEnables.sent[at] != 0);
        }
    }

    if (requestedMaterial != sentMaterial) {
        sentMaterial = requestedMaterial;
        device->setMaterial(sentMaterial);
    }
}
