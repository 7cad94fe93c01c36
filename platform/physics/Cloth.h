#pragma once
// Cloths: a Bullet soft body made from a cooked cloth mesh, with the
// caller's receive buffers (positions, normals, indices, parent indices and
// their counters) filled after every fetched step while the cloth lives.
// Cloths do not tear.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/physics/Types.h"

class btSoftBody;

namespace platform::physics {

class Scene;
class ClothMesh;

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
    std::uint32_t solverIterations = 5;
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
    // Writes the current mesh into the receive buffers, within their maximum counts.
    void fillReceiveBuffers();
    // The descriptor that makes this cloth again; its particles come from getPositions.
    ClothDesc saveToDesc() const;

private:
    Scene& scene_;
    ClothDesc desc_;
    std::shared_ptr<ClothMesh> mesh_;
    std::unique_ptr<btSoftBody> body_;
};

}  // namespace platform::physics
