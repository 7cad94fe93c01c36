#pragma once
// A physics world for the targets that use what they read as the engine does:
// a physics core over a package in a temporary folder, its physics scene with
// its layer scene, a model that owns physics models (its world matrix, bones,
// elements with cloth render data and controller), a static trigger's box and
// a navigation grid the obstacles go into. Made once per process and kept, as
// its objects live in the global object repository; its folder goes at exit.

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/FilePackageSystem.h"
#include "core/GameObject.h"
#include "core/PathTable.h"
#include "core/ResourceEntry.h"
#include "core/Time.h"
#include "fuzz/FuzzSupport.h"
#include "physics/ClothRenderData.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsModel.h"
#include "physics/PhysicsOwners.h"
#include "physics/PhysicsScene.h"
#include "tests/support/DataRoot.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/PhysicsModelWriter.h"

namespace fuzzsupport {

// A model as physics sees it: standing one unit up, with a bone for every name
// that starts with "bone" and an element for every cloth.
class PhysicsModelOwnerStub final : public InertGameObject, public PhysicsModelOwner {
public:
    PhysicsModelOwnerStub() : InertGameObject("fuzz_owner") { matrix.translation() = {0.0f, 1.0f, 0.0f}; }
    GameObjectKind kind() const override { return GameObjectKind::Model; }
    const char* name() const override { return nameField(); }
    ObjectHandle ownerHandle() const override { return {}; }
    bool worldMatrix(Matrix43& out) override
    {
        out = matrix;
        return true;
    }
    int32_t findBone(const char* bone) override { return std::strncmp(bone, "bone", 4) == 0 ? 0 : -1; }
    bool boneWorldMatrix(Matrix43& out, int32_t) override
    {
        out = matrix;
        out.translation().y += 0.5f;
        return true;
    }
    Vector physicsScale() const override { return {1.0f, 1.0f, 1.0f}; }
    uint32_t objectFlags() const override { return flags; }
    void changeObjectFlags(uint32_t set, uint32_t clear) override { flags = (flags | set) & ~clear; }
    std::unique_ptr<ClothRenderData>* clothRenderData(const char* element, bool create) override
    {
        std::unique_ptr<ClothRenderData>& slot = cloths[element];
        if (create && !slot)
            slot = std::make_unique<ClothRenderData>(nullptr);
        return &slot;
    }
    void releaseCloth(const char* element) override { cloths.erase(element); }
    int32_t controllerKind() const override { return controller; }
    void setController(int32_t kind) override { controller = kind; }

    Matrix43 matrix = Matrix43::identity();
    uint32_t flags = 0;
    std::map<std::string, std::unique_ptr<ClothRenderData>> cloths;
    int32_t controller = -1;
};

// A static trigger's box: two units wide, around the owner.
class PhysicsTriggerSourceStub final : public InertGameObject, public PhysicsTriggerSource {
public:
    PhysicsTriggerSourceStub() : InertGameObject("fuzz_trigger") { matrix.translation() = {0.0f, 1.0f, 0.0f}; }
    GameObjectKind kind() const override { return GameObjectKind::Trigger; }
    const char* name() const override { return nameField(); }
    ObjectHandle ownerHandle() const override { return {}; }
    Matrix43 triggerMatrix() const override { return matrix; }
    Vector triggerHalfSize() const override { return {1.0f, 1.0f, 1.0f}; }
    void onEnter(GameObject*) override { ++crossings; }
    void onLeave(GameObject*) override { ++crossings; }

    Matrix43 matrix = Matrix43::identity();
    int crossings = 0;
};

// Cells of one unit from -32 to 31 on both axes, all at height 0.
class PhysicsPathGridStub final : public PhysicsPathGrid {
public:
    static constexpr int32_t Half = 32;

    float cellSize() const override { return 1.0f; }
    void cellRange(int32_t& minX, int32_t& minZ, int32_t& maxX, int32_t& maxZ) const override
    {
        minX = minZ = -Half;
        maxX = maxZ = Half - 1;
    }
    uint32_t findCell(const Vector& point, Vector& position) const override
    {
        if (!(point.x >= -Half && point.x < Half && point.z >= -Half && point.z < Half))
            return 0;
        const auto x = static_cast<int32_t>(point.x + Half);
        const auto z = static_cast<int32_t>(point.z + Half);
        position = {static_cast<float>(x - Half) + 0.5f, 0.0f, static_cast<float>(z - Half) + 0.5f};
        return static_cast<uint32_t>(x * 2 * Half + z + 1);
    }
};

// Its objects are the first game objects of the process, made in this order:
// the scene is handle 1, the owner 2 and the trigger source 3, as the saved
// records among the regression inputs name them.
struct PhysicsWorld {
    explicit PhysicsWorld(const testsupport::TempDir& dir) : root(dir)
    {
        root.writeRules("[pak/p#.pak]\r\n.fh4 >> physics\r\n.fx4 >> physics\r\n");
        root.initializePaths(*paths);
        require(scene->initialize(true, false), "physics scene initialised");
    }

    // The one world of the process, in a folder removed at exit.
    static PhysicsWorld& instance()
    {
        static const testsupport::TempDir dir;
        static PhysicsWorld* world = new PhysicsWorld(dir);
        return *world;
    }

    // Writes the package that holds the physics model `name` (its header and
    // data files) in place of the last one; model data read from the last one
    // is forgotten.
    void writeModel(const char* name, const Bytes& header, const Bytes& data)
    {
        core.clearModelData();
        packages.database().releaseAll();
        packwriter::Package package;
        package.add(".fh4", "", name, header);
        package.add(".fx4", "", name, data);
        root.writePackage("pak/p#.pak", 0, package);
        require(packages.initialize(), "package built");
    }

    // A crate of the owner that physics does not move: a kinematic box that
    // follows the owner, made once.
    PhysicsModel* crate()
    {
        packwriter::PhysicsRigit box;
        box.flags = (1u << 0) | (1u << 4);
        box.name = "crate";
        box.materials = {"wood"};
        box.kindFields = {0.25f, 0.25f, 0.25f};
        box.mass = 1.0f;
        writeModel("fuzz_crate", packwriter::physicsModelHeader({box}, {}), packwriter::physicsModelData({box}));
        PhysicsModel* model = scene->createModelForObject("fuzz_crate", owner);
        require(model != nullptr, "crate made");
        return model;
    }

    // One step of the scene as the main loop takes it: a sub-step of 1/80 s,
    // simulated and fetched.
    void step()
    {
        CurrentTime time;
        time.game.delta = PhysicsScene::StepSeconds;
        scene->simulate(time);
        scene->fetchResults();
    }

    testsupport::DataRoot root;
    std::unique_ptr<PathTable> paths = std::make_unique<PathTable>();
    FilePackageSystem packages{*paths};
    ClockSet clocks;
    testsupport::RecordingProgress progress;
    PhysicsCore core{ResourceServices{packages, clocks, progress}};
    std::unique_ptr<PhysicsScene> scene = core.scenes().Create("fuzz");
    PhysicsModelOwnerStub owner;
    PhysicsTriggerSourceStub source;
    PhysicsPathGridStub grid;
};

// The owner's sub-step with one of its physics models, as a model takes it:
// the controller moves (or the model is teleported to the owner), the rigits
// on bones and slaves follow, the scene steps, the owner reads the model's
// pose back, and the scene enters the model's obstacles into the grid.
inline void stepOwnedModel(PhysicsWorld& world, PhysicsModel& model)
{
    CurrentTime time;
    time.game.delta = PhysicsScene::StepSeconds;
    if (model.hasController()) {
        model.move({0.01f, 0.0f, 0.0f});
        model.moveController(time);
    } else {
        model.moveWorldPose(world.owner.matrix);
    }
    model.followOwner(true);
    world.step();
    Matrix43 pose = world.owner.matrix;
    model.getControllerMatrix(pose);
    model.getWorldPose(pose);
    model.isOnGround(true);
    std::vector<uint32_t> blocked;
    std::vector<uint32_t> touched;
    model.addPathGridObstacles(world.grid, blocked, touched, 2.0f);
}

// Writes a physics model's files, makes the owner's physics model from them
// in the scene, takes the owner's sub-step with it and deletes it again.
inline void stepModelFiles(const Bytes& header, const Bytes& data)
{
    PhysicsWorld& world = PhysicsWorld::instance();
    world.writeModel("fuzz", header, data);
    if (PhysicsModel* model = world.scene->createModelForObject("fuzz", world.owner)) {
        stepOwnedModel(world, *model);
        world.scene->deleteModel(model);
    }
}

} // namespace fuzzsupport
