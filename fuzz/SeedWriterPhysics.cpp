// The seeds of the physics formats: rigit files, surfaces, cooked meshes,
// snapshots and the saved physics scenes, triggers and models.

#include "fuzz/SeedWriter.h"

#include <vector>

#include "core/DataStream.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/PhysicsModels.h"
#include "fuzz/PhysicsRecords.h"
#include "fuzz/SnapshotWorld.h"
#include "physics/PhysicsTrigger.h"
#include "platform/physics/Actor.h"
#include "platform/physics/Cloth.h"
#include "platform/physics/Cooking.h"
#include "platform/physics/Joint.h"
#include "platform/physics/Scene.h"
#include "platform/physics/Sdk.h"
#include "platform/physics/Snapshot.h"
#include "tools/packwriter/PhysicsModelWriter.h"
#include "tools/packwriter/SurfaceWriter.h"

namespace fuzzseeds {

namespace px = platform::physics;

namespace {

// Two triangles of a square, cooked as a triangle mesh without and with
// materials, as a cloth mesh with vertex flags, and written with the shared
// edge's vertices twice as a cloth mesh that welds them.
struct CookedMeshes {
    CookedMeshes()
    {
        const std::vector<float> points{0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
        const std::vector<uint32_t> triangles{0, 2, 1, 1, 2, 3};
        const std::vector<uint16_t> materials{1, 3};
        const std::vector<uint32_t> vertexFlags{1, 0, 0, 1};
        const auto square = [&](auto& desc) {
            desc.numVertices = 4;
            desc.numTriangles = 2;
            desc.points = points.data();
            desc.triangles = triangles.data();
        };
        px::Cooking& cooking = *px::getCookingLib(px::SdkVersion);
        cooking.initCooking(nullptr, nullptr);
        px::TriangleMeshDesc mesh;
        square(mesh);
        px::TriangleMeshDesc withMaterials = mesh;
        withMaterials.materialIndices = materials.data();
        withMaterials.materialIndexStride = 2;
        px::ClothMeshDesc clothMesh;
        square(clothMesh);
        clothMesh.vertexFlags = vertexFlags.data();
        clothMesh.vertexFlagStrideBytes = 4;
        clothMesh.flags = px::clothmeshflag::Tearable;
        const std::vector<float> seamed{0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
        const std::vector<uint32_t> seamedTriangles{0, 1, 2, 3, 4, 5};
        px::ClothMeshDesc weldMesh;
        weldMesh.numVertices = 6;
        weldMesh.numTriangles = 2;
        weldMesh.points = seamed.data();
        weldMesh.triangles = seamedTriangles.data();
        weldMesh.flags = px::clothmeshflag::Tearable | px::clothmeshflag::WeldVertices;
        weldMesh.weldingDistance = 0.0001f;
        cooked = cooking.cookTriangleMesh(mesh, plain) && cooking.cookTriangleMesh(withMaterials, ground) &&
                 cooking.cookClothMesh(clothMesh, cloth) && cooking.cookClothMesh(weldMesh, weldedCloth);
        cooking.closeCooking();
    }

    px::MemoryPhysicsStream plain;
    px::MemoryPhysicsStream ground;
    px::MemoryPhysicsStream cloth;
    px::MemoryPhysicsStream weldedCloth;
    bool cooked = false;
};

// The cooked stream behind the byte that chooses its kind (even: a triangle mesh,
// odd: a cloth mesh).
Bytes meshSeed(uint8_t kind, px::MemoryPhysicsStream& stream)
{
    Bytes seed{kind};
    seed.insert(seed.end(), stream.bytes().begin(), stream.bytes().end());
    return seed;
}

void physicsMeshSeeds(SeedFolder& seeds, CookedMeshes& meshes)
{
    seeds.add(meshSeed(0, meshes.plain));
    seeds.add(meshSeed(0, meshes.ground));
    seeds.add(meshSeed(1, meshes.cloth));
    seeds.add(meshSeed(1, meshes.weldedCloth));
}

// The snapshots of an empty SDK, of a world holding each kind of record, and of a torn cloth.
void snapshotSeeds(SeedFolder& seeds, CookedMeshes& meshes)
{
    auto sdk = px::createPhysicsSDK(px::SdkVersion, nullptr, nullptr, px::SdkDesc{}, nullptr);
    seeds.add(px::saveCollection(*px::extractCollectionSDK(*sdk, "empty")));
    px::SceneDesc sceneDesc;
    sceneDesc.gravity = {0, -9.81f, 0};
    px::Scene& scene = *sdk->createScene(sceneDesc);
    scene.setGroupCollisionFlag(3, 5, false);
    scene.setActorGroupPairFlags(2, 6, 6);
    px::MaterialDesc ice;
    ice.dynamicFriction = 0.05f;
    ice.frictionCombineMode = px::CombineMode::Min;
    scene.createMaterial(ice);

    px::ActorDesc ground;
    ground.shape.type = px::ShapeType::TriangleMesh;
    ground.shape.meshData = sdk->createTriangleMesh(meshes.ground);
    ground.name = "ground";
    px::ActorDesc crate;
    crate.shape.dimensions = {0.3f, 0.3f, 0.3f};
    crate.hasBody = true;
    crate.body.mass = 2.0f;
    crate.globalPose.t = {0, 3, 0};
    crate.name = "crate";
    px::JointDesc hinge;
    hinge.type = px::JointType::Revolute;
    hinge.actor[1] = scene.createActor(crate);
    hinge.name = "hinge";
    hinge.setGlobalAnchor({0, 4, 0});
    hinge.setGlobalAxis({0, 0, 1});
    px::ClothDesc flag;
    flag.clothMesh = sdk->createClothMesh(meshes.cloth);
    flag.globalPose.t = {0, 5, -2};
    flag.name = "flag";
    px::ClothDesc seamed = flag;
    seamed.clothMesh = sdk->createClothMesh(meshes.weldedCloth);
    seamed.globalPose.t = {3, 5, -2};
    seamed.name = "seamed";
    // Two more whose first corner lies in the crate: carried by it one way, and anchored to it both ways.
    px::ClothDesc cape = flag;
    cape.globalPose.t = crate.globalPose.t;
    cape.name = "cape";
    px::ClothDesc sail = cape;
    sail.flags |= px::clothflag::CollisionTwoway;
    sail.name = "sail";
    const auto holds = [](px::Cloth* cloth, px::ClothHold hold) {
        return cloth && !cloth->getAttachments().empty() && cloth->getAttachments().front().hold == hold;
    };
    if (!scene.createActor(ground) || !hinge.actor[1] || !scene.createJoint(hinge) || !scene.createCloth(flag) ||
        !scene.createCloth(seamed) || !holds(scene.createCloth(cape), px::ClothHold::Carried) ||
        !holds(scene.createCloth(sail), px::ClothHold::Anchored))
        SeedFolder::failed = true;
    seeds.add(px::saveCollection(*px::extractCollectionSDK(*sdk, "world")));

    // A soft tearable cloth one of whose free corners was pulled far out, torn in the step after.
    sdk.reset();
    sdk = px::createPhysicsSDK(px::SdkVersion, nullptr, nullptr, px::SdkDesc{}, nullptr);
    px::Scene& tearing = *sdk->createScene(sceneDesc);
    px::ClothDesc sheet;
    meshes.cloth.rewind();
    sheet.clothMesh = sdk->createClothMesh(meshes.cloth);
    sheet.flags = px::clothflag::Gravity | px::clothflag::Bending | px::clothflag::Tearable;
    sheet.stretchingStiffness = 0.05f;
    sheet.name = "torn";
    px::Cloth* torn = tearing.createCloth(sheet);
    std::vector<px::Vec3> pulled = torn ? torn->getPositions() : std::vector<px::Vec3>{};
    if (pulled.size() > 1)
        pulled[1].x += 4.0f;
    if (!torn || !torn->setPositions(pulled)) {
        SeedFolder::failed = true;
        return;
    }
    tearing.simulate(sceneDesc.maxTimestep * 1.5f);
    tearing.flushStream();
    tearing.fetchResults(true);
    SeedFolder::failed = SeedFolder::failed || torn->getTears().empty();
    seeds.add(px::saveCollection(*px::extractCollectionSDK(*sdk, "torn")));
}

} // namespace

// The cooked meshes, and the snapshots of the worlds made of them.
void cookedMeshSeeds(SeedFolder& meshes, SeedFolder& snapshots)
{
    CookedMeshes cooked;
    SeedFolder::failed = SeedFolder::failed || !cooked.cooked;
    physicsMeshSeeds(meshes, cooked);
    snapshotSeeds(snapshots, cooked);
}

void physicsModelSeeds(SeedFolder& headers, SeedFolder& data)
{
    using namespace packwriter;
    const auto rigits = fuzzsupport::physicsRigits();
    const auto joints = fuzzsupport::physicsJoints();
    headers.add(physicsModelHeader({}, {}));
    headers.add(physicsModelHeader(rigits, joints));
    headers.add(physicsModelHeader({rigits[1], rigits[5]}, {joints[3]}));
    data.add(physicsModelData(rigits));
    data.add(physicsModelData({}));
}

void surfaceSeeds(SeedFolder& seeds)
{
    using namespace packwriter;
    Surface plain;
    plain.name = "stone";
    Surface sprung = plain;
    sprung.name = "mud";
    sprung.flags = 5;
    sprung.spring = 2.0f;
    sprung.dirOfAnisotropy[1] = 1.0f;
    // The first byte chooses the form: 0 the compiled block, 1 the text.
    for (const Surface& surface : {plain, sprung}) {
        Bytes mat{0};
        const Bytes block = surfaceMat(surface);
        mat.insert(mat.end(), block.begin(), block.end());
        seeds.add(mat);
    }
    seeds.add("\x01" + surfaceText(plain, false, false));
    seeds.add("\x01" + surfaceText(sprung, true, true));
}

// Physics scene records: empty, then with its running flags, handles and
// surface entries made in a layer scene; physics trigger records.
void physicsRecordSeeds(SeedFolder& scenes, SeedFolder& triggers)
{
    PhysicsScene& scene = *fuzzsupport::PhysicsRecords::instance().scene;
    const auto sceneSeed = [&] { scenes.add(fuzzsupport::written([&](DataStream& s) { return scene.write(s); })); };
    sceneSeed();
    SeedFolder::failed = SeedFolder::failed || !scene.initialize(true, false);
    scene.materialIndex("stone", "floor", "fuzz");
    scene.materialIndex("", "floor", "fuzz");
    scene.flags = PhysicsScene::RestoredBit | PhysicsScene::SteppedBit;
    scene.accumulator = 0.0071;
    scene.models.append(0x01000003);
    scene.triggers.append(4);
    sceneSeed();
    PhysicsTrigger trigger(&scene, &scene);
    triggers.add(fuzzsupport::written([&](DataStream& s) { return trigger.write(s); }));
    scene.models.items.clear();
    scene.triggers.items.clear();
    scene.release();
    fuzzsupport::PhysicsRecords::instance().core.release();
}

// Physics model records: none of its parts, then a controller model's two
// records and a joint.
void physicsModelRecordSeeds(SeedFolder& models)
{
    packwriter::PhysicsModelSave save;
    models.add(packwriter::physicsModelSave(save));
    save.scale = {2, 3, 4};
    save.scene = 5;
    save.owner = 0x01000007;
    save.flags = (1u << 10) | (1u << 3);
    save.selected = 0;
    save.records = {{0x301, {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7}}, {0x1000100, {}}};
    save.joints = 1;
    models.add(packwriter::physicsModelSave(save));
}

// The physics core's snapshot blocks: no SDK, then a scene of the physics scene
// with a loose box, a box no game object takes and a link that names nothing.
void snapshotBlockSeeds(SeedFolder& seeds)
{
    fuzzsupport::SnapshotWorld& world = fuzzsupport::SnapshotWorld::instance();
    world.reset();
    const auto saved = [&] { return fuzzsupport::written([&](DataStream& s) { return world.core.saveSnapshot(s); }); };
    seeds.add(saved());
    if (!world.scene->initialize(true, false) || !world.scene->layerScene()) {
        SeedFolder::failed = true;
        return;
    }
    px::Scene& scene = *world.scene->layerScene();
    px::MaterialDesc ice;
    ice.dynamicFriction = 0.05f;
    scene.createMaterial(ice);
    px::ActorDesc box;
    box.shape.dimensions = {0.3f, 0.3f, 0.3f};
    box.shape.group = box.group = 4;
    box.hasBody = true;
    box.density = 1.0f;
    box.globalPose.t = {0, 2, 0};
    box.userData = 0x00FFFFFFu;
    px::ActorDesc loose = box;
    loose.userData = 0;
    loose.globalPose.t = {2, 2, 0};
    if (!scene.createActor(box) || !scene.createActor(loose))
        SeedFolder::failed = true;
    seeds.add(saved());
    world.reset();
}

} // namespace fuzzseeds
