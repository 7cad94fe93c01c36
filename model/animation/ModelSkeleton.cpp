/*
 * Keeps a table of bones sorted by name that several meshes share by reference count. addMeshBones
 * merges a mesh in, putting the morph record and tracker of a new bone into side arrays that the
 * bone points to by index, and removeMeshBone takes one reference back. A change of the bone set
 * shifts indices, so it sets Dirty, and rebuildOrder has to run before parents, order and bind
 * matrices fit the bones again. Lookups by name go through find, which relies on the sorting.
 */
#include "model/animation/ModelSkeleton.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "core/Logger.h"
#include "core/TextUtils.h"
#include "model/Model.h"
#include "model/animation/AnimationCore.h"
#include "model/animation/Q7AnimData.h"

namespace {

// All in lower case, because isFaceBone lowers only the name it is given before comparing.
constexpr std::string_view FaceBones[] = {"lipsl",     "lipsr",     "lipsu",     "lipsd",    "jaw",
                                          "cheekl",    "cheekr",    "eyelblink", "eyerblink", "eyelbrow",
                                          "eyerbrow",  "eyel",      "eyer"};
constexpr std::string_view Hands[] = {"bip01 l hand", "bip01 r hand"};
constexpr const char* DefaultMap = "default";

std::string_view boneNameOf(const char* field, std::size_t size)
{
    // The last byte is never read, so a field without a terminator yields at most size - 1
    // characters.
    return {field, strnlen(field, size - 1)};
}

void copyBoneName(char (&to)[SkeletonBone::NameSize], std::string_view from)
{
    // Clearing the whole field first guarantees the terminator, since at most 127 of the 128 bytes
    // are copied; a longer name is cut.
    std::memset(to, 0, sizeof to);
    std::memcpy(to, from.data(), std::min(from.size(), sizeof to - 1));
}

} // namespace

bool isFaceBone(std::string_view name)
{
    return std::ranges::find(FaceBones, asciiLowerCase(name)) != std::end(FaceBones);
}

void SkeletonBone::init(const MeshBone& bone, int32_t morphIndex, int32_t trackerRow)
{
    copyBoneName(name, boneNameOf(bone.name, sizeof bone.name));
    std::memset(parentName, 0, sizeof parentName);
    bind = bone.bind;
    local = bind;
    model = Matrix43::identity();
    references = 0;
    parent = -1;
    morph = static_cast<int16_t>(morphIndex);
    // addMeshBone passes 0 or -1 here, so only the sign counts at this point; the real index into
    // trackers is written after the tracker has been set up.
    tracker = static_cast<int16_t>(trackerRow);
    const uint32_t word = bone.paletteSlot;
    flags = 0;
    // The mesh word and the skeleton flags use different bit positions, so each bit is translated
    // by hand: Partial moves from bit 29 to bit 11, RootMotion from bit 26 to bit 20.
    if (word & meshbone::Bit28)
        flags |= MeshBit28;
    if (word & meshbone::Partial)
        flags |= Partial;
    if (word & meshbone::RootMotion)
        flags |= RootMotion;
    if (trackerRow >= 0)
        flags |= HasTracker;
    const bool face = isFaceBone(name);
    levelWeights = {};
    // A body bone gets weight 1 at level 0 and 0 at level 3. A face bone gets 1 at level 3, and at
    // level 0 it gets 1 only when it has a morph record. The other levels stay 0.
    levelWeights[0] = face && morphIndex < 0 ? 0.0f : 1.0f;
    levelWeights[3] = face ? 1.0f : 0.0f;
}

ModelSkeleton::ModelSkeleton(Model& model) : owner(model) {}

ModelSkeleton::~ModelSkeleton()
{
    clear();
}

void ModelSkeleton::clear()
{
    for (auto& tracker : trackers)
        tracker->smoother.resize(0, 0.0f, 0.0f);
    trackers.clear();
    morphs.clear();
    bones.clear();
    order.clear();
    partialCount = 0;
    // The cached index refers to the bones just dropped, so it is forgotten with them.
    lightBone_ = LightBoneUnknown;
}

int32_t ModelSkeleton::lightBone() const
{
    if (lightBone_ == LightBoneUnknown) {
        int32_t bone = find("bip01 pelvis");
        if (bone < 0)
            bone = find("body");
        // find reports a missing name as -1 minus its insertion point, which can be -2, the value
        // of LightBoneUnknown. Raising every negative result to -1 keeps "neither bone exists"
        // distinct from "not looked up yet", so the search is not repeated.
        lightBone_ = std::max(bone, -1);
    }
    return lightBone_;
}

int32_t ModelSkeleton::find(std::string_view name) const
{
    const auto place = std::lower_bound(bones.begin(), bones.end(), name, [](const SkeletonBone& b, std::string_view n) {
        return boneNameOf(b.name, sizeof b.name) < n;
    });
    const auto index = static_cast<int32_t>(place - bones.begin());
    if (place != bones.end() && boneNameOf(place->name, sizeof place->name) == name)
        return index;
    // The offset of one keeps insertion point 0 distinct from a match at index 0: a missing name
    // that belongs at 0 gives -1, one that belongs at 3 gives -4. addMeshBone turns this back into
    // the place to insert.
    return -1 - index;
}

const AnimationMapData* ModelSkeleton::trackerMap(const char*& tried)
{
    AnimationTrackerMapManager& maps = owner.animation.core().trackerMaps();
    tried = owner.animation.modelDataName();
    // tried is changed along with the choice, so that a caller's error message names the map that
    // was really asked for.
    if (!maps.find(tried) && !maps.holdsFile(tried))
        tried = DefaultMap;
    return maps.map(tried);
}

bool ModelSkeleton::addMeshBones(const Q7Mesh& mesh)
{
    const char* tried = nullptr;
    const AnimationMapData* map = trackerMap(tried);
    if (!map)
        return engineLog().error("Expected character tracker data for model [%s]", tried);
    for (std::size_t i = 0; i < mesh.bones.size(); ++i)
        addMeshBone(static_cast<int>(i), mesh, *map);
    return true;
}

void ModelSkeleton::addMeshBone(int index, const Q7Mesh& mesh, const AnimationMapData& map)
{
    const MeshBone& meshBone = mesh.bones[static_cast<std::size_t>(index)];
    const std::string_view name = boneNameOf(meshBone.name, sizeof meshBone.name);
    int32_t at = find(name);
    if (at < 0) {
        const uint32_t word = meshBone.paletteSlot;
        const TrackedBone* row = findTrackedBone(name);
        // A morph slot past the mesh's records brings none.
        int32_t morph = static_cast<int32_t>(meshbone::morphSlot(word)) - 1;
        // Slot 0 has become -1 by now, which as an unsigned number is larger than any size, so
        // this one comparison covers both "no record" and "slot out of range".
        if (static_cast<std::size_t>(morph) >= mesh.morphPoses.size())
            morph = -1;
        SkeletonBone bone;
        bone.init(meshBone, morph, row ? 0 : -1);
        const uint32_t parentSlot = meshbone::parentSlot(word);
        // The slot counts from 1. The parent is remembered by name rather than by index, because
        // later insertions shift the indices; rebuildOrder resolves the name.
        if (parentSlot != 0 && parentSlot <= mesh.bones.size()) {
            const MeshBone& parent = mesh.bones[parentSlot - 1];
            copyBoneName(bone.parentName, boneNameOf(parent.name, sizeof parent.name));
        }
        if (morph >= 0) {
            morphs.push_back(mesh.morphPoses[static_cast<std::size_t>(morph)]);
            // Until here the index referred to the mesh's own morphPoses; from now on it refers to
            // the skeleton's copy in morphs.
            bone.morph = static_cast<int16_t>(morphs.size() - 1);
        }
        if (row) {
            auto tracker = std::make_unique<BoneTracker>();
            if (tracker->setup(*row, map, name)) {
                tracker->smoother.resize(tracker->stages, tracker->firstStageTime, tracker->stageTimeStep);
                trackers.push_back(std::move(tracker));
                bone.tracker = static_cast<int16_t>(trackers.size() - 1);
            } else {
                bone.tracker = -1;
                // init set the flag because a row exists; it has to go again when no tracker came
                // of it, so that the flag and the index agree.
                bone.flags &= ~SkeletonBone::HasTracker;
            }
        }
        // Undoes the encoding of find: -4 becomes 3, the place that keeps the bones sorted.
        // Appending instead would break the bisection.
        at = -1 - at;
        bones.insert(bones.begin() + at, bone);
        flags |= Dirty;
        lightBone_ = LightBoneUnknown;
    }
    SkeletonBone& bone = bones[static_cast<std::size_t>(at)];
    // This also runs for a bone that was already there, so the mesh added last decides the offset.
    // A mesh bone without a palette slot leaves the offset and its flag as they were.
    if (meshbone::paletteSlot(meshBone.paletteSlot) != 0) {
        bone.skinOffset = meshBone.matrix1;
        bone.skinOffset.multiply(mesh.placement);
        bone.flags |= SkeletonBone::SkinOffsetValid;
    }
    ++bone.references;
}

int32_t ModelSkeleton::removeMeshBone(int index, const Q7Mesh& mesh)
{
    const MeshBone& meshBone = mesh.bones[static_cast<std::size_t>(index)];
    const int32_t at = find(boneNameOf(meshBone.name, sizeof meshBone.name));
    if (at < 0)
        return -1;
    SkeletonBone& bone = bones[static_cast<std::size_t>(at)];
    // While other mesh bones still use the bone, nothing moves and Dirty is not set.
    if (--bone.references > 0)
        return at;
    // The last record moves into the freed slot and its bone follows it.
    if (bone.morph >= 0) {
        const auto last = static_cast<int16_t>(morphs.size() - 1);
        // With four records and the freed one at 1, record 3 is copied to 1, the bone that held 3
        // now holds 1, and the array shrinks to three. No other index changes.
        if (bone.morph != last) {
            morphs[static_cast<std::size_t>(bone.morph)] = morphs.back();
            for (SkeletonBone& other : bones) {
                // The bone being removed is skipped because its own index is still needed as the
                // target of the move.
                if (&other != &bone && other.morph == last)
                    other.morph = bone.morph;
            }
        }
        morphs.pop_back();
    }
    if (bone.tracker >= 0) {
        const auto last = static_cast<int16_t>(trackers.size() - 1);
        trackers[static_cast<std::size_t>(bone.tracker)]->smoother.resize(0, 0.0f, 0.0f);
        if (bone.tracker != last) {
            // Trackers are held by unique_ptr, so the two are swapped, and the pop below destroys
            // the one being removed.
            std::swap(trackers[static_cast<std::size_t>(bone.tracker)], trackers.back());
            for (SkeletonBone& other : bones) {
                if (&other != &bone && other.tracker == last)
                    other.tracker = bone.tracker;
            }
        }
        trackers.pop_back();
    }
    // The reference bone is dead after this, and the bones behind it move down by one, which is
    // why Dirty is set.
    bones.erase(bones.begin() + at);
    flags |= Dirty;
    lightBone_ = LightBoneUnknown;
    // The same result is given whether the bone survived or not; after an erase the index belongs
    // to the bone that followed, if there was one.
    return at;
}

// Sets everything that depends on bone indices. Dirty is not cleared here, so remapMesh goes on
// refusing until the flag is taken off.
void ModelSkeleton::rebuildOrder()
{
    for (SkeletonBone& bone : bones) {
        bone.flags &= ~SkeletonBone::Ordered;
        const std::string_view parentName = boneNameOf(bone.parentName, sizeof bone.parentName);
        const int32_t parent = parentName.empty() ? -1 : find(parentName);
        // A parent that no pushed mesh supplied makes the bone a root, just like an empty parent
        // name.
        bone.parent = static_cast<int16_t>(parent < 0 ? -1 : parent);
    }
    order.clear();
    partialCount = 0;
    // Passes until one appends nothing: bones whose chain never reaches a root stay out.
    for (bool appended = true; appended && order.size() < bones.size();) {
        appended = false;
        // A child sorted before its parent waits for the next pass. With a under c, b under a, and
        // c a root, the first pass appends only c, the second a and then b, giving order 2, 0, 1.
        for (std::size_t i = 0; i < bones.size(); ++i) {
            SkeletonBone& bone = bones[i];
            if (bone.has(SkeletonBone::Ordered))
                continue;
            if (bone.parent >= 0 && !bones[static_cast<std::size_t>(bone.parent)].has(SkeletonBone::Ordered))
                continue;
            order.push_back(static_cast<int32_t>(i));
            bone.flags |= SkeletonBone::Ordered;
            appended = true;
            // Ends up as the length of the shortest prefix of order that holds all ordered partial
            // bones; with such bones at places 1 and 3 it is 4, and bones that are not partial may
            // lie within it.
            if (bone.has(SkeletonBone::Partial))
                partialCount = static_cast<int32_t>(order.size());
        }
    }
    computeBindMatrices();
}

void ModelSkeleton::computeBindMatrices()
{
    // Following order means that the parent's matrix is finished before a child multiplies by it.
    // Bones left out of order keep the matrix they had.
    for (const int32_t index : order) {
        SkeletonBone& bone = bones[static_cast<std::size_t>(index)];
        bone.model = poseMatrix(bone.bind);
        if (bone.parent >= 0)
            bone.model.multiply(bones[static_cast<std::size_t>(bone.parent)].model);
    }
}

bool ModelSkeleton::remapMesh(const Q7Mesh& mesh, std::vector<int32_t>& boneMap) const
{
    if (has(Dirty))
        return engineLog().error("break mesh skeleton remap: re-order model skeleton first");
    boneMap.assign(mesh.bones.size(), 0);
    bool all = true;
    for (std::size_t i = 0; i < mesh.bones.size(); ++i) {
        const int32_t at = find(boneNameOf(mesh.bones[i].name, sizeof mesh.bones[i].name));
        if (at >= 0)
            boneMap[i] = at;
        else
            all = false;
    }
    return all;
}

bool ModelSkeleton::mapAnimationTracks(const Q7AnimData& data, std::vector<int32_t>& boneMap, int32_t level)
{
    if (has(Dirty)) {
        boneMap.clear();
        return true;
    }
    const char* tried = nullptr;
    const AnimationMapData* map = trackerMap(tried);
    if (!map || map->bones.empty())
        return engineLog().error("Expected character tracker data for model [%s] or [%s]",
                                 owner.animation.modelDataName(), tried);
    // The views point into the bones' own name fields, so the bones must not change while they are
    // in use.
    std::vector<std::string_view> names;
    names.reserve(bones.size());
    for (const SkeletonBone& bone : bones)
        names.push_back(boneNameOf(bone.name, sizeof bone.name));
    // The leading colons select the free function; the member of the same name would hide it.
    return ::mapAnimationTracks(names, owner.name(), data, *map, level, boneMap);
}

void ModelSkeleton::applyMorphPoses(BoneTransform& pose, const MorphPoseRecord& record) const
{
    // The channels' moves all start from the same pose and add up.
    BoneTransform sum = BoneTransform::zero();
    bool any = false;
    for (int c = 0; c < MorphChannels; ++c) {
        const float w = morphWeights[static_cast<std::size_t>(c)];
        if (w == 0.0f)
            continue;
        const BoneTransform& target = record.targets[static_cast<std::size_t>(c)];
        // The blend uses the size of the weight and the sign is applied to the resulting step. At
        // weight -0.5, with x at 2 and the target at 4, moved gets x = 3, and that step is then
        // added with factor -1, away from the target.
        const float a = std::fabs(w);
        BoneTransform moved = pose;
        quaternionSlerp(pose.rotation, moved.rotation, target.rotation, a);
        moved.translation = pose.translation * (1.0f - a) + target.translation * a;
        addScaled(sum, difference(moved, pose), w < 0.0f ? -1.0f : 1.0f);
        any = true;
    }
    if (any)
        addScaled(pose, sum, 1.0f);
    // Done even when no channel has a weight, so the scale of the incoming pose never survives
    // this call.
    pose.scale = {1.0f, 1.0f, 1.0f};
}

std::array<int32_t, 2> ModelSkeleton::handBones() const
{
    return {find(Hands[0]), find(Hands[1])};
}

float ModelSkeleton::handsFactor(const Vector& position) const
{
    return handsFactor(position, handBones());
}

float ModelSkeleton::handsFactor(const Vector& position, const std::array<int32_t, 2>& hands) const
{
    // Stands as the distance when neither hand exists. Negative entries are missing hands and are
    // skipped. The distances use the bones' current model matrices, so these must already hold the
    // wanted pose.
    float nearest = 100000.0f;
    for (const int32_t at : hands) {
        if (at >= 0)
            nearest = std::min(nearest, (bones[static_cast<std::size_t>(at)].model.translation() - position).length());
    }
    return handsFactorFor(owner.animation.core().tracker(), nearest);
}
