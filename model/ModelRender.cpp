// A model's render passes: the subset draw with its choice between lights
// drawn in passes of their own and lights folded into the fill colour, the
// set-ups and geometry the material passes ask for, the whole-element draw at
// the texture level, the depth pass, the shadow passes and the rain map.

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "core/Logger.h"
#include "core/MatrixRoutines.h"
#include "model/MeshInstance.h"
#include "model/Model.h"
#include "model/ModelScene.h"
#include "model/ModelSettings.h"
#include "model/Q7ModelDefault.h"
#include "physics/ClothRenderData.h"
#include "render/Material.h"
#include "render/MaterialPasses.h"
#include "render/RenderCore.h"
#include "render/RenderPassState.h"
#include "render/RenderStateCache.h"
#include "render/Shader.h"
#include "render/ShaderCore.h"
#include "render/VideoSystem.h"

namespace {

using ShaderVar = ShaderVariablesMapper::Index;

// The pass state's cull code for pass p of a material with cull mode m: entry
// m + 3p, by the material's handedness flag.
constexpr std::array<std::array<int32_t, 6>, 2> SubsetCullCodes{{{2, 0, 1, 2, 0, 2}, {1, 0, 2, 1, 0, 1}}};
// The model's per-subset mark of a light drawn in a pass of its own.
constexpr uint32_t OwnPassMark = 1u << 31;
// The most slots the fixed pass fills; the model light setting can lower that number but not raise
// it.
constexpr uint32_t FixedLightSlots = 8;

// The triple product of the axes is the determinant of the matrix's 3x3 part. Unit axes mirrored
// along one of them, as with a scale of (-1, 1, 1), give -1 and so false; a matrix flattened to
// zero volume gives false too.
bool positiveDeterminant(const Matrix43& m)
{
    return dot(cross(m.axis(0), m.axis(1)), m.axis(2)) > 0.0f;
}

// A cloth's vertices as the device reads them: position, normal and two pairs
// of texture coordinates.
constexpr int ClothVertexFormat = 16;

// The cloth's device streams, made for its current counts and filled from the
// arrays its layer cloth last wrote; until the cloth writes again they are left
// as they are. False when there is nothing to draw or the device refuses.
bool refreshClothStreams(ClothRenderData& cloth, RenderCore& render)
{
    const auto vertices = static_cast<int>(cloth.numVertices);
    const auto indices = static_cast<int>(cloth.numIndices);
    // An empty cloth is refused before any buffer is touched, so its old streams stay allocated.
    if (vertices == 0 || indices == 0)
        return false;
    DXVertexStream& vertexStream = cloth.vertexStream;
    DXIndexStream& indexStream = cloth.indexStream;
    // Both buffers must exist and match the current counts exactly. A cloth that shrank is remade
    // as well as one that grew, since the stream's own counts are what is compared here.
    const bool sized = vertexStream.buffer && indexStream.buffer && vertexStream.vertexCount == vertices &&
                       indexStream.indexCount == indices;
    if (sized && cloth.dirtyFlags == 0)
        return true;
    if (!sized) {
        // A torn cloth has more vertices and triangles than before.
        vertexStream.release();
        const StreamDevice device = render.streamDevice();
        if (!vertexStream.allocate(device, vertices, static_cast<int>(sizeof(ClothRenderVertex)), ClothVertexFormat,
                                   DXVertexStream::Dynamic) ||
            !indexStream.allocate(device, indices))
            return false;
    }
    // Discarding the old contents lets the device hand out fresh memory instead of waiting for
    // draws that still read the buffer. It also means that all vertices have to be written again,
    // which the copy below does.
    uint8_t* target = vertexStream.lock(platform::gfx::lock::DISCARD);
    if (!target)
        return false;
    std::memcpy(target, cloth.vertices.data(), sizeof(ClothRenderVertex) * static_cast<std::size_t>(vertices));
    vertexStream.unlock();
    if (!indexStream.write(std::span<const uint32_t>(cloth.indices.data(), static_cast<std::size_t>(indices)), 0))
        return false;
    // Cleared only after both streams were written: if a lock or write fails while the cloth is
    // marked dirty, the mark stays and the next draw tries again.
    cloth.dirtyFlags = 0;
    return true;
}

// One subset (or, with a negative subset, one stream) of a model element as
// the material passes see it: the element's light list with this subset's
// marks, its matrices and its geometry.
class ModelSubsetTarget final : public MaterialPassTarget {
public:
    ModelSubsetTarget(Model& model, ModelElement& element, Q7Mesh& level, int32_t subset, int32_t group)
        : model_(model), element_(element), level_(level), subset_(subset), group_(group)
    {
        // One mark for each light, all zero. Until chooseLights runs, no light has a pass of its
        // own, which is how the depth, shadow and rain passes use a target. The list is sized
        // once, so the element's lights must not change while the target lives.
        marks_.assign(element.lights.size(), 0);
    }

    // The subset's material of the element's current level, or null.
    Material* material() const
    {
        // The level is used as an index unchecked here; elementLevelOf has already refused levels
        // out of range.
        auto& materials = element_.lods[static_cast<std::size_t>(element_.lod)].materials;
        if (subset_ < 0 || static_cast<std::size_t>(subset_) >= materials.size())
            return nullptr;
        return materials[static_cast<std::size_t>(subset_)].get();
    }

    // Marks the lights drawn in passes of their own and folds the others into
    // the material's fill colour; the element's lightPasses counts the passes.
    // Fields are written only when they change: the lines of every drawn
    // subset then stay clean from frame to frame.
    void chooseLights(RenderCore& render, Material& material, bool far, bool noLights)
    {
        // The sum starts from black for each subset, so fill light from an earlier frame or a
        // nearer distance does not pile up.
        std::array<float, 3> fill{};
        int32_t passes = 0;
        ModelScene* scene = model_.scene();
        for (std::size_t i = 0; i < element_.lights.size(); ++i) {
            marks_[i] = 0;
            const uint32_t flags = scene ? scene->lightFlags(element_.lights[i]) : 0;
            if (flags == 0 || !servesMaterial(flags, material))
                continue;
            // Beyond the fill distance only lights flagged as fill are folded in; with `noLights`
            // every serving light is. A folded light keeps a zero mark, so it is not also drawn in
            // a pass and counted twice.
            if (noLights || ((flags & lightobject::Fill) && far)) {
                scene->addFillLight(render, element_.lights[i], material.header.environment, fill);
                continue;
            }
            marks_[i] = OwnPassMark;
            // A Hollywood light takes three passes and any other takes one: one of each gives
            // lightPasses = 4.
            passes += (flags & lightobject::Hollywood) ? 3 : 1;
        }
        if (material.fillColor != fill)
            material.fillColor = fill;
        // The count belongs to the element, not the subset, so each subset's choice replaces that
        // of the subset drawn before it.
        if (element_.lightPasses != passes)
            element_.lightPasses = passes;
    }

    // Loads the constants of one shader pass: matrices first, then either the material's colours
    // or one light's, then the eye, ambient, bones and the material's own constants. A negative
    // `light` is the pass without a light of its own; otherwise it indexes the element's light
    // list.
    void setupElementShaderPass(Material& material, Shader* vertexShader, Shader* pixelShader, int32_t light,
                                int32_t subPass, int32_t) override
    {
        // Comes first because the matrices, the inverse and the handedness flag that drawGeometry
        // reads all follow from it.
        const Matrix43 world = placeWorld(material);
        const gfx::Matrix device = toDeviceMatrix(world);
        // The same world matrix goes to all three variables; the mode tells the variable which
        // camera matrices to combine it with.
        setMatrix(vertexShader, ShaderVar::World, device, matrixmode::AsIs);
        setMatrix(vertexShader, ShaderVar::WorldViewProjection, device, matrixmode::ViewProjection);
        setMatrix(vertexShader, ShaderVar::WorldView, device, matrixmode::View);
        setCamera(vertexShader, ShaderVar::ViewProjection, cameratransform::ViewProjection);
        setCamera(vertexShader, ShaderVar::ViewInverse, cameratransform::InverseView);
        RenderCore* render = model_.renderCore();
        for (Shader* shader : {vertexShader, pixelShader}) {
            if (VertexData* v = shaderVariable(shader, ShaderVar::Time); v && render)
                v->setXYZ(render->shaders().shaderTime());
        }
        // Takes world-space positions into the space of the geometry, for both the light and the
        // eye below.
        const Matrix43 inverse = Matrix43::invert(world);
        ModelScene* scene = model_.scene();
        if (light < 0) {
            const auto& diffuse = material.colors[Material::DiffuseColor];
            const auto& specular = material.colors[Material::SpecularColor];
            setShaderVector(pixelShader, ShaderVar::ColorDiffuse, diffuse[0], diffuse[1], diffuse[2], diffuse[3]);
            setShaderVector(pixelShader, ShaderVar::ColorSpecular, specular[0], specular[1], specular[2], specular[3]);
        } else if (static_cast<std::size_t>(light) < element_.lights.size() && scene && render) {
            scene->setLightShaderPass(*render, element_.lights[static_cast<std::size_t>(light)],
                                      material.header.environment, inverse, vertexShader, pixelShader, subPass);
        }
        // The eye in the geometry's own space: for a model moved to (10, 0, 0) without turn or
        // scale, a camera at (12, 0, 0) becomes (2, 0, 0). For a group or cloth the world matrix
        // is the identity, so the eye stays in world space. Without a scene or camera it is the
        // origin.
        Vector eye;
        if (scene && scene->cameraPosition(eye))
            eye.transform(inverse);
        else
            eye = {};
        setShaderVector(vertexShader, ShaderVar::ObjectSpaceEyePos, eye.x, eye.y, eye.z, 1.0f);
        const auto& base = material.colors[Material::Ambient];
        // The lights that chooseLights folded away reach the picture here: an ambient of 0.2 and a
        // fill of 0.3 give 0.5. The sum is not clamped, and the fourth component is the material's
        // alone.
        setShaderVector(pixelShader, ShaderVar::ColorAmbient, base[0] + material.fillColor[0],
                        base[1] + material.fillColor[1], base[2] + material.fillColor[2], base[3]);
        for (const auto& [index, colour] : {std::pair{ShaderVar::ColorMain, Material::MainColor},
                                            std::pair{ShaderVar::ColorGlobal, Material::GlobalColor},
                                            std::pair{ShaderVar::ColorEnvironment, Material::EnvironmentColor}}) {
            const auto& c = material.colors[colour];
            setShaderVector(pixelShader, index, c[0], c[1], c[2], c[3]);
        }
        setShaderVector(vertexShader, ShaderVar::Falloff, material.falloff, 0.0f);
        // The pixel shader is given the falloff only if the vertex shader has that variable as
        // well.
        if (shaderVariable(vertexShader, ShaderVar::Falloff))
            setShaderVector(pixelShader, ShaderVar::Falloff, material.falloff, 0.0f);
        uploadBones(vertexShader);
        // Runs last, so where the material sets a variable already written above, its value is the
        // one that stays.
        if (render)
            material.applyConstants(*render, vertexShader, pixelShader, false);
    }

    // The same job for the fixed pipeline: transforms and light slots go through the state cache
    // instead of shader constants. All the lights that fit are set at once, rather than one in
    // each pass.
    void setupElementFixedPass(Material& material, bool lightingOff) override
    {
        RenderCore* render = model_.renderCore();
        if (!render)
            return;
        const Matrix43 world = placeWorld(material);
        RenderStateCache& cache = render->stateCache();
        ShaderTransforms& view = render->shaders().transforms();
        cache.setTransform(RenderStateCache::World, toDeviceMatrix(world));
        cache.setTransform(RenderStateCache::View, view.view);
        cache.setTransform(RenderStateCache::Projection, view.projection);
        // Counts the slots filled so far and is also the next free slot, so the used slots are
        // always 0 to taken - 1 without gaps.
        uint32_t taken = 0;
        ModelScene* scene = model_.scene();
        if (element_.lights.empty() || lightingOff || !scene) {
            cache.setRenderState(RenderStateCache::Lighting, 0);
        } else {
            cache.setRenderState(RenderStateCache::Lighting, 1);
            // A negative setting becomes 0 before the cast; otherwise it would turn into a huge
            // unsigned limit.
            const auto limit = static_cast<uint32_t>(std::max(modelConfig().maxFfpModelLights, 0));
            for (std::size_t i = 0; i < element_.lights.size() && taken < limit && taken < FixedLightSlots; ++i) {
                // Only lights marked by chooseLights are set, as the others are already in the
                // fill colour. A light the scene can't set uses up no slot, and the next one is
                // tried in its place.
                if (marks_[i] != 0 &&
                    scene->setFixedLight(*render, element_.lights[i], material.header.environment, taken))
                    cache.lightEnables.requested[taken++] = 1;
            }
        }
        // Slots left over from an earlier draw must be switched off: with three lights taken,
        // slots 3 to 7 are cleared, and with lighting off all eight are.
        for (uint32_t slot = taken; slot < FixedLightSlots; ++slot)
            cache.lightEnables.requested[slot] = 0;
        material.applyConstants(*render, nullptr, nullptr, true);
    }

    void drawElementGeometry(Material& material) override { drawGeometry(material, false); }

    // Draws the subset or the stream: the level's cloth, else its skinned
    // copy, else the mesh's stream or the instance group or the mesh's range.
    // With `singlePass` the pass state's cull mode is left as it is.
    bool drawGeometry(Material& material, bool singlePass)
    {
        RenderCore* render = model_.renderCore();
        if (!render)
            return false;
        // Cloth, skinned copy and materials all belong to the element's current level, so a change
        // of level changes what is drawn here.
        ModelElementLod& lod = element_.lods[static_cast<std::size_t>(element_.lod)];
        // Clamped because it indexes the cull table, which has three entries for each pass.
        const int32_t sides = std::clamp(material.header.sides, 0, 2);
        const int passes = singlePass ? 1 : (sides == materialheader::DoubleSideTwoPass ? 2 : 1);
        const bool handed = (material.flags & materialflag::PositiveDeterminant) != 0;
        bool ok = true;
        for (int pass = 0; pass < passes; ++pass) {
            // For sides = 2 the first pass reads entry 2 and a second would read entry 5: codes 1
            // then 2 for an unset handedness flag, 2 then 1 for a set one. The flag comes from
            // placeWorld, so the pass must be set up before its geometry is drawn.
            if (!singlePass)
                render->shaders().passState().setCullMode(
                    SubsetCullCodes[handed ? 1 : 0][static_cast<std::size_t>(sides + 3 * pass)]);
            // A cloth that draws ends the call at once, even if the material asks for two passes.
            // If its streams can't be filled or its draw fails, the element falls back to the
            // geometry below.
            if (lod.cloth && refreshClothStreams(*lod.cloth, *render) && lod.cloth->draw(*render))
                return true;
            if (lod.skinned) {
                // The draw stands before `&& ok` so that a failed first pass doesn't keep the
                // second from being drawn; the result still reports the failure.
                ok = lod.skinned->draw(*render, subset_) && ok;
            } else if (subset_ < 0) {
                ok = level_.draw(*render, subset_, "") && ok;
            } else {
                // Mesh data is loaded on the first draw that needs it. If there is no data slot or
                // the load fails, nothing can be drawn and the call gives up.
                if (!level_.has(meshflag::DataLoaded)) {
                    ModelDataManager::Slot* slot = model_.dataSlot();
                    if (!slot || !slot->entry.loadData())
                        return false;
                }
                // A group number outside the level's list is not an error: the mesh's own range is
                // drawn instead.
                if (group_ >= 0 && static_cast<std::size_t>(group_) < level_.instanceGroups.size())
                    ok = level_.instanceGroups[static_cast<std::size_t>(group_)]->draw(*render, subset_) && ok;
                else
                    ok = level_.draw(*render, subset_, "") && ok;
            }
        }
        return ok;
    }

    // Gives the element's own matrix even for a group or cloth, where placeWorld uses the
    // identity, and leaves the material's handedness flag alone.
    bool getElementWorldMatrix(gfx::Matrix& out) override
    {
        Matrix43 world;
        Model::getElementWorldMatrix(model_, level_, world);
        out = toDeviceMatrix(world);
        return true;
    }
    int32_t lightCount() const override { return static_cast<int32_t>(element_.lights.size()); }
    // The scene's flags with the own-pass mark in the top bit, so a caller learns from one value
    // both the kind of light and how it is drawn. An index out of range, or a model without a
    // scene, gives 0.
    uint32_t lightFlags(int32_t light) const override
    {
        ModelScene* scene = model_.scene();
        const auto index = static_cast<std::size_t>(light);
        if (!scene || light < 0 || index >= element_.lights.size())
            return 0;
        return scene->lightFlags(element_.lights[index]) | marks_[index];
    }
    // True just for the lights chooseLights marked; folded and unsuitable lights answer false.
    bool usesLightPass(int32_t light, Material&) override
    {
        return light >= 0 && static_cast<std::size_t>(light) < marks_.size() &&
               marks_[static_cast<std::size_t>(light)] != 0;
    }
    bool lightMasksMaterial(int32_t, const Material&) const override { return false; }
    int32_t lightPassLimit() const override
    {
        ModelScene* scene = model_.scene();
        return scene ? scene->maxLightPasses(element_.lod) : 8;
    }

private:
    // A light switched on, pushed and visible, serving the material's light kind.
    static bool servesMaterial(uint32_t flags, const Material& material)
    {
        // Compared with the whole mask rather than tested for non-zero, so every bit of Active has
        // to be set.
        if ((flags & lightobject::Black) || (flags & lightobject::Active) != lightobject::Active)
            return false;
        // Any environment other than Interior counts as exterior.
        const uint32_t kind =
            material.header.environment == materialheader::Interior ? lightobject::Interior : lightobject::Exterior;
        return (flags & kind) != 0;
    }

    // The world matrix of the pass: the identity for a group or cloth (their
    // geometry is in world space), else the element's; it sets the material's
    // handedness flag.
    Matrix43 placeWorld(Material& material) const
    {
        Matrix43 world = Matrix43::identity();
        const ModelElementLod& lod = element_.lods[static_cast<std::size_t>(element_.lod)];
        // Multiplying a group or cloth by the element's matrix would place it twice.
        if (group_ < 0 && !lod.cloth)
            Model::getElementWorldMatrix(model_, level_, world);
        // A static instance is never marked as handed, whatever its matrix. A mirrored matrix
        // turns the winding of the triangles round, which is why the cull code has to depend on
        // this flag.
        const bool handed = !element_.has(elementstate::StaticInstance) && positiveDeterminant(world);
        const uint32_t flags = handed ? material.flags | materialflag::PositiveDeterminant
                                      : material.flags & ~materialflag::PositiveDeterminant;
        // Written only on a change, for the same reason as in chooseLights.
        if (material.flags != flags)
            material.flags = flags;
        return world;
    }

    // The level's bone matrices into the palette slots their bones name.
    void uploadBones(Shader* vertexShader) const
    {
        VertexData* palette = shaderVariable(vertexShader, ShaderVar::Bones);
        // Shaders without a bone palette are not skinned, so nothing is worked out for them.
        if (!palette)
            return;
        const ModelElementLod& lod = element_.lods[static_cast<std::size_t>(element_.lod)];
        // Stops at the shorter of the two lists, as the mesh's bones and the element's matrices
        // are held apart.
        for (std::size_t bone = 0; bone < level_.bones.size() && bone < lod.bones.size(); ++bone) {
            // The low byte holds the slot plus one, and zero means the bone has no slot: 5 gives
            // slot 4, while 0 gives -1 and the bone is skipped. Higher bits are ignored.
            const int32_t slot = static_cast<int32_t>(level_.bones[bone].paletteSlot & 0xFFu) - 1;
            if (slot >= 0)
                palette->setElement(slot, toDeviceMatrix(lod.bones[bone]));
        }
    }

    // A shader that lacks the variable is passed over silently, so the set-up can offer each
    // matrix without knowing what the shader uses.
    static void setMatrix(Shader* shader, int index, const gfx::Matrix& m, int mode)
    {
        if (VertexData* v = shaderVariable(shader, index))
            v->setMatrix(m, mode);
    }
    static void setCamera(Shader* shader, int index, int kind)
    {
        if (VertexData* v = shaderVariable(shader, index))
            v->setCameraMatrix(kind);
    }

    // The target only borrows the model, element and level, so it must not outlive the draw call
    // that made it.
    Model& model_;
    ModelElement& element_;
    Q7Mesh& level_;
    // A material subset from 0 up, or -1 - n for stream n of the mesh.
    int32_t subset_;
    // An instance group of the level, or negative for the element by itself.
    int32_t group_;
    // Runs parallel to the element's lights: zero, or OwnPassMark.
    std::vector<uint32_t> marks_;
};

} // namespace

bool Model::getElementWorldMatrix(const Model& model, const Q7Mesh& level, Matrix43& out)
{
    // Starts from the level's placement within the model, then applies the model's scaled world
    // matrix. The scale is worked in on each call, so model.world itself stays unscaled.
    out = level.placement;
    out.multiply(scaleRows(model.world, model.scale));
    return true;
}

namespace {

// The element at `index` with its current level record and the render core,
// when the model data, the element and its level exist.
struct ElementLevel {
    // Null when the lookup failed; the three pointers are set together, so testing this one is
    // enough.
    ModelElement* element = nullptr;
    Q7Mesh* level = nullptr;
    RenderCore* render = nullptr;
};

ElementLevel elementLevelOf(Model& model, int32_t index)
{
    Q7ModelDefault* data = model.modelData();
    RenderCore* render = model.renderCore();
    // The index is checked against both lists because the model's elements and those of its data
    // are separate arrays.
    if (!data || !render || index < 0 || static_cast<std::size_t>(index) >= model.elements.size() ||
        static_cast<std::size_t>(index) >= data->elements.size())
        return {};
    ModelElement& element = *model.elements[static_cast<std::size_t>(index)];
    // The level is used as an index here and by every ModelSubsetTarget, so one out of range is
    // refused at this point.
    if (element.lod < 0 || element.lod >= ModelElement::LevelCount)
        return {};
    return {&element, &data->elements[static_cast<std::size_t>(index)]->lods[static_cast<std::size_t>(element.lod)],
            render};
}

// Runs `pass` over every subset of the element's current level.
template <typename Pass>
void eachSubset(Model& model, const ElementLevel& at, int32_t group, Pass pass)
{
    auto& materials = at.element->lods[static_cast<std::size_t>(at.element->lod)].materials;
    // Needs both a material and a range: three materials with two ranges give two subsets.
    for (std::size_t subset = 0; subset < materials.size() && subset < at.level->ranges.size(); ++subset) {
        // A fresh target for each subset, without chooseLights, so no light is marked for a pass
        // of its own.
        ModelSubsetTarget target(model, *at.element, *at.level, static_cast<int32_t>(subset), group);
        pass(target, *materials[subset]);
    }
}

} // namespace

// Draws one subset at a given distance. False means the element is missing or not allocated; true
// also covers cases where there was nothing to draw, such as a negative subset or a model outside
// the visible set.
bool Model::renderElement(int32_t index, float distance, int32_t subset, int32_t group)
{
    const ElementLevel at = elementLevelOf(*this, index);
    if (!at.element)
        return false;
    ModelElement& element = *at.element;
    if (!element.has(elementstate::Allocated)) {
        // Logged once rather than on every frame; the mark is taken back as soon as the element is
        // found allocated, so a later loss is reported anew.
        if (!element.allocateReported)
            engineLog().error("Can't render model [%s] element [%s]. Allocate data first", name(), element.getName());
        element.allocateReported = true;
        // Takes the element out of the visible state, so that passes testing InView, such as the
        // depth pass, skip it too.
        element.flags &= ~(elementstate::AreaVisible | elementstate::InView);
        return false;
    }
    if (element.allocateReported)
        element.allocateReported = false;
    const LodRanges& ranges = dataSlot()->lodRanges;
    const float fill = ranges.values[LodRanges::FillLight];
    const float none = ranges.values[LodRanges::NoLight];
    const uint32_t details = at.render->video().settingsInForce().details;
    // A negative range switches its limit off. With a fill range of 20, an element at 25 has its
    // fill lights folded in, while one at exactly 20 does not.
    const bool far = fill >= 0.0f && fill < distance;
    // With the detail setting at 2, lights keep their own passes however far the element is.
    const bool noLights = none >= 0.0f && distance > none && details != 2;
    if (subset < 0 || !inPvs())
        return true;
    ModelSubsetTarget target(*this, element, *at.level, subset, group);
    Material* material = target.material();
    if (!material)
        return true;
    // Must come before the material is rendered, since the passes ask the target for the marks and
    // read the fill colour and pass count set here.
    target.chooseLights(*at.render, *material, far, noLights);
    renderElementMaterial(*at.render, target, *material);
    return true;
}

void Model::drawElementTextureLevel(int32_t index)
{
    const ElementLevel at = elementLevelOf(*this, index);
    if (!at.element || !at.element->has(elementstate::Allocated))
        return;
    auto& materials = at.element->lods[static_cast<std::size_t>(at.element->lod)].materials;
    for (auto& material : materials) {
        ModelSubsetTarget target(*this, *at.element, *at.level, 0, -1);
        renderElementFfpLightMask(*at.render, target, *material);
    }
    if (materials.empty())
        return;
    // The whole mesh is drawn stream by stream with the first material, not subset by subset.
    for (std::size_t stream = 0; stream < at.level->streams.size(); ++stream) {
        // Stream 0 becomes -1 and stream 2 becomes -3, which keeps streams apart from subsets, as
        // those start at 0.
        ModelSubsetTarget target(*this, *at.element, *at.level, -1 - static_cast<int32_t>(stream), -1);
        // A single pass leaves the cull mode as the earlier set-up put it, whatever the material
        // says about its sides.
        target.drawGeometry(*materials.front(), true);
    }
}

void Model::drawElementDepth(int32_t index, int32_t group)
{
    const ElementLevel at = elementLevelOf(*this, index);
    if (!at.element)
        return;
    const ModelElement& element = *at.element;
    // A static instance is drawn only when a group is given; drawing it by itself as well would
    // repeat its geometry.
    if (group < 0 && element.has(elementstate::StaticInstance))
        return;
    if (!element.has(elementstate::Shown) || !element.has(elementstate::InView) ||
        !element.has(elementstate::Allocated))
        return;
    eachSubset(*this, at, group, [&](ModelSubsetTarget& target, Material& material) {
        // Overlay materials write no depth of their own here.
        if (material.header.overlay == 0)
            renderElementDepth(*at.render, target, material);
    });
}

bool Model::drawElementShadowCaster(int32_t index, const ShadowRecord& shadow)
{
    const ElementLevel at = elementLevelOf(*this, index);
    if (!at.element || !at.element->has(elementstate::Shown) || !at.element->has(elementstate::ReceivesShadows))
        return false;
    // Group -1 makes the pass use the element's own matrix and mesh rather than an instance group.
    eachSubset(*this, at, -1, [&](ModelSubsetTarget& target, Material& material) {
        renderElementShadowReceiver(*at.render, target, material, shadow);
    });
    return false;
}

bool Model::drawElementShadowReceiver(int32_t index, const ShadowRecord& shadow)
{
    const ElementLevel at = elementLevelOf(*this, index);
    if (!at.element || !at.element->has(elementstate::Shown))
        return false;
    eachSubset(*this, at, -1, [&](ModelSubsetTarget& target, Material& material) {
        renderElementShadowCaster(*at.render, target, material, shadow);
    });
    return false;
}

void Model::drawElementTopDown(int32_t index)
{
    const ElementLevel at = elementLevelOf(*this, index);
    // InView is not asked for, unlike in the depth pass: an element outside the camera's view can
    // still belong in the rain map.
    if (!at.element || !at.element->has(elementstate::Shown) || !at.element->has(elementstate::Allocated))
        return;
    eachSubset(*this, at, -1, [&](ModelSubsetTarget& target, Material& material) {
        renderElementRainMap(*at.render, target, material);
    });
}
