// A physics model's saved record: scale, handles, flags, the selected rigit,
// each record's flags and pose, and the joint placeholders. A record that
// reads is then used as a restored model is: its scene pushes it, the
// snapshot hands back an actor for each created record (a model with a
// character controller is made again at its saved poses and scale instead),
// it takes its owner's sub-step, and its scene pops and releases it; nothing
// it was handed or made may outlive that. Its data: a capsule controller, a
// loose crate and a box following a bone, the two boxes joined.

#include <vector>

#include "fuzz/FuzzSupport.h"
#include "fuzz/PhysicsWorld.h"
#include "physics/PhysicsModel.h"
#include "physics/PhysicsModelDataManager.h"
#include "physics/PhysicsPose.h"
#include "platform/physics/Actor.h"
#include "platform/physics/Scene.h"
#include "tools/packwriter/PhysicsModelWriter.h"

namespace {

constexpr const char* RecordModelName = "fuzz_record";

std::vector<packwriter::PhysicsRigit> recordModelRigits()
{
    std::vector<packwriter::PhysicsRigit> rigits(3);
    rigits[0].kind = 1;
    rigits[0].flags = 1u << 2;
    rigits[0].name = "walker";
    rigits[0].kindFields = {1.0f, 0.3f};
    rigits[1].name = "crate";
    rigits[1].kindFields = {0.25f, 0.25f, 0.25f};
    rigits[1].mass = 1.0f;
    rigits[2].flags = 1u << 0;
    rigits[2].name = "lid";
    rigits[2].bone = "bone_lid";
    rigits[2].kindFields = {0.5f, 0.1f, 0.5f};
    rigits[2].mass = 1.0f;
    for (packwriter::PhysicsRigit& rigit : rigits)
        rigit.materials = {"wood"};
    return rigits;
}

std::vector<packwriter::PhysicsJoint> recordModelJoints()
{
    std::vector<packwriter::PhysicsJoint> joints(1);
    joints[0].kind = 4;
    joints[0].name = "hinge";
    joints[0].index = {1, 2};
    joints[0].maxForce = 1e30f;
    joints[0].maxTorque = 1e30f;
    return joints;
}

PhysicsModel& recordModel(fuzzsupport::PhysicsWorld& world)
{
    static PhysicsModel* model = [&] {
        world.writeModel(RecordModelName, packwriter::physicsModelHeader(recordModelRigits(), recordModelJoints()),
                         packwriter::physicsModelData(recordModelRigits()));
        return new PhysicsModel(world.core.modelData().request(RecordModelName, false), world.scene.get(),
                                &world.owner);
    }();
    return *model;
}

// What the snapshot brings back for a created rigid record: its actor, a small
// box at the saved pose carrying the record's link.
platform::physics::Actor* restoredActor(fuzzsupport::PhysicsWorld& world, const PhysicsModelRecord& record,
                                        uint32_t link)
{
    platform::physics::ActorDesc desc;
    desc.shape.type = platform::physics::ShapeType::Box;
    desc.shape.dimensions = {0.25f, 0.25f, 0.25f};
    desc.hasBody = true;
    desc.density = 1.0f;
    desc.globalPose = toPhysicsPose(record.savedPose);
    desc.userData = link;
    return world.scene->layerScene()->createActor(desc);
}

// The snapshot's relinks, into the scene the model names: one actor for a model
// with a controller, which makes it again; else an actor for each created record
// that is neither controller nor cloth.
void relinkRestored(fuzzsupport::PhysicsWorld& world, PhysicsModel& model)
{
    if (model.ownerHandle() != world.scene->handle())
        return;
    constexpr uint32_t notRigid = PhysicsModelRecord::ControllerBit | PhysicsModelRecord::ClothBit;
    const std::vector<PhysicsModelRecord> records = model.records();
    for (std::size_t index = 0; index < records.size(); ++index) {
        if (!model.hasController() && (!records[index].created() || (records[index].flags & notRigid)))
            continue;
        model.relinkActor(restoredActor(world, records[index], model.linkOf(index)), model.linkOf(index));
        if (model.hasController())
            return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzzsupport::PhysicsWorld& world = fuzzsupport::PhysicsWorld::instance();
    PhysicsModel& model = recordModel(world);
    bool taken = false;
    fuzzsupport::checkRoundTrip(
        data, size,
        [&](DataStream& stream) {
            const int result = model.read(stream);
            taken = result >= 0;
            return result;
        },
        [&](DataStream& stream) { return model.write(stream); }, "physics model record");
    if (taken) {
        const platform::physics::Scene& layer = *world.scene->layerScene();
        const uint32_t actors = layer.getNbActors();
        model.push();
        relinkRestored(world, model);
        fuzzsupport::stepOwnedModel(world, model);
        model.pop(0);
        model.release();
        fuzzsupport::require(layer.getNbActors() == actors && layer.getNbJoints() == 0, "restored model released");
    }
    fuzzsupport::endInput();
    return 0;
}
