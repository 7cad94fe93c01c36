#pragma once
// Physics models over real Bullet: a package of physics model data written by
// packwriter, a physics core over it and a physics scene linked to the scene
// "hall"; rigit and joint values for the fixtures; and a trigger report that
// runs a step of the test inside the fetch.

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "core/PathTable.h"
#include "core/ResourceEntry.h"
#include "core/Time.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsModel.h"
#include "physics/PhysicsModelDataManager.h"
#include "physics/PhysicsReports.h"
#include "physics/PhysicsScene.h"
#include "platform/physics/Scene.h"
#include "scene/Scene.h"
#include "tests/physics/PhysicsSceneFixture.h"
#include "tests/support/ResourceRoot.h"
#include "tools/packwriter/PhysicsModelWriter.h"

namespace physicstest {

// Rigit flags as the header file stores them.
namespace rigitflag {
constexpr uint32_t Static = 1u << 0;
constexpr uint32_t Trigger = 1u << 1;
constexpr uint32_t Controller = 1u << 2;
constexpr uint32_t ModelLink = 1u << 4;
constexpr uint32_t LockPathfind = 1u << 6;
constexpr uint32_t OverwritePathfind = 1u << 7;
} // namespace rigitflag

struct ModelFiles {
    std::string name;
    std::vector<packwriter::PhysicsRigit> rigits;
    std::vector<packwriter::PhysicsJoint> joints;
};

// A rigit of a kind with its kind fields; static rigits have no body.
inline packwriter::PhysicsRigit rigit(const char* name, uint32_t kind, std::vector<float> kindFields,
                                      uint32_t flags = 0)
{
    packwriter::PhysicsRigit r;
    r.name = name;
    r.kind = kind;
    r.flags = flags;
    r.kindFields = std::move(kindFields);
    r.materials = {"wood"};
    r.maxAngularVelocity = -1.0f;
    return r;
}

// A revolute joint between rigits a and b that never breaks.
inline packwriter::PhysicsJoint revolute(int32_t a, int32_t b)
{
    packwriter::PhysicsJoint joint;
    joint.kind = 1;
    joint.name = "hinge";
    joint.index = {a, b};
    joint.maxForce = 1e30f;
    joint.maxTorque = 1e30f;
    joint.block.assign(14, 0);
    return joint;
}

// A flat square of two triangles, 2 units wide, at height y.
inline void square(packwriter::PhysicsRigit& r, float y = 0.0f)
{
    r.vertices = {{-1, y, -1}, {1, y, -1}, {1, y, 1}, {-1, y, 1}};
    r.triangles = {{0, 2, 1, 0, 0}, {0, 3, 2, 0, 0}};
}

// A cloth sheet of n × n vertices, 1 unit apart, in the plane y = 0; the first
// row is attached when `pinned`.
inline void sheet(packwriter::PhysicsRigit& r, uint32_t n, bool pinned)
{
    r.flags |= 1u << 8;
    r.clothVertices.clear();
    r.clothTriangles.clear();
    for (uint32_t z = 0; z < n; ++z) {
        for (uint32_t x = 0; x < n; ++x) {
            std::array<uint8_t, 48> v{};
            const float position[3] = {static_cast<float>(x), 0.0f, static_cast<float>(z)};
            std::memcpy(v.data(), position, sizeof position);
            v[24] = static_cast<uint8_t>(x); // a texture attribute to find again
            v[25] = static_cast<uint8_t>(z);
            const uint32_t vertexFlags = pinned && z == 0 ? 1u : 0u;
            std::memcpy(v.data() + 40, &vertexFlags, sizeof vertexFlags);
            r.clothVertices.push_back(v);
        }
    }
    for (uint32_t z = 0; z + 1 < n; ++z) {
        for (uint32_t x = 0; x + 1 < n; ++x) {
            const uint32_t a = z * n + x;
            r.clothTriangles.push_back({a, a + n, a + 1});
            r.clothTriangles.push_back({a + 1, a + n, a + n + 1});
        }
    }
}

// The physics layer gives out one SDK at a time, and the game core keeps the
// one its scenes made after they are gone. A core of a test's own can only make
// one once the game core has let go of its idle SDK.
inline void releaseIdleGameSdk()
{
    PhysicsCore& game = GameCore::instance().physics();
    if (game.sdkIfCreated() && game.scenes().empty())
        game.release();
}

// A physics core over a package holding the models, and the physics scene of "hall".
struct ModelWorld : testsupport::ResourceRoot {
    explicit ModelWorld(const std::vector<ModelFiles>& models)
    {
        releaseIdleGameSdk();
        root.writeRules("[pak/a#.pak]\r\n.fh4 >> physics\r\n.fx4 >> physics\r\n");
        packwriter::Package package;
        for (const ModelFiles& model : models) {
            package.add(".fh4", "", model.name, packwriter::physicsModelHeader(model.rigits, model.joints));
            package.add(".fx4", "", model.name, packwriter::physicsModelData(model.rigits));
        }
        root.writePackage("pak/a#.pak", 0, package);
        root.initializePaths(*paths);
        packagesReady = packages.initialize();
        scene = core.scenes().Create(hall);
        initialized = scene->initialize(true, false);
    }
    ~ModelWorld()
    {
        if (scene) {
            if (scene->registered())
                scene->pop(0);
            for (int32_t handle : std::vector<int32_t>(scene->models.items))
                scene->deleteModel(static_cast<PhysicsModel*>(ObjectHandle(uint32_t(handle)).get()));
            scene->release();
            scene.reset();
        }
        core.clearModelData();
        core.release();
    }

    platform::physics::Scene& layer() { return *scene->layerScene(); }
    // Runs `what` inside the fetch of one step, through the report of a box
    // in a trigger away from everything else; true when it ran.
    bool insideFetch(std::function<void()> what);
    // Simulates and fetches one 1/80 s step.
    void step(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            scene->accumulator = PhysicsScene::StepSeconds;
            scene->simulate(CurrentTime{});
            scene->fetchResults();
        }
    }

    PhysicsCore core{ResourceServices{packages, clocks, progress}};
    Scene hall{"hall"};
    std::unique_ptr<PhysicsScene> scene;
    bool packagesReady = false;
    bool initialized = false;
};

// A trigger report that runs `action` once, inside the fetch of a step.
class InsideFetch final : public platform::physics::TriggerReport {
public:
    explicit InsideFetch(std::function<void()> what) : action(std::move(what)) {}
    void onTrigger(platform::physics::Shape&, platform::physics::Shape&, uint32_t) override
    {
        if (action)
            std::exchange(action, nullptr)();
    }

    std::function<void()> action;
};

inline bool ModelWorld::insideFetch(std::function<void()> what)
{
    platform::physics::ActorDesc sensor;
    sensor.shape.type = platform::physics::ShapeType::Box;
    sensor.shape.dimensions = {1, 1, 1};
    sensor.shape.shapeFlags = platform::physics::shapeflag::TriggerOnEnter;
    sensor.shape.group = sensor.group = 6;
    sensor.globalPose.t = {50, 0, 0};
    platform::physics::ActorDesc box = sensor;
    box.shape.shapeFlags = 0;
    box.shape.group = box.group = 4;
    box.hasBody = true;
    box.density = 1.0f;
    if (!layer().createActor(sensor) || !layer().createActor(box))
        return false;
    InsideFetch inside(std::move(what));
    layer().setTriggerReport(&inside);
    step();
    layer().setTriggerReport(scene->core().triggerReport());
    return inside.action == nullptr;
}

} // namespace physicstest
