// Trigger crossings handed to the static triggers, and controllers pushing
// loose actors.

#include "physics/PhysicsReports.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/CrashReport.h"
#include "core/GameObject.h"
#include "core/Logger.h"
#include "physics/PhysicsModel.h"
#include "physics/PhysicsOwners.h"
#include "physics/PhysicsTrigger.h"
#include "platform/physics/Actor.h"

namespace physics = platform::physics;

namespace {

// The object a layer object's link names, when it is of that kind.
GameObject* linkedObject(std::uint32_t link, GameObjectKind kind)
{
    // Only the bits under IndexMask form the handle, and an empty handle is never looked up. The
    // kind test below is what makes the static_casts in notify valid.
    const ObjectHandle handle(link & ObjectHandle::IndexMask);
    GameObject* object = handle.empty() ? nullptr : handle.get();
    return object && object->kind() == kind ? object : nullptr;
}

constexpr float PushPerUnit = 5.0f;
// The motion counts up to this length only, so a fast controller pushes no harder than one that
// moved 0.1 in the hit.
constexpr float PushMotionLimit = 0.1f;
constexpr float PushLimit = 5.0f;

} // namespace

void PhysicsReportsTrigger::onTrigger(physics::Shape& triggerShape, physics::Shape& otherShape, std::uint32_t status)
{
    CrashGuard guard(CrashPhase::PhysicsOnTrigger);
    try {
        notify(triggerShape, otherShape, status);
    } catch (const std::exception& error) {
        // exchange returns the old value, so only the first exception finds false and is logged.
        // Both handlers share the flag: after a std::exception has been logged, a later one of
        // unknown type is swallowed without a line.
        if (!std::exchange(exceptionReported_, true))
            engineLog().error("%s: %s", CrashPhase::PhysicsOnTrigger, error.what());
    } catch (...) {
        if (!std::exchange(exceptionReported_, true))
            engineLog().error("%s", CrashPhase::PhysicsOnTrigger);
    }
}

void PhysicsReportsTrigger::notify(const physics::Shape& triggerShape, const physics::Shape& otherShape,
                                   std::uint32_t status)
{
    const auto* trigger = static_cast<const PhysicsTrigger*>(
        linkedObject(triggerShape.getActor().userData, GameObjectKind::PhysicsTrigger));
    if (!trigger)
        return;
    GameObject* sourceObject = trigger->source().empty() ? nullptr : trigger->source().get();
    // The kind test alone is not enough: the source interface is reached by dynamic_cast, which
    // gives null for an object that does not implement it, and the crossing is then dropped.
    auto* source = sourceObject && sourceObject->kind() == GameObjectKind::Trigger
                       ? dynamic_cast<PhysicsTriggerSource*>(sourceObject)
                       : nullptr;
    const auto* model =
        static_cast<const PhysicsModel*>(linkedObject(otherShape.getActor().userData, GameObjectKind::PhysicsModel));
    if (!source || !model)
        return;
    GameObject* object = model->owner();
    if (status & physics::triggerflag::Enter)
        source->onEnter(object);
    if (status & physics::triggerflag::Leave)
        source->onLeave(object);
}

physics::ControllerAction PhysicsReportsController::onShapeHit(const physics::ControllerShapeHit& hit)
{
    if (!hit.shape)
        return physics::ControllerAction::None;
    physics::Actor& actor = hit.shape->getActor();
    // The body flag is read only once the actor is known to be dynamic, since a static actor has
    // no body. Kinematic actors follow their own motion and do not answer to impulses.
    if (!actor.isDynamic() || actor.readBodyFlag(physics::bodyflag::Kinematic))
        return physics::ControllerAction::None;
    // Squaring drops the sign: a vertical part of 0.001 or more, up or down, ends the push, so a
    // controller standing on a crate does not press it down.
    if (hit.dir.y * hit.dir.y >= 1e-6f)
        return physics::ControllerAction::None;
    // With mass 4 and a motion of 0.5 the push is 4 × 0.1 × 5 = 2. Mass 20 would give 10 and is
    // held to 5.
    const float size = std::min(actor.getMass() * std::min(hit.length, PushMotionLimit) * PushPerUnit, PushLimit);
    // At the hit itself: an impulse at the world's origin would turn the actor
    // the more the farther it stands from there.
    const physics::Vec3 at{static_cast<float>(hit.worldPos.x), static_cast<float>(hit.worldPos.y),
                           static_cast<float>(hit.worldPos.z)};
    actor.addForceAtPos({hit.dir.x * size, hit.dir.y * size, hit.dir.z * size}, at, physics::ForceMode::Impulse,
                        true);
    return physics::ControllerAction::None;
}
