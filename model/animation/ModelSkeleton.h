#pragma once
// A model's skeleton: the union of the bones of the meshes of its pushed element
// levels, one record per bone name sorted in byte order, built as levels are
// pushed and thinned as they are popped. After a change of the bone set the
// skeleton orders its bones parents first, finds their parents and computes the
// bind matrices again; each bone keeps its face morph record and tracker.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/Matrix43.h"
#include "model/Q7Mesh.h"
#include "model/animation/AnimationTrackerMap.h"
#include "model/animation/BoneTransform.h"

class Model;
class Q7AnimData;

struct SkeletonBone {
    static constexpr int NameSize = 128;
    static constexpr int Levels = 5;
    // Flag bits.
    static constexpr uint32_t Ordered = 1u << 3;
    static constexpr uint32_t MeshBit28 = 1u << 8;
    static constexpr uint32_t Partial = 1u << 11;
    static constexpr uint32_t RootMotion = 1u << 20;
    static constexpr uint32_t HasTracker = 1u << 21;
    static constexpr uint32_t SkinOffsetValid = 1u << 24;

    // A bone of a mesh: its name, bind and local pose from the mesh bone, the
    // flags of its word, the level weights of a face bone or a body bone.
    void init(const MeshBone& bone, int32_t morphIndex, int32_t trackerRow);
    bool has(uint32_t bit) const { return (flags & bit) != 0; }

    char name[NameSize] = {};
    char parentName[NameSize] = {};
    int32_t references = 0;
    BoneTransform local;
    BoneTransform bind;
    Matrix43 model = Matrix43::identity();
    Matrix43 skinOffset = Matrix43::identity();
    std::array<float, Levels> levelWeights{};
    int16_t parent = -1;
    int16_t morph = -1;
    int16_t tracker = -1;
    uint32_t flags = 0;
};

// True when the lower-cased name is one of the face bones.
bool isFaceBone(std::string_view name);

// The fields of a mesh bone's word besides its palette slot.
namespace meshbone {
constexpr uint32_t RootMotion = 1u << 26;
constexpr uint32_t Bit28 = 1u << 28;
constexpr uint32_t Partial = 1u << 29;
inline uint32_t paletteSlot(uint32_t word) { return word & 0xFFu; }
// Index + 1 of the parent within the mesh's bones, 0 for none.
inline uint32_t parentSlot(uint32_t word) { return (word >> 8) & 0xFFu; }
// Index + 1 of the morph record within the mesh's morph poses, 0 for none.
inline uint32_t morphSlot(uint32_t word) { return (word >> 16) & 0xFFu; }
} // namespace meshbone

class ModelSkeleton {
public:
    static constexpr uint32_t Dirty = 0x2;
    static constexpr int MorphChannels = 8;

    explicit ModelSkeleton(Model& owner);
    ~ModelSkeleton();
    ModelSkeleton(const ModelSkeleton&) = delete;
    ModelSkeleton& operator=(const ModelSkeleton&) = delete;

    bool has(uint32_t bit) const { return (flags & bit) != 0; }
    // The tracker map for the model: the one named after its model data when the
    // maps hold or the packages have one, else "default"; null, logged, when it
    // cannot be had.
    const AnimationMapData* trackerMap(const char*& tried);
    // Adds every bone of the mesh with one reference; false (logged, nothing
    // added) without a tracker map.
    bool addMeshBones(const Q7Mesh& mesh);
    void addMeshBone(int index, const Q7Mesh& mesh, const AnimationMapData& map);
    // Drops one reference of the mesh bone; at none the bone goes with its morph
    // record and tracker. The bone's index, or -1 when absent.
    int32_t removeMeshBone(int index, const Q7Mesh& mesh);
    // Parents, the parent-first order, the partial count and the bind matrices.
    void rebuildOrder();
    void computeBindMatrices();
    // The skeleton bone of each mesh bone (0 for a name it lacks); false when the
    // skeleton is dirty (the map is kept) or some name was missing.
    bool remapMesh(const Q7Mesh& mesh, std::vector<int32_t>& boneMap) const;
    // The track of each bone for an instance of `level`, masked by the tracker
    // map; an empty map while the skeleton waits for its reorder.
    bool mapAnimationTracks(const Q7AnimData& data, std::vector<int32_t>& boneMap, int32_t level);
    // Pulls a face bone's pose toward its morph targets by the morph weights.
    void applyMorphPoses(BoneTransform& pose, const MorphPoseRecord& record) const;
    // How far a tracked bone at model-space `position` follows its target by the
    // hands' distance to it.
    float handsFactor(const Vector& position) const;
    // The same with the hand bones already found (handBones; -1 - place for a
    // missing one), for a pass over many bones of an unchanged skeleton.
    float handsFactor(const Vector& position, const std::array<int32_t, 2>& hands) const;
    std::array<int32_t, 2> handBones() const;
    // The bone of that exact name by bisection, or -1 - its insertion point.
    int32_t find(std::string_view name) const;
    // Frees the bones, order, morph records and trackers.
    void clear();
    // The bone a model's light set is chosen from: "bip01 pelvis", else
    // "body"; -1 for neither. Looked up by name again only after the bones
    // changed: the lighting asks for it every frame.
    int32_t lightBone() const;

    std::vector<int32_t> order;
    std::vector<SkeletonBone> bones;
    std::vector<MorphPoseRecord> morphs;
    std::vector<std::unique_ptr<BoneTracker>> trackers;
    std::array<float, MorphChannels> morphWeights{};
    Model& owner;
    uint32_t flags = 0;
    int32_t partialCount = 0;

private:
    static constexpr int32_t LightBoneUnknown = -2;
    mutable int32_t lightBone_ = LightBoneUnknown;
};
