// The static trigger's physics trigger, its switching on and off, and its record.

#include "character/TriggerStatic.h"

#include <cstring>
#include <string>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "physics/PhysicsScene.h"
#include "physics/PhysicsTrigger.h"

namespace {

// Folds two cases into one null: no scene, and a scene without physics.
PhysicsScene* triggerPhysicsOf(const TriggerScene* scene)
{
    return scene ? scene->triggerPhysicsScene() : nullptr;
}

void reportNoPhysics(const char* name)
{
    engineLog().error(" Cannot create static trigger [%s]: physics scene not found", name);
}

} // namespace

TriggerStatic::TriggerStatic(TriggerScene* owner, const char* name) : Trigger(owner, name)
{
}

// The physics trigger belongs to the physics scene, so it is deleted through that scene and not
// directly. The trigger's scene must therefore still exist at this point.
TriggerStatic::~TriggerStatic()
{
    PhysicsTrigger* physical = physicsTriggerObject();
    if (!physical)
        return;
    PhysicsScene* physics = triggerPhysicsOf(scene);
    if (!physics) {
        reportNoPhysics(triggerName);
        return;
    }
    physics->deleteTrigger(physical);
}

std::unique_ptr<TriggerStatic> TriggerStatic::createStaticTrigger(const Vector& size, const Matrix43& frame,
                                                                  TriggerScene* scene, const char* triggerName)
{
    // Remembered because the name is replaced by "load" below: a trigger made without a name gets
    // no physics trigger, even when the scene has physics.
    const bool named = triggerName != nullptr;
    auto trigger = std::make_unique<TriggerStatic>(scene, named ? triggerName : LoadName);
    trigger->size = size;
    trigger->frame = frame;
    PhysicsScene* physics = triggerPhysicsOf(scene);
    if (!physics) {
        reportNoPhysics(trigger->triggerName);
        return trigger;
    }
    if (named) {
        // The trigger passes itself as the source that answers for the box, so size and frame are
        // set before this call. Only a handle is kept, and physicsTriggerObject resolves it at
        // each use. If creation fails the handle stays empty, and enable will later report it.
        if (PhysicsTrigger* physical = physics->createTrigger(trigger->triggerName, *trigger))
            trigger->physicsTrigger = physical->handle();
    }
    return trigger;
}

std::unique_ptr<TriggerStatic> TriggerStatic::createForLoad(TriggerScene* scene)
{
    auto trigger = std::make_unique<TriggerStatic>(scene, LoadName);
    // Replaces the identity frame that the base class sets. The missing physics scene below is
    // just logged, since the record can be read without one.
    trigger->frame = Matrix43{};
    if (!triggerPhysicsOf(scene))
        reportNoPhysics(trigger->triggerName);
    return trigger;
}

PhysicsTrigger* TriggerStatic::physicsTriggerObject() const
{
    GameObject* object = physicsTrigger.empty() ? nullptr : physicsTrigger.get();
    // The handle may come from a saved record, so the object's kind is checked before the cast.
    return object && object->kind() == GameObjectKind::PhysicsTrigger ? static_cast<PhysicsTrigger*>(object) : nullptr;
}

bool TriggerStatic::enable(bool on)
{
    // Asking for the present state does nothing, so an actor is not made or released twice.
    if ((enabled != 0) == on)
        return false;
    PhysicsTrigger* physical = physicsTriggerObject();
    if (!physical)
        return engineLog().error(" Can't find assigned physics trigger object for trigger [%s]", triggerName);
    if (on) {
        // A failed activation leaves `enabled` at 0, so a later call can try again.
        if (!physical->activate())
            return false;
        // Activation comes first, then the push, and only when the scene itself is pushed and the
        // physics trigger is not yet.
        if (!physical->pushed() && scene && scene->triggerScenePushed())
            physical->push();
        enabled = 1;
        return true;
    }
    // The reverse of switching on: it leaves the running scene before its actor is released.
    if (physical->pushed())
        physical->pop(0);
    physical->release();
    enabled = 0;
    return true;
}

int TriggerStatic::write(DataStream& stream)
{
    int total = 0;
    // The order must match read exactly: handle, enabled flag, frame, size, inside count, name. A
    // failure in the first part skips the name, and the total then carries the negative result.
    streamio::accumulate(total,
                         streamio::writeAll(stream, physicsTrigger.value(), enabled, frame, size, insideCount)) &&
        streamio::accumulate(total, streamio::writeString8(stream, triggerName));
    return total;
}

int TriggerStatic::read(DataStream& stream)
{
    // Everything is read into locals and copied to the members only after both parts succeed, so a
    // damaged record leaves the trigger as it was.
    uint32_t physical = 0;
    uint8_t on = 0;
    Matrix43 box;
    Vector extents;
    int32_t inside = 0;
    char name[NameSize] = {};
    int total = 0;
    if (!streamio::accumulate(total, streamio::readAll(stream, physical, on, box, extents, inside)) ||
        !streamio::accumulate(total, streamio::readString8(stream, name))) {
        engineLog().error("Can't read trigger [%s]: damaged record", triggerName);
        return total;
    }
    // The saved handle and flag are taken over directly. Nothing here calls enable, so reading
    // creates and pushes no actor.
    physicsTrigger = ObjectHandle(physical);
    enabled = on;
    frame = box;
    size = extents;
    insideCount = inside;
    // Both arrays are NameSize bytes and the local one starts zeroed, so copying the whole field
    // leaves nothing of the old name behind.
    std::memcpy(triggerName, name, sizeof triggerName);
    return total;
}
