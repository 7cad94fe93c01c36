#pragma once
// Cloths: a Bullet soft body made from a cooked cloth mesh, with the
// caller's receive buffers (positions, normals, indices, parent indices and
// their counters) filled after every fetched step while the cloth lives.
// Attached vertices hold to the dynamic actor they lie in at creation (one
// way, or two ways with the response coefficient) or else to the world; a
// cloth without the gravity flag takes none; a tearable cloth drops links
// stretched past its tear factor and splits the vertices whose faces no longer
// hang together, within the receive buffers' room. The receive buffers get
// the source's vertices and triangles: a welded mesh writes each of its
// source vertices at its particle. Every broken link is noted in order, so
// that a cloth made again from its mesh can be torn the same way.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/physics/Types.h"

class btSoftBody;
class btVector3;

namespace platform::physics {

class Scene;
class ClothMesh;
class Actor;

namespace clothflag {
constexpr std::uint32_t Pressure = 1u << 0;
constexpr std::uint32_t Static = 1u << 1;
constexpr std::uint32_t DisableCollision = 1u << 2;
constexpr std::uint32_t SelfCollision = 1u << 3;
constexpr std::uint32_t Visualization = 1u << 4;
constexpr std::uint32_t Gravity = 1u << 5;
constexpr std::uint32_t Bending = 1u << 6;
constexpr std::uint32_t BendingOrtho = 1u << 7;
constexpr std::uint32_t Damping = 1u << 8;
constexpr std::uint32_t CollisionTwoway = 1u << 9;
constexpr std::uint32_t Tearable = 1u << 12;
}  // namespace clothflag

// Cloth mesh vertex flags.
namespace clothvertexflag {
constexpr std::uint32_t Attached = 1u << 0;
constexpr std::uint32_t Tearable = 1u << 7;
}  // namespace clothvertexflag

namespace dirtyflag {
constexpr std::uint32_t VerticesPos = 1u << 0;
constexpr std::uint32_t VerticesNormal = 1u << 1;
constexpr std::uint32_t Indices = 1u << 2;
constexpr std::uint32_t ParentIndices = 1u << 3;
}  // namespace dirtyflag

// Where the cloth writes its current mesh; the caller owns the memory.
struct MeshData {
    void* verticesPosBegin = nullptr;
    void* verticesNormalBegin = nullptr;
    std::uint32_t verticesPosByteStride = 0;
    std::uint32_t verticesNormalByteStride = 0;
    std::uint32_t maxVertices = 0;
    std::uint32_t* numVerticesPtr = nullptr;
    void* indicesBegin = nullptr;
    std::uint32_t indicesByteStride = 0;
    std::uint32_t maxIndices = 0;
    std::uint32_t* numIndicesPtr = nullptr;
    void* parentIndicesBegin = nullptr;
    std::uint32_t parentIndicesByteStride = 0;
    std::uint32_t maxParentIndices = 0;
    std::uint32_t* numParentIndicesPtr = nullptr;
    std::uint32_t* dirtyBufferFlagsPtr = nullptr;
};

// A link broken by tearing: the particles at its ends, in the link's order,
// and whether it was a bending link (which just breaks) or a stretching one
// (whose ends may split).
struct ClothTear {
    std::uint32_t node[2] = {0, 0};
    bool bending = false;

    bool operator==(const ClothTear&) const = default;
};

// How an attached vertex's particle holds: to the world where it is, carried
// by an actor (one way, at a place in the actor's frame), anchored to one (two
// ways, at a place in its frame), or not at all (its anchor's actor left).
enum class ClothHold : std::uint8_t { World, Carried, Anchored, Loose };

struct ClothAttachment {
    std::uint32_t node = 0;
    ClothHold hold = ClothHold::World;
    Actor* actor = nullptr;  // the carrier or anchor of Carried and Anchored
    Vec3 local;              // the place in the actor's frame

    bool operator==(const ClothAttachment&) const = default;
};

// Each iteration goes over every link of the cloth each step: past this a step
// takes seconds rather than a fraction of a millisecond.
constexpr std::uint32_t MaxSolverIterations = 255;

struct ClothDesc {
    ClothMesh* clothMesh = nullptr;
    Mat34 globalPose;
    float thickness = 0.01f;
    float density = 1.0f;
    float bendingStiffness = 1.0f;
    float stretchingStiffness = 1.0f;
    float dampingCoefficient = 0.5f;
    float friction = 0.5f;
    float attachmentResponseCoefficient = 0.2f;
    float attachmentTearFactor = 1.5f;
    float tearFactor = 1.5f;  // a tearable cloth's links break stretched past this times their rest length
    std::uint32_t solverIterations = 5;  // 1 to MaxSolverIterations
    std::uint32_t flags = clothflag::Gravity;
    CollisionGroup collisionGroup = 0;
    std::uint32_t userData = 0;
    std::string name;
    MeshData meshData;

    bool isValid() const;
};

class Cloth {
public:
    // The cloth, or null (with a report) when the descriptor is invalid.
    static std::unique_ptr<Cloth> create(Scene& scene, const ClothDesc& desc);
    Cloth(Scene& scene, const ClothDesc& desc, std::shared_ptr<ClothMesh> mesh);
    ~Cloth();
    Cloth(const Cloth&) = delete;
    Cloth& operator=(const Cloth&) = delete;

    std::uint32_t userData = 0;
    const std::string& getName() const { return desc_.name; }
    CollisionGroup getGroup() const { return desc_.collisionGroup; }
    std::uint32_t getNumberOfParticles() const;
    std::vector<Vec3> getPositions() const;
    bool setPositions(const std::vector<Vec3>& positions);
    std::vector<Vec3> getVelocities() const;
    bool setVelocities(const std::vector<Vec3>& velocities);
    Bounds3 getWorldBounds() const;
    bool isSleeping() const;
    void setMeshData(const MeshData& meshData) { desc_.meshData = meshData; }
    // Around each sub-step: a cloth without the gravity flag cancels the
    // world's gravity on its particles; a tearable cloth then tears.
    void beforeStep(float step);
    void afterStep();
    // How each attached vertex's particle holds now, in particle order.
    std::vector<ClothAttachment> getAttachments() const;
    // Holds the listed particles as given instead of as they held before (a
    // restored cloth's attachments, made at its mesh's pose, are not the saved
    // ones); the others stay as they are. False, changing nothing, when one is
    // no attached vertex's, is listed twice, or names no dynamic actor.
    bool setAttachments(const std::vector<ClothAttachment>& attachments);
    // An actor leaves the scene: vertices attached to it keep their place in the world.
    void actorReleased(const Actor& actor);
    // Receive-buffer vertices made by tearing so far.
    std::uint32_t getTornVertexCount() const { return static_cast<std::uint32_t>(tornParents_.size()); }
    // The links broken so far, in the order they broke.
    const std::vector<ClothTear>& getTears() const { return tears_; }
    // Breaks the given links in order, as tearing broke them on the cloth they
    // were taken from: the particles, faces and receive-buffer vertices come
    // out as they were. False, stopping there, at a link the cloth does not have.
    bool replayTears(const std::vector<ClothTear>& tears);
    // Writes the current mesh into the receive buffers, within their maximum counts.
    void fillReceiveBuffers();
    // The descriptor that makes this cloth again; its particles come from getPositions.
    ClothDesc saveToDesc() const;

private:
    // A vertex carried by an actor without acting on it.
    struct Carried {
        int node;
        Actor* actor;
        float local[3];
    };
    void attach();
    void carryAttached();
    bool tearLink(int link);
    void breakBendingLink(int link);
    void splitVertex(int vertex);
    bool roomForTear(int end0, int end1) const;
    // The receive-buffer vertex for a corner moved to a split particle: the
    // corner's own when no face left on the old particle uses it, else a copy.
    std::uint32_t splitRenderVertex(std::uint32_t vertex, int split, bool keptElsewhere);

    Scene& scene_;
    ClothDesc desc_;
    std::shared_ptr<ClothMesh> mesh_;
    std::unique_ptr<btSoftBody> body_;
    std::vector<Carried> carried_;
    // The particles' inverse masses before attaching took some away.
    std::vector<float> freeInverseMasses_;
    // The receive buffers' vertices: the particle of each, and three per face.
    std::vector<int> renderNodes_;
    std::vector<std::uint32_t> renderCorners_;
    // For each receive-buffer vertex made by tearing, in order, the vertex it was split from.
    std::vector<std::uint32_t> tornParents_;
    std::vector<ClothTear> tears_;
    bool tearRefusalReported_ = false;
};

}  // namespace platform::physics
