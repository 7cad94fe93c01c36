#pragma once
// The static trigger: a scene trigger whose box is a physics trigger of the
// scene's physics scene. Enabled, its physics trigger has an actor and reports
// the models crossing it; disabled, it has none. Its record: the physics
// trigger's handle, the enabled flag, the frame, the size, the inside count and
// the trigger name (an 8-bit length and its bytes).

#include <cstdint>
#include <memory>

#include "character/Trigger.h"
#include "physics/PhysicsOwners.h"

class PhysicsTrigger;

class TriggerStatic final : public Trigger, public PhysicsTriggerSource {
public:
    // The name of a trigger made without one, and of one made to be read.
    static constexpr const char* LoadName = "load";

    TriggerStatic(TriggerScene* scene, const char* triggerName);
    // Deletes the physics trigger from the scene's physics scene.
    ~TriggerStatic() override;

    // A trigger of that size and frame ("load" without a name) with its physics
    // trigger in the scene's physics scene under the trigger name; without a
    // physics scene it has none (logged) and never reports, but is made all the same.
    static std::unique_ptr<TriggerStatic> createStaticTrigger(const Vector& size, const Matrix43& frame,
                                                              TriggerScene* scene, const char* triggerName);
    // A trigger named "load" with zero frame and size and no physics trigger, for
    // a saved record to fill.
    static std::unique_ptr<TriggerStatic> createForLoad(TriggerScene* scene);

    int write(DataStream& stream) override;
    // A damaged record, or a name longer than 127 characters, is refused and
    // changes nothing.
    int read(DataStream& stream) override;

    // On: the physics trigger's actor is made and pushed with a pushed scene.
    // Off: it is popped and released. False when the state is already that, or
    // without a physics trigger (logged) or an actor.
    bool enable(bool on) override;

    Matrix43 triggerMatrix() const override { return frame; }
    Vector triggerHalfSize() const override { return size; }
    void onEnter(GameObject* object) override { Trigger::onEnter(object); }
    void onLeave(GameObject* object) override { Trigger::onLeave(object); }

    // The physics trigger, or null when the handle names none.
    PhysicsTrigger* physicsTriggerObject() const;

    ObjectHandle physicsTrigger;
};
