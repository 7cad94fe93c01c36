#pragma once
// The two kinds of per-model copies of a shared mesh, kept together because the
// mesh owns, allocates, ticks and releases both alike: a skinned instance
// ("anim_instance") holds dynamic copies of the blend-weighted streams,
// rewritten on the CPU from bone matrices; an instance group ("mesh instance")
// merges the vertices of several equal-key models, pre-transformed by each
// member's world matrix, into one buffer drawn by one call.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "model/Q7Mesh.h"

class RenderCore;

class MeshSkinnedInstance {
public:
    static constexpr uint32_t Allocated = 0x1;
    // Allocation was tried and did not complete: draws refuse until re-created.
    static constexpr uint32_t Attempted = 0x2;
    // Skinning allocates: the initial plain copy is skipped.
    static constexpr uint32_t Skinning = 0x4;

    explicit MeshSkinnedInstance(Q7Mesh& mesh) : mesh_(&mesh) {}
    ~MeshSkinnedInstance();
    MeshSkinnedInstance(const MeshSkinnedInstance&) = delete;
    MeshSkinnedInstance& operator=(const MeshSkinnedInstance&) = delete;

    bool allocate(RenderCore& render);
    bool deallocate();
    // One matrix per mesh bone, in the mesh's bone order; an empty list copies
    // the vertices unchanged. Bones past a short list and blend indices past the
    // palette use the identity.
    bool skin(RenderCore& render, std::span<const Matrix43> matrices);
    // Re-uploads the skinned streams with discard; false if any upload failed.
    bool uploadStreams();
    bool draw(RenderCore& render, int range);

    Q7Mesh& mesh() const { return *mesh_; }

    std::vector<std::unique_ptr<Q7MeshStream>> streams;
    double lastUse = -1.0;
    uint32_t flags = 0;

private:
    Q7Mesh* mesh_;
};

class MeshInstanceGroup {
public:
    static constexpr uint32_t Allocated = 0x1;
    static constexpr uint32_t Full = 0x2;
    // Its buffers failed: draws refuse until the members change.
    static constexpr uint32_t Failed = 0x4;

    struct Member {
        MeshInstanceMember* model = nullptr;
        int elementIndex = 0;
    };

    MeshInstanceGroup(Q7Mesh& mesh, const MeshInstanceKey& key) : key(key), mesh_(&mesh)
    {
        indexStream.usage = platform::gfx::usage::WRITEONLY;
    }
    ~MeshInstanceGroup();
    MeshInstanceGroup(const MeshInstanceGroup&) = delete;
    MeshInstanceGroup& operator=(const MeshInstanceGroup&) = delete;

    // Appends the model; refused when it is a member already or the group is full.
    bool addMember(MeshInstanceMember& model, int elementIndex);
    // Removes the model; false when it is not a member.
    bool removeMember(MeshInstanceMember& model);
    bool hasMember(const MeshInstanceMember& model) const;
    bool allocate(RenderCore& render);
    bool deallocate();
    bool draw(RenderCore& render, int range);
    // Device objects and streams, for the mesh's release.
    void releaseBuffers();
    bool has(uint32_t bit) const { return (flags & bit) != 0; }

    MeshInstanceKey key;
    DXIndexStream indexStream;
    std::vector<std::unique_ptr<Q7MeshStream>> streams;
    double lastUse = -1.0;
    uint32_t flags = 0;
    std::vector<Member> members;

private:
    // Back to unallocated after a member change; the full flag follows the count.
    void membersChanged();

    Q7Mesh* mesh_;
};
