// The physics trigger's actor: made at its source's box, released between steps,
// rebound after a restore; its record of handles.

#include "physics/PhysicsTrigger.h"

#include <cmath>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "physics/PhysicsOwners.h"
#include "physics/PhysicsPose.h"
#include "physics/PhysicsScene.h"
#include "platform/physics/Actor.h"
#include "platform/physics/Scene.h"

namespace physics = platform::physics;

namespace {

// Ties a trigger source object to one static box actor in a physics scene. Source and scene are
// held as handles and looked up again at each use, so either may disappear first. activate() reads
// the source's matrix and half size, fills an actor descriptor and creates the actor; release()
// pops the trigger and gives the actor back. Neither touches the actor while the scene steps.
// After a load, read() restores the two handles without an actor, and relink() then binds one the
// physics layer has restored.
constexpr const char* BrokenName = "Broken physic trigger";

// NaN and infinity fail the finite test. Zero passes here and is left to the shape's own check:
// (1, 0, 2) is usable, (1, -0.5, 2) is not.
bool usableSize(const Vector& size)
{
    return std::isfinite(size.x) && std::isfinite(size.y) && std::isfinite(size.z) && size.x >= 0.0f &&
           size.y >= 0.0f && size.z >= 0.0f;
}

PhysicsTriggerSource* triggerSourceOf(ObjectHandle handle)
{
    return dynamic_cast<PhysicsTriggerSource*>(handle.get());
}

// The object the handle names when it is a trigger source. Only a source names
// the trigger: the trigger itself, or a physics trigger whose source is this
// one, would name it in a loop.
GameObject* triggerSourceObject(ObjectHandle handle)
{
    GameObject* object = handle.get();
    return dynamic_cast<PhysicsTriggerSource*>(object) ? object : nullptr;
}

} // namespace

PhysicsTrigger::PhysicsTrigger(GameObject* source, PhysicsScene* scene)
    : GameObject(source ? source->name() : "")
{
    // If either pointer is null, neither handle is set, even when the other is valid, so a later
    // activate() stops at its source lookup.
    if (!source || !scene) {
        engineLog().error("Memory broken in GameObject index access");
        return;
    }
    source_ = source->handle();
    scene_ = scene->handle();
}

PhysicsTrigger::PhysicsTrigger(ForLoad, const char* name) : GameObject(name) {}

PhysicsTrigger::~PhysicsTrigger()
{
    release();
}

const char* PhysicsTrigger::name() const
{
    const GameObject* source = triggerSourceObject(source_);
    return source ? source->name() : BrokenName;
}

ObjectHandle PhysicsTrigger::ownerHandle() const
{
    return triggerSourceObject(source_) ? source_ : ObjectHandle{};
}

PhysicsScene* PhysicsTrigger::physicsScene() const
{
    GameObject* scene = scene_.get();
    // The kind is tested before the static_cast because the handle may come from a saved record
    // and name some other object.
    return scene && scene->kind() == GameObjectKind::PhysicsScene ? static_cast<PhysicsScene*>(scene) : nullptr;
}

bool PhysicsTrigger::sceneStepping() const
{
    const PhysicsScene* scene = physicsScene();
    // A scene that no longer resolves counts as not stepping, so a trigger that outlives its scene
    // can still be released.
    return scene && scene->stepping();
}

bool PhysicsTrigger::push()
{
    // Pushes are not counted: a second one is reported and changes nothing, so a single pop()
    // undoes the push.
    if (pushed_)
        return engineLog().error("Can't push physics trigger [%s]: Already registered", name());
    pushed_ = true;
    return true;
}

bool PhysicsTrigger::pop(int32_t)
{
    if (!pushed_)
        return engineLog().error("Can't pop physics trigger [%s]: Push first", name());
    pushed_ = false;
    return true;
}

bool PhysicsTrigger::activate()
{
    // Tested before release() is called, because release() pops the trigger ahead of its own
    // stepping test. Refusing here keeps both the actor and the pushed state.
    if (sceneStepping())
        return engineLog().error("PANIC: Try to create physics trigger(activate) from onEnter|Leave trigger event "
                                 "handler. use delayed creation instead");
    // Releasing an old actor pops the trigger: it is pushed again once the
    // new actor exists. One pushed before it had an actor stays pushed.
    bool pushAgain = false;
    if (actor_) {
        // Must be saved before release(), which clears pushed_.
        pushAgain = pushed_;
        if (!release())
            return false;
    }
    // From here on a failure returns with the old actor already gone and the trigger popped, since
    // pushAgain is acted on only after a successful creation.
    PhysicsTriggerSource* source = triggerSourceOf(source_);
    if (!source)
        return engineLog().error(" Can't find trigger source to initialize");
    const Matrix43 world = source->triggerMatrix();
    const Vector size = source->triggerHalfSize();
    const char* triggerName = name();

    physics::ActorDesc desc;
    desc.hasBody = false;
    desc.density = 1.0f;
    desc.group = physics::CollisionGroup(PhysicsCollisionGroup::Trigger);
    // The actor carries this trigger's handle index, the value relink() compares with after a
    // restore.
    desc.userData = handle().index();
    desc.name = triggerName;
    desc.globalPose = toPhysicsPose(world);
    physics::ShapeDesc& shape = desc.shape;
    shape.type = physics::ShapeType::Box;
    shape.dimensions = {size.x, size.y, size.z};
    shape.shapeFlags = TriggerShapeFlags;
    shape.group = desc.group;
    shape.materialIndex = 0;
    shape.density = 1.0f;
    shape.mass = 0.0f;
    shape.userData = desc.userData;
    shape.name = triggerName;
    shape.groupsMask = collisionGroupsMask[PhysicsCollisionGroup::Trigger];
    if (!usableSize(size) || !shape.isValid())
        return engineLog().error("Invalid shape size for trigger %s (%4.2f,%4.2f,%4.2f)", triggerName, double(size.x),
                                 double(size.y), double(size.z));
    if (!desc.isValid())
        return engineLog().error("Invalid [%s] trigger actor descriptor", triggerName);

    PhysicsScene* scene = physicsScene();
    // This failure is not logged, unlike the others in this method.
    if (!scene || !scene->layerScene())
        return false;
    actor_ = scene->layerScene()->createActor(desc);
    if (!actor_)
        return engineLog().error(" Can't create physics trigger %s", triggerName);
    // This push cannot be refused as a duplicate: pushAgain is true only if release() has just
    // cleared pushed_.
    if (pushAgain)
        push();
    return true;
}

bool PhysicsTrigger::release()
{
    // Popping comes before the stepping test, so a refused release leaves the trigger popped but
    // still holding its actor.
    if (pushed_)
        pop(0);
    if (sceneStepping())
        return engineLog().error("PANIC: Try to release physics trigger(deactivate) from onEnter|Leave event handler. "
                                 "use delayed releasing instead");
    // Without a layer scene there is nothing to release the actor through, so just the pointer is
    // dropped.
    if (actor_) {
        PhysicsScene* scene = physicsScene();
        if (scene && scene->layerScene())
            scene->layerScene()->releaseActor(*actor_);
        actor_ = nullptr;
    }
    return true;
}

bool PhysicsTrigger::relink(physics::Actor& restored, uint32_t link)
{
    // Only the index bits of the link are compared; its other bits may differ from this trigger's
    // handle.
    if ((link & ObjectHandle::IndexMask) != handle().index()) {
        engineLog().error(" Can't re-link physics trigger actor [%s] with link [%08X]. Invalid pointers", name(), link);
        // Goes through the actor's own scene, so it works even when scene_ does not resolve.
        restored.getScene().releaseActor(restored);
        return false;
    }
    // Overwrites the pointer without releasing anything, so no actor should be held at this point;
    // read() sets it to null.
    actor_ = &restored;
    physics::Shape& shape = restored.getShape();
    constexpr uint32_t both = physics::shapeflag::TriggerOnEnter | physics::shapeflag::TriggerOnLeave;
    // Both bits are required: a shape with TriggerOnEnter alone is repaired too. The actor stays
    // bound although the result is false.
    if ((shape.getFlags() & both) != both) {
        engineLog().error("Physics trigger [%s] shapes flags is invalid. Restore valid flags", restored.getName().c_str());
        shape.setFlag(both, true);
        return false;
    }
    return true;
}

int PhysicsTrigger::write(DataStream& stream)
{
    return streamio::writeAll(stream, source_.value(), scene_.value());
}

int PhysicsTrigger::read(DataStream& stream)
{
    // Read into locals first, so a failed read or a refused record leaves the current handles and
    // actor untouched.
    uint32_t source = 0;
    uint32_t scene = 0;
    const int total = streamio::readAll(stream, source, scene);
    if (total < 0)
        return total;
    // The trigger is neither its own source nor its own scene.
    const uint32_t own = handle().index();
    if ((source & ObjectHandle::IndexMask) == own || (scene & ObjectHandle::IndexMask) == own)
        return -1;
    source_ = ObjectHandle(source);
    scene_ = ObjectHandle(scene);
    actor_ = nullptr;
    return total;
}
