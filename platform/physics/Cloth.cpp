// Cloths over Bullet soft bodies.

#include "platform/physics/Cloth.h"

#include <algorithm>
#include <cstring>

#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include "platform/physics/BulletBridge.h"
#include "platform/physics/Cooking.h"
#include "platform/physics/Scene.h"
#include "platform/physics/Sdk.h"

namespace platform::physics {

namespace {

template <typename T>
void put(void* base, std::uint32_t stride, std::uint32_t index, const T& value)
{
    std::memcpy(static_cast<std::uint8_t*>(base) + std::size_t(stride) * index, &value, sizeof value);
}

void putVec(void* base, std::uint32_t stride, std::uint32_t index, const btVector3& v)
{
    const float xyz[3] = {v.x(), v.y(), v.z()};
    put(base, stride, index, xyz);
}

}  // namespace

bool ClothDesc::isValid() const
{
    auto nonNegative = [](float v) { return std::isfinite(v) && v >= 0; };
    return clothMesh && isFinite(globalPose.t) && nonNegative(thickness) && density > 0 && std::isfinite(density) &&
           nonNegative(bendingStiffness) && bendingStiffness <= 1 && nonNegative(stretchingStiffness) && stretchingStiffness <= 1 &&
           nonNegative(dampingCoefficient) && dampingCoefficient <= 1 && nonNegative(friction) && friction <= 1 &&
           solverIterations >= 1 && collisionGroup < GroupCount;
}

std::unique_ptr<Cloth> Cloth::create(Scene& scene, const ClothDesc& desc)
{
    if (!desc.isValid()) {
        scene.reportInvalid("createCloth: invalid cloth descriptor");
        return nullptr;
    }
    std::shared_ptr<ClothMesh> mesh = scene.getPhysicsSDK().sharedClothMesh(desc.clothMesh);
    if (!mesh) {
        scene.reportInvalid("createCloth: the cloth mesh is not one of this SDK's");
        return nullptr;
    }
    return std::make_unique<Cloth>(scene, desc, std::move(mesh));
}

Cloth::Cloth(Scene& scene, const ClothDesc& desc, std::shared_ptr<ClothMesh> mesh)
    : userData(desc.userData), scene_(scene), desc_(desc), mesh_(std::move(mesh))
{
    std::vector<btScalar> points;
    points.reserve(mesh_->points.size() * 3);
    for (Vec3 p : mesh_->points) {
        Vec3 w = desc.globalPose.transform(p);
        points.insert(points.end(), {w.x, w.y, w.z});
    }
    std::vector<int> triangles(mesh_->indices.begin(), mesh_->indices.end());
    btSoftBodyWorldInfo& info = scene_.world().getWorldInfo();
    body_.reset(btSoftBodyHelpers::CreateFromTriMesh(info, points.data(), triangles.data(),
                                                     static_cast<int>(triangles.size() / 3), false));
    btSoftBody::Material* material = body_->m_materials[0];
    material->m_kLST = desc.stretchingStiffness;
    if (desc.flags & (clothflag::Bending | clothflag::BendingOrtho)) {
        btSoftBody::Material* bending = body_->appendMaterial();
        bending->m_kLST = desc.bendingStiffness;
        body_->generateBendingConstraints(2, bending);
    }
    body_->m_cfg.kDP = desc.flags & clothflag::Damping ? desc.dampingCoefficient : 0.0f;
    body_->m_cfg.kDF = desc.friction;
    body_->m_cfg.piterations = static_cast<int>(desc.solverIterations);
    body_->m_cfg.collisions = btSoftBody::fCollision::SDF_RS;
    if (desc.flags & clothflag::SelfCollision)
        body_->m_cfg.collisions |= btSoftBody::fCollision::VF_SS;
    body_->getCollisionShape()->setMargin(std::max(desc.thickness, 0.001f));
    // Mass: density per unit of area, spread over the faces.
    btScalar area = 0;
    for (int i = 0; i < body_->m_faces.size(); ++i) {
        const btSoftBody::Face& f = body_->m_faces[i];
        area += (f.m_n[1]->m_x - f.m_n[0]->m_x).cross(f.m_n[2]->m_x - f.m_n[0]->m_x).length() * 0.5f;
    }
    body_->setTotalMass(std::max(area * desc.density, btScalar(1e-3)), true);
    for (std::size_t i = 0; i < mesh_->vertexFlags.size() && int(i) < body_->m_nodes.size(); ++i)
        if (mesh_->vertexFlags[i] & clothvertexflag::Attached)
            body_->setMass(static_cast<int>(i), 0);
    body_->setUserIndex(ClothTag);
    body_->setUserPointer(this);
    scene_.world().addSoftBody(body_.get(), desc.collisionGroup, -1);
}

Cloth::~Cloth() { scene_.world().removeSoftBody(body_.get()); }

std::uint32_t Cloth::getNumberOfParticles() const { return static_cast<std::uint32_t>(body_->m_nodes.size()); }

std::vector<Vec3> Cloth::getPositions() const
{
    std::vector<Vec3> positions;
    for (int i = 0; i < body_->m_nodes.size(); ++i)
        positions.push_back(fromBt(body_->m_nodes[i].m_x));
    return positions;
}

bool Cloth::setPositions(const std::vector<Vec3>& positions)
{
    if (positions.size() != std::size_t(body_->m_nodes.size()))
        return false;
    for (int i = 0; i < body_->m_nodes.size(); ++i) {
        body_->m_nodes[i].m_x = toBt(positions[std::size_t(i)]);
        body_->m_nodes[i].m_q = body_->m_nodes[i].m_x;
    }
    body_->updateBounds();
    return true;
}

std::vector<Vec3> Cloth::getVelocities() const
{
    std::vector<Vec3> velocities;
    for (int i = 0; i < body_->m_nodes.size(); ++i)
        velocities.push_back(fromBt(body_->m_nodes[i].m_v));
    return velocities;
}

bool Cloth::setVelocities(const std::vector<Vec3>& velocities)
{
    if (velocities.size() != std::size_t(body_->m_nodes.size()))
        return false;
    for (int i = 0; i < body_->m_nodes.size(); ++i)
        body_->m_nodes[i].m_v = toBt(velocities[std::size_t(i)]);
    return true;
}

Bounds3 Cloth::getWorldBounds() const
{
    btVector3 min;
    btVector3 max;
    body_->getAabb(min, max);
    return {fromBt(min), fromBt(max)};
}

bool Cloth::isSleeping() const { return body_->getActivationState() == ISLAND_SLEEPING; }

void Cloth::fillReceiveBuffers()
{
    const MeshData& m = desc_.meshData;
    btSoftBody& b = *body_;
    std::uint32_t nodes = std::min<std::uint32_t>(static_cast<std::uint32_t>(b.m_nodes.size()), m.maxVertices);
    std::uint32_t dirty = 0;
    if (m.verticesPosBegin || m.verticesNormalBegin) {
        for (std::uint32_t i = 0; i < nodes; ++i) {
            if (m.verticesPosBegin)
                putVec(m.verticesPosBegin, m.verticesPosByteStride, i, b.m_nodes[int(i)].m_x);
            if (m.verticesNormalBegin)
                putVec(m.verticesNormalBegin, m.verticesNormalByteStride, i, b.m_nodes[int(i)].m_n);
        }
        if (m.numVerticesPtr)
            *m.numVerticesPtr = nodes;
        dirty |= (m.verticesPosBegin ? dirtyflag::VerticesPos : 0) | (m.verticesNormalBegin ? dirtyflag::VerticesNormal : 0);
    }
    if (m.indicesBegin) {
        std::uint32_t faces = std::min<std::uint32_t>(static_cast<std::uint32_t>(b.m_faces.size()), m.maxIndices / 3);
        for (std::uint32_t f = 0; f < faces; ++f)
            for (std::uint32_t k = 0; k < 3; ++k)
                put(m.indicesBegin, m.indicesByteStride, f * 3 + k,
                    static_cast<std::uint32_t>(b.m_faces[int(f)].m_n[k] - &b.m_nodes[0]));
        if (m.numIndicesPtr)
            *m.numIndicesPtr = faces * 3;
        dirty |= dirtyflag::Indices;
    }
    if (m.parentIndicesBegin) {
        // Without tearing every vertex is its own parent.
        std::uint32_t parents = std::min(nodes, m.maxParentIndices);
        for (std::uint32_t i = 0; i < parents; ++i)
            put(m.parentIndicesBegin, m.parentIndicesByteStride, i, i);
        if (m.numParentIndicesPtr)
            *m.numParentIndicesPtr = parents;
        dirty |= dirtyflag::ParentIndices;
    }
    if (m.dirtyBufferFlagsPtr)
        *m.dirtyBufferFlagsPtr = dirty;
}

ClothDesc Cloth::saveToDesc() const
{
    ClothDesc desc = desc_;
    desc.userData = userData;
    return desc;
}

}  // namespace platform::physics
