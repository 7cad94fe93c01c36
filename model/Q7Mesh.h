#pragma once
// One level of detail of a model element: vertex streams, a 32-bit index list,
// material ranges (runs of triangles drawn with one stored material), box and
// placement, bones, face-morph poses and cloth records. The stored form is split
// between the model's header file (ranges, placement, bones, morphs, cloth) and
// its data file (streams and indices). The device side puts the mesh on the
// device, draws it whole or per range, skins copies of it on the CPU, merges
// equal-key instances into groups and frees what was not drawn for a while.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Matrix43.h"
#include "model/animation/BoneTransform.h"
#include "physics/ClothRenderData.h"
#include "render/MaterialData.h"
#include "render/streams/DXIndexStream.h"
#include "render/streams/Q7MeshStream.h"

class DataStream;
class Model;
class MeshInstanceGroup;
class MeshSkinnedInstance;
class RenderCore;
class TextureManager;

// Half extents, the box's frame and the bone it hangs on (-1 none); 64 bytes stored.
struct MeshBox {
    Vector halfExtents;
    Matrix43 transform = Matrix43::identity();
    int32_t bone = -1;
};
static_assert(sizeof(MeshBox) == 64, "a mesh box is stored as 64 bytes");

// The 24 stored bytes in front of a range's material.
struct MeshRangeHeader {
    uint32_t stream = 0;
    uint32_t word4 = 0;  // carried as read
    uint32_t vertexCount = 0;
    uint32_t startIndex = 0;
    uint32_t indexCount = 0;
    uint32_t triangleCount = 0;
};
static_assert(sizeof(MeshRangeHeader) == 24);

struct MeshMaterialRange {
    MeshRangeHeader header;
    MaterialData material;
    MeshBox box;
};

struct MeshBone {
    static constexpr int NameSize = 128;
    char name[NameSize] = {};
    // Low byte: skinning palette index + 1; 0 when the bone does not skin.
    uint32_t paletteSlot = 0;
    Matrix43 matrix0;
    Matrix43 matrix1;
    BoneTransform bind;
};

// Eight bone transforms of one bone, one per morph channel; 320 bytes stored.
struct MorphPoseRecord {
    std::array<BoneTransform, 8> targets{};
};
static_assert(sizeof(MorphPoseRecord) == 320);

using ClothRecord = std::array<uint8_t, 48>;

// The instance key of a model element level: two values and a name.
struct MeshInstanceKey {
    int32_t value0 = 0;
    int32_t value1 = 0;
    char name[128] = {};
    friend bool operator==(const MeshInstanceKey& a, const MeshInstanceKey& b);
};

// What grouping needs of a member model: its element's key, world matrix and
// instanced flag, and names for messages.
class MeshInstanceMember {
public:
    virtual ~MeshInstanceMember() = default;
    virtual MeshInstanceKey instanceKey(int elementIndex) const = 0;
    virtual Matrix43 elementWorldMatrix(int elementIndex) const = 0;
    virtual void setElementInstanced(int elementIndex, bool instanced) = 0;
    virtual const char* memberName() const = 0;
    virtual const char* elementName(int elementIndex) const = 0;
};

namespace meshflag {
constexpr uint32_t Allocated = 0x1;
constexpr uint32_t Empty = 0x4;
constexpr uint32_t DataLoaded = 0x8;
constexpr uint32_t HasCloth = 0x10;
} // namespace meshflag

// [render] min_instances_per_group: below 0 no grouping.
struct MeshInstanceConfig {
    int32_t minInstancesPerGroup = 2;
};
class IniFile;
void readMeshInstanceConfig(IniFile& config);
MeshInstanceConfig& meshInstanceConfig();

class Q7Mesh final : public ClothRenderOwner {
public:
    static constexpr uint32_t Magic = 0x73836505u;
    // Vertices a merged group's buffers may hold: indices are 16-bit.
    static constexpr uint64_t GroupVertexLimit = 0xFFFE;

    Q7Mesh();
    ~Q7Mesh() override;
    Q7Mesh(const Q7Mesh&) = delete;
    Q7Mesh& operator=(const Q7Mesh&) = delete;

    // One record of the header part (`header`) or the data part. Bytes moved or
    // the first negative result; -1 for a wrong magic, a count past the end of
    // the stream, a name over 127 characters or (data part) a range outside its
    // stream or the index list.
    int read(DataStream& stream, bool hasCloth, bool header);
    // Ranges are written with triangle count = index count / 3.
    int write(DataStream& stream, bool hasCloth, bool header) const;
    // Mode 3: device objects, instances, streams, indices, ranges (their
    // textures released through `textures` when given), bones, morphs, cloth.
    void release(int mode, TextureManager* textures);
    bool validateTextures(TextureManager& textures);

    bool addClothRenderData(ClothRenderData* cloth);
    void removeClothRenderData(ClothRenderData* cloth) override;

    // Device side. `resourceName` and `ownerName` only name the mesh in messages.
    bool allocate(RenderCore& render, const char* resourceName, const char* ownerName);
    bool allocateAll(RenderCore& render, const char* resourceName, const char* ownerName);
    void deallocate();
    // The mesh's own buffers only.
    void releaseDevice();
    // Range >= 0: that range; < 0: every range of stream -1 - range in one call.
    bool draw(RenderCore& render, int range, const char* resourceName);
    // Frees the buffers of the mesh, its groups and skinned instances not drawn
    // for the cache time, when mesh caching is on; `now` in seconds.
    void tick(RenderCore& render, double now);

    MeshSkinnedInstance* addSkinnedInstance();
    void deleteSkinnedInstance(MeshSkinnedInstance* instance);
    bool pushInstance(MeshInstanceMember& model, int elementIndex);
    bool popInstance(MeshInstanceMember& model, int elementIndex);

    bool has(uint32_t bit) const { return (flags & bit) != 0; }
    // The index of the bone of that name, -1 when absent.
    int findBone(const char* boneName) const;

    std::vector<MeshInstanceMember*> instanceRequests;
    std::vector<std::unique_ptr<MeshInstanceGroup>> instanceGroups;
    std::vector<std::unique_ptr<MeshSkinnedInstance>> skinnedInstances;
    std::vector<ClothRenderData*> clothRenderData;
    double lastUse = -1.0;
    uint32_t flags = 0;
    DXIndexStream indexStream;
    MeshBox box;
    std::vector<std::unique_ptr<Q7MeshStream>> streams;
    std::vector<uint32_t> indices;
    std::vector<std::unique_ptr<MeshMaterialRange>> ranges;
    Matrix43 placement = Matrix43::identity();
    Matrix43 placement2 = Matrix43::identity();
    std::vector<MeshBone> bones;
    std::vector<MorphPoseRecord> morphPoses;
    uint32_t clothValue0 = 0;
    uint32_t clothValue1 = 0;
    std::vector<ClothRecord> clothRecords;

private:
    int readHeaderPart(DataStream& stream, bool hasCloth);
    int readDataPart(DataStream& stream);
    // Every range addresses a stream and indices below its vertex count inside
    // the index list; logs the first that does not.
    bool checkRanges() const;
    // The draw call of `range` (see draw): stream, vertex count, start, triangles.
    bool drawCall(int range, uint32_t& stream, uint32_t& vertexCount, uint32_t& start, uint32_t& triangles) const;
    // Creates and fills the index buffer from the index list; false flags the mesh empty.
    bool allocateIndices(RenderCore& render, DXIndexStream& target, const std::vector<uint32_t>& list,
                         const char* resourceName, const char* ownerName);

    friend class MeshInstanceGroup;
    friend class MeshSkinnedInstance;
};

// Binds the stream and index buffer, commits the render state and issues one
// indexed triangle-list draw; true when the device accepted it.
bool drawIndexedTriangles(RenderCore& render, const DXVertexStream& vertices, const DXIndexStream& indices,
                          uint32_t vertexCount, uint32_t startIndex, uint32_t triangles);
// Creates `target`'s device buffer from `source` (dynamic when `dynamic`) and
// uploads the vertices; false, logged as the mesh's, when either fails.
bool createStreamBuffer(RenderCore& render, Q7MeshStream& source, uint32_t flags);
