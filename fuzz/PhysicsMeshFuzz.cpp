// Cooked mesh streams of the physics layer: the first byte chooses a triangle mesh
// (even) or a cloth mesh (odd), the rest is the stream. A mesh the SDK makes from
// it goes into a scene as its users put it there, a static mesh actor or a cloth,
// with a crate sitting on its first vertex, and the scene takes one step; the
// mesh is then written again: what was written must read back and write the
// same bytes.

#include <cstdint>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/physics/Actor.h"
#include "platform/physics/Cloth.h"
#include "platform/physics/Cooking.h"
#include "platform/physics/Scene.h"
#include "platform/physics/Sdk.h"

namespace px = platform::physics;

namespace {

struct World {
    World()
    {
        scene = sdk->createScene(px::SceneDesc{});
        fuzzsupport::require(scene != nullptr, "scene made");
    }

    // One step of 1/80 s with a crate sitting on `at`, a little sunk into it.
    void stepWithCrate(px::Vec3 at)
    {
        px::ActorDesc desc;
        desc.shape.type = px::ShapeType::Box;
        desc.shape.dimensions = {0.25f, 0.25f, 0.25f};
        desc.hasBody = true;
        desc.density = 1.0f;
        desc.group = desc.shape.group = 4;
        desc.globalPose.t = {at.x, at.y + 0.2f, at.z};
        px::Actor* crate = scene->createActor(desc);
        scene->simulate(StepSeconds);
        scene->flushStream();
        scene->fetchResults(true);
        if (crate)
            scene->releaseActor(*crate);
    }

    static constexpr float StepSeconds = 0.0125f;
    std::unique_ptr<px::PhysicsSDK> sdk = px::createPhysicsSDK(px::SdkVersion, nullptr, nullptr, px::SdkDesc{}, nullptr);
    px::Scene* scene = nullptr;
};

template <class Mesh, class Read, class Write>
void checkWritten(const Mesh& mesh, Read read, Write write)
{
    px::MemoryPhysicsStream first;
    write(mesh, first);
    Mesh again;
    fuzzsupport::require(read(first, again), "cooked mesh read");
    px::MemoryPhysicsStream second;
    write(again, second);
    fuzzsupport::require(second.bytes() == first.bytes(), "cooked mesh");
}

void triangleMesh(World& world, px::MemoryPhysicsStream& stream)
{
    px::TriangleMesh* mesh = world.sdk->createTriangleMesh(stream);
    if (!mesh)
        return;
    px::ActorDesc desc;
    desc.shape.type = px::ShapeType::TriangleMesh;
    desc.shape.meshData = mesh;
    if (px::Actor* actor = world.scene->createActor(desc)) {
        world.stepWithCrate(mesh->points.front());
        world.scene->releaseActor(*actor);
    }
    checkWritten(*mesh, px::readCookedTriangleMesh, px::writeCookedTriangleMesh);
    world.sdk->releaseTriangleMesh(*mesh);
}

void clothMesh(World& world, px::MemoryPhysicsStream& stream)
{
    px::ClothMesh* mesh = world.sdk->createClothMesh(stream);
    if (!mesh)
        return;
    px::ClothDesc desc;
    desc.clothMesh = mesh;
    if (px::Cloth* cloth = world.scene->createCloth(desc)) {
        world.stepWithCrate(mesh->points.front());
        world.scene->releaseCloth(*cloth);
    }
    checkWritten(*mesh, px::readCookedClothMesh, px::writeCookedClothMesh);
    world.sdk->releaseClothMesh(*mesh);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static World world;
    if (size == 0)
        return 0;
    px::MemoryPhysicsStream stream(std::vector<uint8_t>(data + 1, data + size));
    if (data[0] % 2 == 0)
        triangleMesh(world, stream);
    else
        clothMesh(world, stream);
    fuzzsupport::endInput();
    return 0;
}
