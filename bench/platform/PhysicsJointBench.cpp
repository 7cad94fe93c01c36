// 200 boxes falling onto a ground slab, 20 of them hanging as pendulums from
// spherical joints with projection on, stepped at 1/80 s through the physics
// layer against the same bodies and six-degree constraints in Bullet
// directly. Each iteration steps the same two seconds of a fresh world.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>

#include "platform/physics/Actor.h"
#include "platform/physics/Joint.h"
#include "platform/physics/Scene.h"
#include "platform/physics/Sdk.h"

namespace {

namespace lp = platform::physics;

// Compares the cost of stepping jointed boxes through the physics layer and through Bullet. Both
// worlds take their positions from boxAt and anchorAt and create the slab first, then the boxes in
// index order. stepJointedWorlds drives either type through the same members, a default
// constructor, step and probe, and times nothing but the steps.
constexpr float JointStep = 0.0125f;
// 160 steps of 0.0125 s make the two simulated seconds, so changing either constant alone changes
// the stretch.
constexpr int JointFrames = 160;
constexpr int BoxCount = 200;
constexpr int PendulumCount = 20;
constexpr float BoxHalf = 0.2f;

// Boxes in a 10 x 10 grid, two layers; the first PendulumCount hang beside them.
lp::Vec3 boxAt(int i)
{
    if (i < PendulumCount)
        return {float(i) * 0.6f - 6.0f, 4.0f, 6.0f};
    // The remaining 180 boxes fill one layer of 100 and 80 places of the next, with heights
    // staggered by j % 7. Box 145 has j = 125: column 5, row 2, layer 1, so it starts at x = 0, y
    // = 0.3 + 0.45 + 0.3 = 1.05 and z = -1.5.
    const int j = i - PendulumCount;
    return {float(j % 10) * 0.5f - 2.5f, 0.3f + float(j / 100) * 0.45f + float(j % 7) * 0.05f, float((j / 10) % 10) * 0.5f - 2.5f};
}
// The pendulums' anchors: a metre beside their box, so they swing.
lp::Vec3 anchorAt(int i) { return boxAt(i) + lp::Vec3{0.0f, 0.5f, -1.0f}; }

struct JointedLayerScene {
    JointedLayerScene()
    {
        sdk = lp::createPhysicsSDK(lp::SdkVersion, nullptr, nullptr, lp::SdkDesc{}, nullptr);
        lp::SceneDesc desc;
        desc.gravity = {0, -9.81f, 0};
        desc.maxTimestep = JointStep;
        desc.maxIter = 32;
        scene = sdk->createScene(desc);
        lp::MaterialDesc ground;
        ground.dynamicFriction = 0.25f;
        ground.staticFriction = 0.25f;
        scene->setMaterial(0, ground);
        lp::ActorDesc slab;
        slab.shape.dimensions = {20, 0.5f, 20};
        slab.globalPose.t = {0, -0.5f, 0};
        scene->createActor(slab);
        for (int i = 0; i < BoxCount; ++i) {
            lp::ActorDesc box;
            box.shape.dimensions = {BoxHalf, BoxHalf, BoxHalf};
            box.shape.group = 4;
            box.group = 4;
            box.hasBody = true;
            box.body.mass = 1.0f;
            box.globalPose.t = boxAt(i);
            lp::Actor* actor = scene->createActor(box);
            if (i >= PendulumCount)
                continue;
            lp::JointDesc joint;
            joint.type = lp::JointType::Spherical;
            // Only side 1 is given an actor; the Bullet world uses its body named fixed for the
            // other side.
            joint.actor[1] = actor;
            joint.projectionMode = 1;
            joint.projectionDistance = 0.01f;
            joint.setGlobalAnchor(anchorAt(i));
            scene->createJoint(joint);
        }
    }

    void step()
    {
        scene->simulate(JointStep);
        scene->fetchResults(true);
    }

    float probe() const { return scene->getActor(1)->getGlobalPose().t.y; }

    std::unique_ptr<lp::PhysicsSDK> sdk;
    lp::Scene* scene = nullptr;
};

struct JointedBulletWorld {
    JointedBulletWorld()
    {
        world.setGravity({0, -9.81f, 0});
        addBody(&slabShape, 0.0f, {0, -0.5f, 0});
        for (int i = 0; i < BoxCount; ++i) {
            const lp::Vec3 at = boxAt(i);
            btRigidBody* body = addBody(&boxShape, 1.0f, {at.x, at.y, at.z});
            if (i >= PendulumCount)
                continue;
            const lp::Vec3 anchor = anchorAt(i);
            // Each frame is in its own body's space. The fixed body sits at the origin, so its
            // frame is the anchor itself, while the box's is the anchor minus the box centre, (0,
            // 0.5, -1). The two coincide at the start, so the joint begins without an error to
            // correct.
            btTransform frameA(btMatrix3x3::getIdentity(), btVector3(anchor.x, anchor.y, anchor.z));
            btTransform frameB(btMatrix3x3::getIdentity(), btVector3(anchor.x - at.x, anchor.y - at.y, anchor.z - at.z));
            auto joint = std::make_unique<btGeneric6DofSpring2Constraint>(fixed, *body, frameA, frameB);
            joint->setLinearLowerLimit(btVector3(0, 0, 0));
            joint->setLinearUpperLimit(btVector3(0, 0, 0));
            // A lower limit above the upper one leaves an axis free in this constraint, while
            // equal limits lock it. With the linear axes locked and the angular ones free it acts
            // as a ball joint.
            joint->setAngularLowerLimit(btVector3(1, 1, 1));
            joint->setAngularUpperLimit(btVector3(-1, -1, -1));
            // The true turns off collisions between the two linked bodies.
            world.addConstraint(joint.get(), true);
            joints.push_back(std::move(joint));
        }
    }

    // The world holds plain pointers and owns none of these objects. Joints and bodies are
    // declared after it and so are destroyed before it, which is why they must be taken out here,
    // the joints first because they refer to the bodies.
    ~JointedBulletWorld()
    {
        for (auto& joint : joints)
            world.removeConstraint(joint.get());
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }

    btRigidBody* addBody(btCollisionShape* shape, float mass, const btVector3& at)
    {
        btVector3 inertia(0, 0, 0);
        // Mass 0 makes a body static in Bullet, and its inertia stays zero.
        if (mass > 0)
            shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform.setOrigin(at);
        // Bullet multiplies the frictions of two touching bodies by default: 0.5 * 0.5 gives the
        // 0.25 that the layer's material is set to.
        info.m_friction = 0.5f;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
        return bodies.back().get();
    }

    // With zero substeps allowed Bullet takes a single step of exactly the time passed in.
    void step() { world.stepSimulation(JointStep, 0, JointStep); }

    float probe() const { return bodies[1]->getCenterOfMassPosition().y(); }

    btSoftBodyRigidBodyCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    // Takes pointers to the four members above, so they must stay declared before it.
    btSoftRigidDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btBoxShape slabShape{{20, 0.5f, 20}};
    btBoxShape boxShape{{BoxHalf, BoxHalf, BoxHalf}};
    // Serves as the static end of the pendulum joints and is not itself added to the world.
    btRigidBody fixed{btRigidBody::btRigidBodyConstructionInfo(0, nullptr, nullptr)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btGeneric6DofSpring2Constraint>> joints;
};

template <typename World>
void stepJointedWorlds(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<World>();
        state.ResumeTiming();
        for (int frame = 0; frame < JointFrames; ++frame)
            world->step();
        state.PauseTiming();
        benchmark::DoNotOptimize(world->probe());
        world.reset();
        state.ResumeTiming();
    }
    // Counts steps as items, so the reported rate is steps per second.
    state.SetItemsProcessed(state.iterations() * JointFrames);
}

void Engine_JointedBoxes(benchmark::State& state)
{
    stepJointedWorlds<JointedLayerScene>(state);
}

void Baseline_JointedBoxes(benchmark::State& state)
{
    stepJointedWorlds<JointedBulletWorld>(state);
}

BENCHMARK(Engine_JointedBoxes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Baseline_JointedBoxes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
