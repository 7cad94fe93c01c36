// A game-sized world (a cooked mesh floor, 500 boxes in groups 4 and 5, 4
// triggers, a walking controller) stepped at 1/80 s through the physics layer
// against the same world in Bullet directly, with Bullet's own character
// controller and a trigger scan over the contact manifolds. Each iteration
// steps the same stretch of a fresh world's life on both sides, so neither
// averages over a calmer or busier part than the other.

#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <vector>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>

#include "platform/physics/Actor.h"
#include "platform/physics/Controller.h"
#include "platform/physics/Cooking.h"
#include "platform/physics/Scene.h"
#include "platform/physics/Sdk.h"

namespace {

namespace px = platform::physics;

// Times a busy physics scene in the layer and in plain Bullet. LayerWorld and BulletWorld build
// the same layout from FloorMesh, bodyPosition, triggerPosition and the Collide table, and both
// steer their character by walkVelocity. stepFreshWorlds numbers the frames from 0 for every new
// world, so each iteration repeats the same walk. Both add trigger activity to triggerEvents,
// which is handed to the benchmark library at the end of an iteration so that the result counts as
// used.
constexpr float Step = 0.0125f;
// Frames per iteration: five seconds in which the boxes fall and come to rest
// and the controller walks out of the trigger it starts in, along two sides of
// its square.
constexpr int StretchFrames = 400;
constexpr int Bodies = 500;
constexpr int FloorCells = 20;
constexpr float FloorHalf = 25.0f;
// Says which pairs of groups collide. It must stay symmetric, because LayerWorld reads only the
// half from the diagonal up while BulletWorld reads whole rows. Boxes of group 4 meet the triggers
// of group 6, those of group 5 do not.
constexpr bool Collide[8][8] = {
    {0, 0, 1, 1, 1, 1, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 0, 1, 1, 1, 1, 1, 1},
    {1, 0, 1, 1, 1, 1, 1, 1}, {1, 0, 1, 1, 1, 1, 0, 1}, {0, 0, 1, 1, 1, 0, 0, 0}, {0, 0, 1, 1, 1, 1, 0, 0},
};

// A flat square at height 0 from -25 to 25 on both axes: 20 x 20 cells of 2.5 m, which makes 441
// points and 800 triangles.
struct FloorMesh {
    std::vector<float> points;
    std::vector<std::uint32_t> triangles;

    FloorMesh()
    {
        const float cell = 2 * FloorHalf / FloorCells;
        for (int z = 0; z <= FloorCells; ++z)
            for (int x = 0; x <= FloorCells; ++x)
                points.insert(points.end(), {-FloorHalf + x * cell, 0.0f, -FloorHalf + z * cell});
        for (int z = 0; z < FloorCells; ++z)
            for (int x = 0; x < FloorCells; ++x) {
                std::uint32_t i = std::uint32_t(z * (FloorCells + 1) + x);
                std::uint32_t row = FloorCells + 1;
                // Each cell is split into two triangles wound so that their normals point up. Cell
                // 0 gives 0, 21, 1 and 1, 21, 22.
                triangles.insert(triangles.end(), {i, i + row, i + 1, i + 1, i + row, i + row + 1});
            }
    }
};

// Five layers of 10 x 10 unit boxes, 1.2 m apart sideways and 1.01 m upwards, which leaves a gap
// of 0.01 m between layers. Body 237 is column 7, row 3, layer 2, at (2.4, 2.52, -2.4).
px::Vec3 bodyPosition(int i) { return {float(i % 10) * 1.2f - 6.0f, 0.5f + float(i / 100) * 1.01f, float((i / 10) % 10) * 1.2f - 6.0f}; }
// The low bit of i picks the side in x and the next one the side in z, so 0 to 3 cover the four
// corners. The controller starts inside number 0.
px::Vec3 triggerPosition(int i) { return {i % 2 ? 8.0f : -8.0f, 1.0f, i / 2 ? 8.0f : -8.0f}; }
// The controller walks a square around the boxes, through the triggers.
px::Vec3 walkVelocity(int frame) { return frame / 200 % 4 == 0 ? px::Vec3{0, 0, 2} : frame / 200 % 4 == 1 ? px::Vec3{2, 0, 0} : frame / 200 % 4 == 2 ? px::Vec3{0, 0, -2} : px::Vec3{-2, 0, 0}; }

// Registers itself as the trigger report and the controller callback, so it must stay at one
// address while the scene runs; stepFreshWorlds holds it by pointer.
struct LayerWorld final : px::TriggerReport, px::UserControllerHitReport {
    LayerWorld()
    {
        sdk = px::createPhysicsSDK(px::SdkVersion, nullptr, nullptr, px::SdkDesc{}, nullptr);
        sdk->setParameter(px::Parameter::SkinWidth, 0.0025f);
        sdk->setParameter(px::Parameter::MaxAngularVelocity, 5.0f);
        px::Cooking* cooking = px::getCookingLib(px::SdkVersion);
        cooking->initCooking(nullptr, nullptr);
        px::SceneDesc desc;
        desc.gravity = {0, -9.81f, 0};
        desc.maxTimestep = Step;
        desc.maxIter = 32;
        desc.userTriggerReport = this;
        scene = sdk->createScene(desc);
        // Starting j at i visits each unordered pair once, 36 in all.
        for (int i = 0; i < 8; ++i)
            for (int j = i; j < 8; ++j)
                scene->setGroupCollisionFlag(px::CollisionGroup(i), px::CollisionGroup(j), Collide[i][j]);
        px::MaterialDesc ground;
        ground.dynamicFriction = ground.staticFriction = 0.5f;
        scene->setMaterial(0, ground);

        FloorMesh floor;
        px::TriangleMeshDesc meshDesc;
        meshDesc.numVertices = std::uint32_t(floor.points.size() / 3);
        meshDesc.numTriangles = std::uint32_t(floor.triangles.size() / 3);
        meshDesc.points = floor.points.data();
        meshDesc.triangles = floor.triangles.data();
        px::MemoryPhysicsStream stream;
        cooking->cookTriangleMesh(meshDesc, stream);
        // The cooked mesh is written to the stream and read back from it, so reading has to start
        // from the beginning again.
        stream.rewind();
        px::ActorDesc mesh;
        mesh.shape.type = px::ShapeType::TriangleMesh;
        mesh.shape.meshData = sdk->createTriangleMesh(stream);
        mesh.shape.skinWidth = 0.00025f;
        mesh.shape.group = 7;
        mesh.group = 7;
        scene->createActor(mesh);

        for (int i = 0; i < Bodies; ++i) {
            px::ActorDesc box;
            box.shape.dimensions = {0.5f, 0.5f, 0.5f};
            // Even boxes go to group 4 and odd ones to group 5, which leaves half of them able to
            // set off triggers.
            box.shape.group = px::CollisionGroup(4 + i % 2);
            box.group = box.shape.group;
            box.hasBody = true;
            box.body.mass = 1;
            box.globalPose.t = bodyPosition(i);
            scene->createActor(box);
        }
        for (int i = 0; i < 4; ++i) {
            px::ActorDesc trigger;
            trigger.shape.dimensions = {1, 1, 1};
            trigger.shape.shapeFlags = 0x43;
            trigger.shape.group = 6;
            trigger.group = 6;
            trigger.globalPose.t = triggerPosition(i);
            scene->createActor(trigger);
        }
        px::ControllerDesc controllerDesc;
        controllerDesc.radius = 0.3f;
        controllerDesc.height = 1.0f;
        controllerDesc.skinWidth = 0.05f;
        controllerDesc.stepOffset = 0.4f;
        // This is the cosine of 85 degrees, the slope BulletWorld gives its character as an angle.
        controllerDesc.slopeLimit = 0.0872f;
        // The height is half of the 1.0 m cylinder plus the 0.3 m radius plus the 0.05 m skin, so
        // the capsule starts just above the floor.
        controllerDesc.position = {-8, 0.85, -8};
        controllerDesc.callback = this;
        controller = controllers.createController(*scene, controllerDesc);
        // Row 2 of Collide is set throughout, so the controller meets the floor, both box groups
        // and the triggers.
        controller->getActor()->getShape().setGroup(2);
    }

    void step(int frame)
    {
        // Turns the velocity into a displacement for one step: 2 m/s becomes 0.025 m, and a leg of
        // 200 frames covers 5 m. The fall added below is the same 0.123 m or so in every frame and
        // does not build up.
        px::Vec3 d = walkVelocity(frame) * Step;
        d.y -= 9.81f * Step;
        std::uint32_t flags = 0;
        controller->move(d, 157, 0.001f, flags);
        // The controller has already moved when the scene is simulated, and the controllers are
        // updated only once the results are in.
        scene->simulate(Step);
        scene->flushStream();
        scene->fetchResults(true);
        controllers.updateControllers();
    }

    // Adds the status value itself instead of counting calls, so different kinds of event weigh
    // differently.
    void onTrigger(px::Shape&, px::Shape&, std::uint32_t status) override { triggerEvents += status; }
    px::ControllerAction onShapeHit(const px::ControllerShapeHit&) override { return px::ControllerAction::None; }
    px::ControllerAction onControllerHit(const px::ControllersHit&) override { return px::ControllerAction::None; }

    std::unique_ptr<px::PhysicsSDK> sdk;
    px::Scene* scene = nullptr;
    // Declared after the SDK and so destroyed before it, while the scene its controller was made
    // in still exists.
    px::ControllerManager controllers;
    px::Controller* controller = nullptr;
    std::uint32_t triggerEvents = 0;
};

struct BulletWorld {
    BulletWorld()
    {
        world.setGravity({0, -9.81f, 0});
        // Bullet tells a ghost object about its overlaps through this callback, so it is installed
        // before the ghost is added.
        world.getBroadphase()->getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
        FloorMesh floor;
        // The Bullet vertex array keeps pointers to the data without copying it, so points and
        // indices move to members that outlive this constructor. The strides of 12 bytes are three
        // 4-byte values.
        floorPoints = floor.points;
        floorIndices.assign(floor.triangles.begin(), floor.triangles.end());
        floorArray = std::make_unique<btTriangleIndexVertexArray>(int(floorIndices.size() / 3), floorIndices.data(), 12,
                                                                  int(floorPoints.size() / 3), floorPoints.data(), 12);
        floorShape = std::make_unique<btBvhTriangleMeshShape>(floorArray.get(), true);
        floorShape->setMargin(0.00025f);
        add(floorShape.get(), 0, {0, 0, 0}, 7, 0);

        boxShape.setMargin(0.04f);
        for (int i = 0; i < Bodies; ++i) {
            px::Vec3 p = bodyPosition(i);
            add(&boxShape, 1, {p.x, p.y, p.z}, 4 + i % 2, 0);
        }
        for (int i = 0; i < 4; ++i) {
            px::Vec3 p = triggerPosition(i);
            // Contacts with a trigger are still found but push nothing, which lets step read them
            // from the manifolds.
            btRigidBody* trigger = add(&triggerShape, 0, {p.x, p.y, p.z}, 6, btCollisionObject::CF_NO_CONTACT_RESPONSE);
            triggers.insert(trigger);
        }
        ghost.setWorldTransform(btTransform(btQuaternion::getIdentity(), {-8, 0.85f, -8}));
        ghost.setCollisionShape(&capsule);
        ghost.setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
        world.addCollisionObject(&ghost, 1 << 2, maskOf(2));
        world.addAction(&character);
        character.setGravity({0, 0, 0});
        character.setMaxSlope(btRadians(85));
        character.setStepHeight(0.4f);
    }

    // The world owns none of these objects, and they are destroyed before it, so each has to be
    // taken out first.
    ~BulletWorld()
    {
        world.removeAction(&character);
        world.removeCollisionObject(&ghost);
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }

    // Packs a row of Collide into the bit mask Bullet filters by. Group 6 collides with 2, 3 and
    // 4, which gives 4 + 8 + 16 = 28.
    static int maskOf(int group)
    {
        int mask = 0;
        for (int j = 0; j < 8; ++j)
            mask |= Collide[group][j] ? 1 << j : 0;
        return mask;
    }

    btRigidBody* add(btCollisionShape* shape, float mass, btVector3 at, int group, int flags)
    {
        btVector3 inertia(0, 0, 0);
        if (mass > 0)
            shape->calculateLocalInertia(mass, inertia);
        auto body = std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(mass, nullptr, shape, inertia));
        body->setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
        // The flags are added to the existing ones because Bullet has already marked bodies of
        // mass 0 as static.
        body->setCollisionFlags(body->getCollisionFlags() | flags);
        body->setFriction(0.5f);
        body->setSleepingThresholds(0.15f, 0.14f);
        // Bullet tests a pair only if each one's group bit is in the other's mask.
        world.addRigidBody(body.get(), 1 << group, maskOf(group));
        bodies.push_back(std::move(body));
        // The local pointer is empty after the move, so the address is read from the vector. It
        // stays valid as the vector grows, since only the owning pointers move.
        return bodies.back().get();
    }

    void step(int frame)
    {
        px::Vec3 v = walkVelocity(frame);
        // Bullet takes the walk direction as the distance per simulation step, hence the factor
        // Step.
        character.setWalkDirection(btVector3(v.x, v.y, v.z) * Step);
        world.stepSimulation(Step, 0, Step);
        std::set<std::pair<const btCollisionObject*, const btCollisionObject*>> now;
        for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
            const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
            bool a = triggers.count(m->getBody0());
            bool b = triggers.count(m->getBody1());
            // Keeps pairs in which exactly one side is a trigger. Manifolds can exist for shapes
            // that are merely close, so the first contact must also have no gap left.
            if (a != b && m->getNumContacts() > 0 && m->getContactPoint(0).getDistance() <= 0)
                now.insert({m->getBody0(), m->getBody1()});
        }
        // Compares this step's pairs with those of the step before: a new pair adds 1 and a
        // vanished one 2, so a visit that begins and ends adds 3.
        for (const auto& pair : now)
            triggerEvents += inside.count(pair) ? 0 : 1;
        for (const auto& pair : inside)
            triggerEvents += now.count(pair) ? 0 : 2;
        // The old set is needed by both loops above, so it is replaced only after them.
        inside = std::move(now);
    }

    btSoftBodyRigidBodyCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btSoftRigidDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btGhostPairCallback ghostPairs;
    std::vector<float> floorPoints;
    std::vector<int> floorIndices;
    std::unique_ptr<btTriangleIndexVertexArray> floorArray;
    std::unique_ptr<btBvhTriangleMeshShape> floorShape;
    btBoxShape boxShape{{0.5f, 0.5f, 0.5f}};
    btBoxShape triggerShape{{1, 1, 1}};
    btCapsuleShape capsule{0.3f, 1.0f};
    btPairCachingGhostObject ghost;
    btKinematicCharacterController character{&ghost, &capsule, 0.4f};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::set<const btCollisionObject*> triggers;
    std::set<std::pair<const btCollisionObject*, const btCollisionObject*>> inside;
    std::uint32_t triggerEvents = 0;
};

// Steps a fresh world through the stretch per iteration; making and freeing
// the world are not timed.
template <typename World>
void stepFreshWorlds(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<World>();
        state.ResumeTiming();
        for (int frame = 0; frame < StretchFrames; ++frame)
            world->step(frame);
        state.PauseTiming();
        benchmark::DoNotOptimize(world->triggerEvents);
        world.reset();
        state.ResumeTiming();
    }
    // Counts steps as items, 400 per iteration, so both worlds report steps per second.
    state.SetItemsProcessed(state.iterations() * StretchFrames);
}

void Engine_WorldStep(benchmark::State& state)
{
    stepFreshWorlds<LayerWorld>(state);
}

void Baseline_WorldStep(benchmark::State& state)
{
    stepFreshWorlds<BulletWorld>(state);
}

BENCHMARK(Engine_WorldStep)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Baseline_WorldStep)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
