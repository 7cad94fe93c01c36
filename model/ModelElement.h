#pragma once
// The per-model state of one element of a model's data: its flag word (with the
// texture set its levels were pushed with), its current level of detail and
// its three levels. Saved with the model as its flag word and level.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/DenseHeap.h"
#include "core/GameObject.h"
#include "core/Matrix43.h"
#include "core/RecycledBlocks.h"
#include "script/Intersection.h"

class ClothRenderData;
class DataStream;
class Material;
class MeshSkinnedInstance;
class Model;
class ModelElement;
struct ModelDataElement;

// Bits of an element's flag word.
namespace elementstate {
constexpr uint32_t AreaVisible = 1u << 0;
constexpr uint32_t InView = 1u << 1;
constexpr uint32_t Shown = 1u << 2;
constexpr uint32_t Lit = 1u << 3;
constexpr uint32_t Reflective = 1u << 4;
constexpr uint32_t Allocated = 1u << 5;
constexpr uint32_t LevelChanged = 1u << 6;
constexpr uint32_t BoundsMoved = 1u << 7;
constexpr uint32_t Highlighted = 1u << 9;
constexpr uint32_t StaticInstance = 1u << 10;
constexpr uint32_t ReceivesShadows = 1u << 11;
constexpr uint32_t BeyondHide = 1u << 12;
constexpr uint32_t TextureLevel = 1u << 13;
// Bits 24 to 31: the texture set.
constexpr int TextureSetShift = 24;
constexpr uint32_t TextureSetMask = 0xFFu << TextureSetShift;
} // namespace elementstate

// Bits of a level's flag word.
namespace lodstate {
// Bits 0 and 1, cleared when the level is popped.
constexpr uint32_t Cleared = 0x3;
constexpr uint32_t Allocated = 1u << 5;
constexpr uint32_t Pushed = 1u << 7;
constexpr uint32_t Lit = 1u << 10;
constexpr uint32_t Reflective = 1u << 11;
constexpr uint32_t BonesLive = 1u << 12;
// The level joined its mesh's instance group when it was pushed.
constexpr uint32_t Grouped = 1u << 13;
// Bits 16 to 23: the frame counter of the fixed-pipeline skinning, 1..200
// once started.
constexpr int FrameCounterShift = 16;
constexpr uint32_t FrameCounterMask = 0xFFu << FrameCounterShift;
} // namespace lodstate

// An element as saved with its model: its flag word and current level.
struct ModelElementRecord {
    uint32_t flags = 0;
    int32_t lod = 0;
};
static_assert(sizeof(ModelElementRecord) == 8, "an element is saved as 8 bytes");

// One level of detail of an element on this model: the run-time materials of
// its subsets, its bone matrices, its software-skinned copy and, on level 0 of
// a cloth element, the render data its physics cloth draws into.
struct ModelElementLod {
    ModelElementLod();
    ~ModelElementLod();
    ModelElementLod(const ModelElementLod&) = delete;
    ModelElementLod& operator=(const ModelElementLod&) = delete;

    bool has(uint32_t bit) const { return (flags & bit) != 0; }
    // Sets up and allocates the level's materials with the texture set, joins
    // its mesh's instance group where it may and, on the fixed pipeline, makes
    // its skinned copy; its cloth joins the mesh's cloth list. False (logged)
    // when pushed already or a material failed.
    bool push(ModelElement& element, ModelDataElement& record, int levelIndex, int32_t textureSet);
    // Releases what push made, the cloth's device streams too; false (logged)
    // when not pushed.
    bool pop(ModelElement& element, ModelDataElement& record, int levelIndex, bool force);
    // Logs what is still held before the element goes, and frees it.
    void checkReleased();
    // Places the level's box and each subset's box (with its material's sphere)
    // in world space: a grid debug model's box of half size 1000 about the
    // origin, the cloth's bounds, or the record's boxes in the scaled world,
    // through the bone a box hangs on when the level is skinned; the soft
    // physics bounds widen each by half a unit.
    void updateBounds(const ModelElement& element, const ModelDataElement& record, int levelIndex);
    // From (10000, 10000, 10000) and (-10000, -10000, -10000), the bounds of the
    // corners of every subset box transformed by `matrix`.
    void worldBox(const Matrix43& matrix, Vector& min, Vector& max) const;
    // The level's bone matrices from its mesh's bind matrices and the skeleton's
    // model matrices, and on the fixed pipeline its skinned copy, on the frames
    // its frame counter selects. `bonesDirty` makes the bones live.
    void updateBones(ModelElement& element, int levelIndex, bool bonesDirty);

    DenseVector<std::unique_ptr<Material>> materials;
    MeshSkinnedInstance* skinned = nullptr;
    std::unique_ptr<ClothRenderData> cloth;
    uint32_t flags = 0;
    float timeOffset = 0.0f;
    int32_t maxKey = 0;
    // The skeleton bone of each bone of the level's mesh.
    std::vector<int32_t> boneMap;
    // The level's bone matrices, one per bone of its mesh.
    std::vector<Matrix43> bones;
    // The level's box and one box per subset, in world space.
    IntersectionOBBox box;
    DenseVector<IntersectionOBBox> boxes;

private:
    // The materials take the spheres of their subsets' boxes.
    void placeSpheres();
};

// Aligned so that what every frame reads of it (the flag word, the level, the
// queue key offset and level 0's materials, skinned copy and cloth) shares
// its first cache line; what only its drawing reads besides (the light list,
// the light pass count and the allocation report) shares another.
class alignas(64) ModelElement : public KeepsFreedBlocks<ModelElement> {
public:
    static constexpr int LevelCount = 3;

    // Shown unless the model data marks the element hidden; marks the model
    // animated when the data's element is. Without model data, not shown.
    ModelElement(Model& model, int index);
    ~ModelElement();
    ModelElement(const ModelElement&) = delete;
    ModelElement& operator=(const ModelElement&) = delete;

    bool has(uint32_t bit) const { return (flags & bit) != 0; }
    int32_t textureSet() const { return static_cast<int32_t>(flags >> elementstate::TextureSetShift); }
    void setTextureSet(int32_t set);
    // The element's name in the model data, or "NULL" without data.
    const char* getName() const;
    // Pushes the three levels with the element's texture set: lit and allocated
    // follow the result; false when a level failed.
    bool pushLevels();
    // Pops every pushed level, forgets the lights and clears allocated.
    void popLevels(bool force);
    // From (10000, 10000, 10000) and (-10000, -10000, -10000), the bounds of the
    // corners of the current level's box.
    void box(Vector& min, Vector& max) const;
    // The slot of level 0's cloth render data. With `create` the render data is
    // made first, in the cloth list of the level-0 mesh of the model data
    // (logged when the slot holds one already; nothing made without the data).
    std::unique_ptr<ClothRenderData>* createCloth(bool create);
    // Takes level 0's cloth render data out of its mesh's list and deletes it.
    void releaseCloth();

    // u32 flags, then i32 current level. Reading forgets the lights and clears
    // allocated, highlighted and static instance; a short record changes nothing.
    int write(DataStream& stream) const;
    int read(DataStream& stream);
    ModelElementRecord record() const { return {flags, lod}; }
    // Takes a saved record: what is tied to the device and the scene is forgotten.
    void restore(const ModelElementRecord& saved);

    Model& model;
    int index;
    uint32_t flags = 0;
    int32_t lod = 0;
    int32_t keyOffset = 0;
    std::array<ModelElementLod, LevelCount> lods{};
    // Scene lights touching the element.
    DenseVector<ObjectHandle> lights;
    int32_t lightPasses = 0;
    // The render pass logged that the element's levels are not allocated; it
    // logs again only after the element was drawn allocated.
    bool allocateReported = false;
};
