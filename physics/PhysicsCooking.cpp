// Cooking rigit geometry through the process's cooking library.

#include "physics/PhysicsCooking.h"

#include <cstdint>
#include <vector>

#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/Logger.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsScene.h"
#include "physics/PhysicsStream.h"
#include "physics/Q7PhysicsRigit.h"
#include "platform/physics/Cloth.h"
#include "platform/physics/Cooking.h"
#include "platform/physics/Sdk.h"

namespace physics = platform::physics;

namespace {

// Used for cloth only, together with the WeldVertices flag.
constexpr float WeldingDistance = 0.0001f;

// The comparison is exact on purpose of the path it selects: a scale of 1.0001 on one axis already
// sends the points through scaled(), which also adds the shadow offset.
bool unitScale(const Vector& scale)
{
    return scale.x == 1.0f && scale.y == 1.0f && scale.z == 1.0f;
}

Vector scaled(const float* point, const Vector& scale, float shadowOffset)
{
    return {point[0] * scale.x, point[1] * scale.y + shadowOffset, point[2] * scale.z};
}

// The SDK (made on first use) with its cooking library; null when either is missing.
physics::PhysicsSDK* sdkWithCooking(PhysicsCore& core)
{
    // getSDK() has to run before cooking() is asked, since creating the SDK is what obtains the
    // cooking library.
    physics::PhysicsSDK* sdk = core.getSDK();
    return sdk && core.cooking() ? sdk : nullptr;
}

// Cooks a valid description into a stream over memory and makes the SDK's mesh
// from it; null, logged with the mesh kind and the rigit's name, on failure.
template <class Mesh, class Cook, class Create>
Mesh* cookAndCreate(bool valid, const char* kind, const char* name, Cook cook, Create create)
{
    // Both callables run before this returns, so they may capture the caller's locals by
    // reference, and the buffers behind the description need to live only that long.
    Logger& log = engineLog();
    if (!valid) {
        log.error("%s mesh [%s] descriptor is invalid ", kind, name);
        return nullptr;
    }
    MemoryStream memory;
    PhysicsStream stream(memory);
    if (!cook(stream)) {
        log.error("Can't cook %s mesh [%s]", kind, name);
        return nullptr;
    }
    // Cooking leaves the position behind the written data; without the rewind the SDK would start
    // reading at the end.
    memory.setPosition(0);
    Mesh* mesh = create(stream);
    if (!mesh)
        log.error("Can't allocate %s mesh [%s]", kind, name);
    return mesh;
}

} // namespace

// The description only points at its data, so the points, triangles and material indices must stay
// alive and unmoved until cookAndCreate() returns.
physics::TriangleMesh* cookTriangleMesh(const Q7PhysicsRigit& rigit, PhysicsScene& scene, const Vector& scale,
                                        const char* modelName)
{
    Logger& log = engineLog();
    const char* name = rigit.name.data();
    if (rigit.vertices.empty() || rigit.triangles.empty()) {
        log.error("Can't allocate triangle mesh [%s]. Data source is empty", name);
        return nullptr;
    }
    PhysicsCore& core = scene.core();
    physics::PhysicsSDK* sdk = sdkWithCooking(core);
    if (!sdk) {
        log.error("Can't allocate triangle mesh [%s]. SDK not opened", name);
        return nullptr;
    }
    // The rigit is const and keeps its unscaled points, so scaling works on a copy.
    std::vector<Vector> points = rigit.vertices;
    if (!unitScale(scale)) {
        for (Vector& point : points)
            point = scaled(&point.x, scale, core.settings.shadowOffset);
    }
    physics::TriangleMeshDesc desc;
    desc.numVertices = static_cast<std::uint32_t>(points.size());
    desc.numTriangles = static_cast<std::uint32_t>(rigit.triangles.size());
    desc.pointStrideBytes = sizeof(Vector);
    desc.triangleStrideBytes = sizeof(PhysicsTriangle);
    desc.points = points.data();
    desc.triangles = rigit.triangles.data();
    desc.flags = 0;
    std::vector<std::uint16_t> triangleMaterials;
    // With one material or none, no per-triangle indices are given. Otherwise each name is
    // resolved once into a table that maps the rigit's own material numbers to the scene's.
    if (rigit.materials.size() > 1) {
        std::vector<std::uint16_t> table;
        for (const PhysicsName& material : rigit.materials)
            table.push_back(scene.materialIndex(material.data(), name, modelName));
        // With a table of {4, 7}, a triangle of material 1 gets 7, and one of material 5 is out of
        // range and gets entry 0, which is 4. Entry 0 exists because this branch has at least two
        // materials.
        for (const PhysicsTriangle& triangle : rigit.triangles)
            triangleMaterials.push_back(table[triangle.material < table.size() ? triangle.material : 0]);
        // The vector is declared outside this block because the description still points at it
        // during cooking.
        desc.materialIndices = triangleMaterials.data();
        desc.materialIndexStride = sizeof(std::uint16_t);
    }
    return cookAndCreate<physics::TriangleMesh>(
        desc.isValid(), "triangle", name,
        [&](physics::Stream& stream) { return core.cooking()->cookTriangleMesh(desc, stream); },
        [&](physics::Stream& stream) { return sdk->createTriangleMesh(stream); });
}

// Follows the same steps as cookTriangleMesh(), but takes the cloth's own vertices and triangles
// and sets no materials.
physics::ClothMesh* cookClothMesh(const Q7PhysicsRigit& rigit, PhysicsScene& scene, const Vector& scale)
{
    Logger& log = engineLog();
    const char* name = rigit.name.data();
    if (rigit.clothVertices.empty() || rigit.clothTriangles.empty()) {
        log.error("Can't allocate cloth mesh [%s]. Cloth source is empty", name);
        return nullptr;
    }
    PhysicsCore& core = scene.core();
    physics::PhysicsSDK* sdk = sdkWithCooking(core);
    if (!sdk) {
        log.error("Can't allocate cloth mesh [%s]. SDK not opened", name);
        return nullptr;
    }
    physics::ClothMeshDesc desc;
    desc.numVertices = static_cast<std::uint32_t>(rigit.clothVertices.size());
    desc.numTriangles = static_cast<std::uint32_t>(rigit.clothTriangles.size());
    desc.triangleStrideBytes = sizeof(rigit.clothTriangles.front());
    desc.triangles = rigit.clothTriangles.data();
    desc.flags = physics::clothmeshflag::Tearable | physics::clothmeshflag::WeldVertices;
    // The flags are read in place from the source vertices, whether or not the positions are
    // scaled, so the scaled points must keep the source order.
    desc.vertexFlags = &rigit.clothVertices.front().flags;
    desc.vertexFlagStrideBytes = sizeof(PhysicsClothVertex);
    desc.weldingDistance = WeldingDistance;
    std::vector<Vector> points;
    // Unscaled positions are read straight from the source, stepping over whole cloth vertices.
    // Scaled ones lie packed in their own array, so the stride changes with the pointer.
    if (unitScale(scale)) {
        desc.points = rigit.clothVertices.front().position;
        desc.pointStrideBytes = sizeof(PhysicsClothVertex);
    } else {
        for (const PhysicsClothVertex& vertex : rigit.clothVertices)
            points.push_back(scaled(vertex.position, scale, core.settings.shadowOffset));
        desc.points = points.data();
        desc.pointStrideBytes = sizeof(Vector);
    }
    return cookAndCreate<physics::ClothMesh>(
        desc.isValid(), "cloth", name,
        [&](physics::Stream& stream) { return core.cooking()->cookClothMesh(desc, stream); },
        [&](physics::Stream& stream) { return sdk->createClothMesh(stream); });
}
