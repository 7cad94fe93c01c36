/*
 * Keeps the run-time side of a model's elements: per level of detail, the materials, bone matrices
 * and world-space boxes built from the element's record in the model data. pushLevels sets the
 * levels up, updateBones turns the skeleton's pose into level matrices, updateBounds places the
 * boxes through those matrices, and popLevels undoes the push. Skinned copies, instance groups and
 * cloth lists are held by the data's meshes, so what a level adds there has to be taken out again
 * before the element is destroyed. Changes are announced through bits in the element's flag word
 * and markElementsChanged on the model.
 */
#include "model/ModelElement.h"

#include <algorithm>
#include <string_view>

#include "core/CoreServices.h"
#include "core/MatrixRoutines.h"
#include "core/Logger.h"
#include "core/Random.h"
#include "core/StreamIO.h"
#include "model/MeshInstance.h"
#include "model/Model.h"
#include "model/ModelDataManager.h"
#include "model/ModelSettings.h"
#include "model/Q7ModelDefault.h"
#include "physics/ClothRenderData.h"
#include "render/Material.h"
#include "render/RenderCore.h"

namespace {

// The debug switch of the resource log also names hidden custom elements.
bool debugLog()
{
    return (engineDebugFlags() & debugflags::ResourceLog) != 0;
}

// A level joins its mesh's instance group when a subset is not transparent and
// nothing of the element or the model needs it drawn on its own.
bool joinsInstanceGroup(const ModelElement& element, const Q7Mesh& mesh)
{
    // Reads the element's Reflective bit, so push has to settle that bit before asking. A mesh
    // without subsets never joins, as any_of over nothing is false.
    const Model& model = element.model;
    const bool opaque = std::any_of(mesh.ranges.begin(), mesh.ranges.end(),
                                    [](const auto& range) { return range->material.header.opacity != 0.0f; });
    return opaque && mesh.bones.empty() && !element.has(elementstate::Reflective) &&
           !model.hasFlag(modelflag::ShadowReceiver) && !model.hasFlag(modelflag::GridDebug) &&
           !model.hasFlag(modelflag::SkeletonRoot);
}

// The bits the model renderer marks a pushed level's cloth with.
constexpr uint32_t PushedClothFlags = 0x30;

// The element's record in the model data, or null without the data.
ModelDataElement* dataRecord(const ModelElement& element)
{
    Q7ModelDefault* data = element.model.modelData();
    if (!data || element.index < 0 || static_cast<std::size_t>(element.index) >= data->elements.size())
        return nullptr;
    return data->elements[static_cast<std::size_t>(element.index)].get();
}

// Where bounds start before they grow over corners.
constexpr float BoundsLimit = 10000.0f;
// The half size of a grid debug model's box.
constexpr float GridDebugHalfSize = 1000.0f;
// How much the soft physics bounds widen each box.
constexpr float SoftPhysicsWidening = 0.5f;

void startBounds(Vector& min, Vector& max)
{
    // The start is inverted so that the first corner replaces both ends: corners at x = 3 and x =
    // 7 give min 3 and max 7. With no corner at all, min stays above max.
    min = {BoundsLimit, BoundsLimit, BoundsLimit};
    max = {-BoundsLimit, -BoundsLimit, -BoundsLimit};
}

void growBounds(const Vector& point, Vector& min, Vector& max)
{
    min = {std::min(min.x, point.x), std::min(min.y, point.y), std::min(min.z, point.z)};
    max = {std::max(max.x, point.x), std::max(max.y, point.y), std::max(max.z, point.z)};
}

// A box of the level in the scaled world: on a skinned level, through the bind
// and current matrices of the bone it hangs on (a bone outside the level's
// leaves it static), then its own frame.
Matrix43 boxFrame(const MeshBox& record, int32_t bone, bool skinned, const Q7Mesh& mesh,
                  const std::vector<Matrix43>& bones, const Matrix43& placed)
{
    Matrix43 frame = Matrix43::identity();
    // The level's matrices exist only between push and pop. On an unpushed level the second size
    // test fails and the box stays static instead of indexing an empty vector.
    if (skinned && bone >= 0 && static_cast<std::size_t>(bone) < mesh.bones.size() &&
        static_cast<std::size_t>(bone) < bones.size()) {
        frame = mesh.bones[static_cast<std::size_t>(bone)].matrix0;
        frame.multiply(bones[static_cast<std::size_t>(bone)]);
    }
    frame.multiply(record.transform);
    frame.multiply(placed);
    return frame;
}

} // namespace

ModelElement::ModelElement(Model& owner, int elementIndex) : model(owner), index(elementIndex)
{
    const Q7ModelDefault* data = model.modelData();
    if (!data || index < 0 || index >= static_cast<int>(data->elements.size()))
        return;
    const ModelDataElement& record = *data->elements[static_cast<std::size_t>(index)];
    flags |= elementstate::Shown;
    // One element with this bit is enough to mark the whole model, and nothing here clears the
    // mark for the others.
    if (record.flags & elementflag::NoRootBone)
        model.flags |= modelflag::Animated;
    lights.clear();
    if (record.flags & elementflag::Hidden) {
        flags &= ~elementstate::Shown;
        if (debugLog())
            engineLog().info("Hide custom model [%s] element [%s]", model.name(), record.name);
    }
}

ModelElement::~ModelElement()
{
    // These checks only log; destruction goes on regardless. The owner has to clear Shown itself,
    // because popLevels empties the light list but leaves that bit alone.
    if (has(elementstate::Shown) || !lights.empty())
        engineLog().error(" Can't right delete model [%s] element: Release first", model.name());
    if (has(elementstate::StaticInstance))
        engineLog().error("Can't release model [%s] element [%s]: Release static instance first", model.name(),
                          getName());
    for (ModelElementLod& level : lods)
        level.checkReleased();
}

void ModelElement::setTextureSet(int32_t set)
{
    // Only the top byte changes: set 2 on flags 0x01000024 gives 0x02000024. The byte is read back
    // unsigned, so -1 returns as 255. Materials already pushed keep their old set until the levels
    // are popped and pushed again.
    flags = (flags & ~elementstate::TextureSetMask) | (static_cast<uint32_t>(set) << elementstate::TextureSetShift);
}

const char* ModelElement::getName() const
{
    const Q7ModelDefault* data = model.modelData();
    if (!data || index < 0 || index >= static_cast<int>(data->elements.size()))
        return "NULL";
    return data->elements[static_cast<std::size_t>(index)]->name;
}

int ModelElement::write(DataStream& stream) const
{
    return streamio::write(stream, record());
}

int ModelElement::read(DataStream& stream)
{
    ModelElementRecord saved;
    // Read into a local, so a failed read cannot leave the flags and the level half replaced.
    const int total = streamio::read(stream, saved);
    if (total >= 0)
        restore(saved);
    return total;
}

void ModelElement::restore(const ModelElementRecord& saved)
{
    // Allocated describes this run's device objects, not the saved ones, so pushLevels has to
    // establish it again. The levels' own flag words are not touched: restoring neither pushes nor
    // pops anything.
    flags = saved.flags & ~(elementstate::Allocated | elementstate::Highlighted | elementstate::StaticInstance);
    // Taken as stored, without a range check; pushLevels clamps it and box tests it before
    // indexing.
    lod = saved.lod;
    lights.clear();
    model.markElementsChanged();
}

// Defined here because the header only forward-declares Material and ClothRenderData, and
// destroying a unique_ptr needs the complete type.
ModelElementLod::ModelElementLod() = default;
ModelElementLod::~ModelElementLod() = default;

bool ModelElementLod::push(ModelElement& element, ModelDataElement& record, int levelIndex, int32_t textureSet)
{
    Model& model = element.model;
    timeOffset = randomFloat();
    if (has(lodstate::Pushed) || !materials.empty())
        return engineLog().error("Can't PUSH model element lod: POP first");
    RenderCore* render = model.renderCore();
    if (!render)
        return false;
    // Set before anything that can fail, so that pop accepts a level whose materials could not all
    // be allocated and can release the rest.
    flags |= lodstate::Pushed;
    Q7Mesh& mesh = record.lods[static_cast<std::size_t>(levelIndex)];
    const bool background = std::string_view(record.name).starts_with("bg_");
    // Identity matrices stand in until the first updateBones. The size matters too: updateBones
    // compares it with the bone map's.
    bones.assign(mesh.bones.size(), Matrix43::identity());

    if (render->streamDevice().shaderLevel == 0) {
        if (background) {
            engineLog().info("FFP optimization: Disable animations on object [%s](%i)", model.name(), element.index);
        } else if (!mesh.bones.empty()) {
            // Allocated now when everything is or this mesh is; else its data is loaded.
            auto& entry = model.dataSlot()->entry;
            const ModelDataManager* manager = modelDataManager(*render);
            bool allocateNow = false;
            // When neither condition holds, the skinned copy is still made below but left
            // unallocated, which is why pop tests the copy's Allocated flag before deallocating
            // it.
            if ((manager && manager->allAllocated()) || mesh.has(meshflag::Allocated))
                allocateNow = entry.has(ResourceEntryBase::allocated) || entry.allocate();
            else if (!entry.has(ResourceEntryBase::dataLoaded))
                entry.loadData();
            // A mesh none of whose streams carries blend weights has nothing
            // to skin: it is drawn from its own streams.
            const bool weighted = std::any_of(mesh.streams.begin(), mesh.streams.end(),
                                              [](const auto& stream) { return stream && stream->hasBlendWeights(); });
            skinned = weighted ? mesh.addSkinnedInstance() : nullptr;
            // A copy that cannot be allocated is given back and the pointer cleared, so pop and
            // updateBones pass over it. This does not clear ok: the push can still succeed without
            // a skinned copy.
            if (skinned && allocateNow && !skinned->allocate(*render)) {
                mesh.deleteSkinnedInstance(skinned);
                skinned = nullptr;
                engineLog().error("Can't create element lod mesh instance [%i:%i]", element.index, levelIndex);
            }
        }
    }

    // pop leaves Reflective standing, so the bits of an earlier push are cleared before the new
    // materials decide them.
    flags &= ~(lodstate::Lit | lodstate::Reflective);
    maxKey = 0;
    bool ok = true;
    materials.clear();
    for (std::size_t i = 0; i < mesh.ranges.size(); ++i) {
        auto material = std::make_unique<Material>();
        material->setup(*render, mesh.ranges[i]->material);
        // An invisible material is set up but not allocated. It is still stored, because materials
        // and subset boxes are matched by index.
        if (material->flags & materialflag::Visible) {
            material->textureSet = static_cast<uint8_t>(textureSet);
            // The log call yields false and ok never returns to true in this loop. If subset 1 of
            // 3 fails, subset 2 is still set up, allocated and stored, but no longer adds to Lit,
            // Reflective or maxKey.
            if (!material->allocate(*render))
                ok = engineLog().error("Can't allocate material %i for element [%s] texture %i", static_cast<int>(i),
                                       record.name, textureSet);
        }
        if (ok && (material->flags & materialflag::DynamicLit))
            flags |= lodstate::Lit;
        // Water reflects the scene: its element is a mirror.
        if (ok && (material->flags & materialflag::Water))
            flags |= lodstate::Reflective;
        if (ok)
            maxKey = std::max(maxKey, material->keyOffset);
        materials.push_back(std::move(material));
    }
    // Done whether or not a material failed, since pop removes the mesh's bones from the skeleton
    // in both cases.
    if (!mesh.bones.empty()) {
        model.animation.skeleton.addMeshBones(mesh);
        const ModelDataManager* manager = modelDataManager(*render);
        if (manager && manager->allAllocated())
            model.animation.skeleton.flags |= ModelSkeleton::Dirty;
    }
    // Has to come before joinsInstanceGroup, so that a water subset keeps the level out of the
    // group in this same push.
    if (has(lodstate::Reflective))
        element.flags |= elementstate::Reflective;
    // Boxes survive a pop, so a level pushed again gets spheres at once from its last placement.
    // On a first push there are no boxes yet and this does nothing until updateBounds has run.
    placeSpheres();
    if (joinsInstanceGroup(element, mesh) && mesh.pushInstance(model, element.index))
        flags |= lodstate::Grouped;
    element.flags |= elementstate::LevelChanged | elementstate::BoundsMoved;
    model.markElementsChanged();
    if (cloth) {
        cloth->flags |= PushedClothFlags;
        // Made in the list; a pop took it out again.
        const auto& listed = mesh.clothRenderData;
        // The search keeps a cloth that createCloth has already listed from being listed twice,
        // and the owner is set only when the add was accepted.
        if (std::find(listed.begin(), listed.end(), cloth.get()) == listed.end() && mesh.addClothRenderData(cloth.get()))
            cloth->setOwner(&mesh);
    }
    // Pushed and Allocated together tell the outcome: Pushed without Allocated is a level that
    // failed partly and still needs a pop.
    flags = ok ? flags | lodstate::Allocated : flags & ~lodstate::Allocated;
    return ok;
}

bool ModelElementLod::pop(ModelElement& element, ModelDataElement& record, int levelIndex, bool force)
{
    if (!has(lodstate::Pushed))
        return engineLog().error("Can't pop model LOD element: push first");
    flags &= ~(lodstate::Pushed | lodstate::Allocated);
    bones.clear();
    Q7Mesh& mesh = record.lods[static_cast<std::size_t>(levelIndex)];
    if (skinned) {
        if (skinned->flags & MeshSkinnedInstance::Allocated)
            skinned->deallocate();
        // The level only borrows the copy. The mesh made it and deletes it, so the pointer is
        // cleared afterwards.
        mesh.deleteSkinnedInstance(skinned);
        skinned = nullptr;
    }
    // Releasing needs the render core; without one the materials are simply destroyed by the clear
    // that follows.
    if (RenderCore* render = element.model.renderCore()) {
        for (auto& material : materials)
            material->release(*render, force);
    }
    materials.clear();
    for (std::size_t i = 0; i < mesh.bones.size(); ++i)
        element.model.animation.skeleton.removeMeshBone(static_cast<int>(i), mesh);
    // The model's flags may have changed since the push (a skeleton root is
    // marked after its levels): leave the group exactly when the level joined it.
    if (has(lodstate::Grouped))
        mesh.popInstance(element.model, element.index);
    // BonesLive and the frame counter survive the pop. If the bones were live, the first
    // updateBones after the next push replaces the identity matrices even when bonesDirty is
    // false.
    flags &= ~(lodstate::Cleared | lodstate::Lit | lodstate::Grouped);
    // The object itself is kept, so the next push can list it again; releaseCloth is what deletes
    // it.
    if (cloth)
        cloth->release();
    return true;
}

void ModelElementLod::updateBounds(const ModelElement& element, const ModelDataElement& record, int levelIndex)
{
    const Model& model = element.model;
    // The widening is added to the half extents on every axis, so a flat box of (2, 0, 2) becomes
    // (2.5, 0.5, 2.5).
    const float widen = model.hasFlag2(modelflag2::SoftPhysicsBounds) ? SoftPhysicsWidening : 0.0f;
    const Vector extra{widen, widen, widen};
    const Q7Mesh& mesh = record.lods[static_cast<std::size_t>(levelIndex)];
    boxes.resize(mesh.ranges.size());
    // Only the level's own box is set on this path; the subset boxes and the material spheres keep
    // what they had.
    if (model.hasFlag(modelflag::GridDebug)) {
        box.setTransformExtents(Matrix43::identity(), {GridDebugHalfSize, GridDebugHalfSize, GridDebugHalfSize});
        return;
    }
    Matrix43 frame;
    Vector half;
    // A cloth reports one box for its whole surface, so every subset shares it. When it has no
    // bounds to give, the record's boxes are used instead.
    if (cloth && cloth->getBounds(frame, half)) {
        box.setTransformExtents(frame, half + extra);
        for (IntersectionOBBox& subset : boxes)
            subset.setTransformExtents(frame, half + extra);
    } else {
        const Matrix43 placed = scaleRows(model.world, model.scale);
        const bool onBones = !mesh.bones.empty() &&
                             std::any_of(mesh.ranges.begin(), mesh.ranges.end(),
                                         [](const auto& range) { return range->material.header.boneInfluences > 0; });
        box.setTransformExtents(boxFrame(mesh.box, mesh.box.bone, onBones, mesh, bones, placed),
                                mesh.box.halfExtents + extra);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const MeshBox& subset = mesh.ranges[i]->box;
            // A subset without a bone of its own follows the level's: subset -1 with level bone 4
            // uses 4. If both are negative, boxFrame leaves the box static.
            const int32_t bone = subset.bone >= 0 ? subset.bone : mesh.box.bone;
            boxes[i].setTransformExtents(boxFrame(subset, bone, onBones, mesh, bones, placed),
                                         subset.halfExtents + extra);
        }
    }
    placeSpheres();
}

void ModelElementLod::placeSpheres()
{
    // Stops at the shorter list, since either may be empty: boxes before the first updateBounds,
    // materials while the level is not pushed.
    for (std::size_t i = 0; i < materials.size() && i < boxes.size(); ++i) {
        materials[i]->sphereCentre = boxes[i].bounds.frame.translation();
        materials[i]->sphereRadiusSquared = boxes[i].bounds.radiusSquared;
    }
}

void ModelElementLod::worldBox(const Matrix43& matrix, Vector& min, Vector& max) const
{
    startBounds(min, max);
    for (const IntersectionOBBox& subset : boxes) {
        // The corner is taken by value because transform changes it in place; the stored box must
        // stay as it is.
        for (Vector corner : subset.box.corners) {
            corner.transform(matrix);
            growBounds(corner, min, max);
        }
    }
}

void ModelElement::box(Vector& min, Vector& max) const
{
    startBounds(min, max);
    // An invalid level leaves the inverted start values, so a caller sees min above max rather
    // than a stale box.
    if (lod < 0 || lod >= LevelCount)
        return;
    for (const Vector& corner : lods[static_cast<std::size_t>(lod)].box.box.corners)
        growBounds(corner, min, max);
}

void ModelElementLod::checkReleased()
{
    // Each message points to a skipped step: popLevels for the first three, releaseCloth for the
    // cloth. None of them stops the destruction.
    if (has(lodstate::Allocated))
        engineLog().error("Pop model element lod before releasing");
    if (!materials.empty())
        engineLog().error("Model lod materials not deallocated");
    if (skinned)
        engineLog().error("Model lod instance not deallocated");
    if (cloth)
        engineLog().error("Model lod cloth not deallocated");
    boneMap.clear();
    bones.clear();
    skinned = nullptr;
    cloth.reset();
}

void ModelElementLod::updateBones(ModelElement& element, int levelIndex, bool bonesDirty)
{
    // Recorded before the early return, so a pose change that arrives while the matrices or the
    // model data are absent is acted on by a later call.
    if (bonesDirty)
        flags |= lodstate::BonesLive;
    Model& model = element.model;
    const Q7ModelDefault* data = model.modelData();
    if (bones.empty() || !data || element.index < 0 ||
        static_cast<std::size_t>(element.index) >= data->elements.size())
        return;
    const Q7Mesh& mesh = data->elements[static_cast<std::size_t>(element.index)]->lods[static_cast<std::size_t>(levelIndex)];
    // A level without a skinned copy returns before the line that clears BonesLive, so once live
    // its matrices are rebuilt on every call.
    if (has(lodstate::BonesLive)) {
        element.flags |= elementstate::LevelChanged | elementstate::BoundsMoved;
        model.markElementsChanged();
        // Mesh space to the bone's bind space, posed by the skeleton, then
        // corrected by the mesh's second placement.
        const auto& skeleton = model.animation.skeleton.bones;
        // The map counts only when it has one entry per bone. With the map {2, -1}, bone 0 becomes
        // its bind matrix times skeleton bone 2's model matrix times placement2, while bone 1
        // keeps its bind matrix alone.
        const bool mapped = boneMap.size() == bones.size();
        for (std::size_t i = 0; i < bones.size() && i < mesh.bones.size(); ++i) {
            bones[i] = mesh.bones[i].matrix0;
            const int32_t at = mapped ? boneMap[i] : -1;
            if (at < 0 || static_cast<std::size_t>(at) >= skeleton.size())
                continue;
            bones[i].multiply(skeleton[static_cast<std::size_t>(at)].model);
            bones[i].multiply(mesh.placement2);
        }
    }
    // From here on the work is skinning vertices, done only for a copy in view. The matrices above
    // are already current, so the boxes can follow the pose of an unseen element too.
    if (boneMap.size() != bones.size() || !skinned || !element.has(elementstate::InView) ||
        !model.hasFlag(modelflag::InView) || !model.isShownAndActive())
        return;
    const ModelConfig& config = modelConfig();
    if (config.ffpAnimationLodUpdate) {
        // The counter starts at random in 1..200, advances once per call and
        // wraps from 200 to 1; the level updates when it is a multiple of its period.
        uint32_t counter = (flags & lodstate::FrameCounterMask) >> lodstate::FrameCounterShift;
        // From 0, a random value of 0.5 gives 1 + 99 = 100. With a period of 4 that call skins,
        // 101 to 103 do not, and 104 does again. A period of 0 or less skins on every call. The
        // highest value, 200, fits the counter's eight bits.
        counter = counter == 0 ? 1 + static_cast<uint32_t>(randomFloat() * 199.0f) : (counter >= 200 ? 1 : counter + 1);
        flags = (flags & ~lodstate::FrameCounterMask) | (counter << lodstate::FrameCounterShift);
        const int32_t period = config.ffpAnimationLodUpdatePeriod[static_cast<std::size_t>(levelIndex)];
        if (period > 0 && counter % static_cast<uint32_t>(period) != 0)
            return;
    }
    // Reached only past the period test, so a level whose turn was skipped keeps BonesLive and
    // goes on refreshing its matrices until it is skinned.
    if (model.hasFlag(modelflag::BonesEvaluated))
        flags &= ~lodstate::BonesLive;
    // The streams are uploaded only when skinning reports success.
    if (RenderCore* render = model.renderCore(); render && skinned->skin(*render, bones))
        skinned->uploadStreams();
}

bool ModelElement::pushLevels()
{
    Q7ModelDefault* data = model.modelData();
    bool ok = true;
    if (data && index >= 0 && static_cast<std::size_t>(index) < data->elements.size()) {
        ModelDataElement& record = *data->elements[static_cast<std::size_t>(index)];
        // push stands left of && on purpose of evaluation: with the operands swapped, one failed
        // level would keep the later ones from being pushed. Calling this again without popLevels
        // makes every push refuse and clears Allocated.
        for (int level = 0; level < LevelCount; ++level)
            ok = lods[static_cast<std::size_t>(level)].push(*this, record, level, textureSet()) && ok;
    }
    // Only the current level decides the element's Lit bit. The clamp keeps the index valid,
    // turning -1 into 0 and 5 into 2.
    const bool lit = ok && lods[static_cast<std::size_t>(std::clamp(lod, 0, LevelCount - 1))].has(lodstate::Lit);
    flags = lit ? flags | elementstate::Lit : flags & ~elementstate::Lit;
    // Without model data no level fails, so the result is true although nothing was pushed; the
    // test of data keeps Allocated clear in that case.
    flags = ok && data ? flags | elementstate::Allocated : flags & ~elementstate::Allocated;
    return ok;
}

std::unique_ptr<ClothRenderData>* ModelElement::createCloth(bool create)
{
    std::unique_ptr<ClothRenderData>& slot = lods[0].cloth;
    if (!create)
        return &slot;
    // An existing cloth is kept and its slot returned. The result is the address of the slot, not
    // of the cloth, so the caller still has to check whether it holds anything.
    if (slot) {
        engineLog().error("Can't create cloth for model [%s]: release first", model.name());
    } else if (ModelDataElement* record = dataRecord(*this)) {
        Q7Mesh& mesh = record->lods[0];
        slot = std::make_unique<ClothRenderData>(&mesh);
        mesh.addClothRenderData(slot.get());
    }
    return &slot;
}

void ModelElement::releaseCloth()
{
    std::unique_ptr<ClothRenderData>& slot = lods[0].cloth;
    ModelDataElement* record = dataRecord(*this);
    if (!slot || !record)
        return;
    // The mesh's list holds a plain pointer, so the cloth leaves the list before it is deleted.
    // Without the data's record the slot is left as it is.
    record->lods[0].removeClothRenderData(slot.get());
    slot.reset();
}

void ModelElement::popLevels(bool force)
{
    Q7ModelDefault* data = model.modelData();
    if (data && index >= 0 && static_cast<std::size_t>(index) < data->elements.size()) {
        ModelDataElement& record = *data->elements[static_cast<std::size_t>(index)];
        for (int level = 0; level < LevelCount; ++level) {
            ModelElementLod& lodState = lods[static_cast<std::size_t>(level)];
            // pop logs an error for a level that is not pushed, as after a push refused for want
            // of a render core, so such levels are skipped.
            if (lodState.has(lodstate::Pushed))
                lodState.pop(*this, record, level, force);
        }
    }
    // Done even without model data, so the destructor finds no lights left to complain about.
    lights.clear();
    flags &= ~elementstate::Allocated;
}
