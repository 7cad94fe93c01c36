#pragma once
// The report objects the physics core hands to its scenes and controllers with
// the SDK: trigger crossings, controller hits and contacts. None of them may
// create, move or release physics objects: they run inside a step or a move.

#include <cstdint>

#include "platform/physics/Controller.h"
#include "platform/physics/Scene.h"

// Hands a crossing of a physics trigger's box to its source (the static
// trigger) with the owner of the physics model that crossed it: enter before
// leave when a report holds both. Links that do not give a physics trigger of
// a trigger and a physics model give no call. Each notification runs under
// its own guard: a thrown exception is logged the first time and the next
// notification runs as usual.
class PhysicsReportsTrigger final : public platform::physics::TriggerReport {
public:
    void onTrigger(platform::physics::Shape& triggerShape, platform::physics::Shape& otherShape,
                   std::uint32_t status) override;

private:
    static void notify(const platform::physics::Shape& triggerShape, const platform::physics::Shape& otherShape,
                       std::uint32_t status);

    bool exceptionReported_ = false;
};

// A controller walking horizontally into a loose dynamic actor pushes it with
// an impulse at the hit's position: its mass × min(motion, 0.1) × 5, at most 5.
// The controller library is asked for nothing.
class PhysicsReportsController final : public platform::physics::UserControllerHitReport {
public:
    platform::physics::ControllerAction onShapeHit(const platform::physics::ControllerShapeHit& hit) override;
    platform::physics::ControllerAction onControllerHit(const platform::physics::ControllersHit&) override
    {
        return platform::physics::ControllerAction::None;
    }
};

// Contacts are asked for by the scenes' group pairs and ignored.
class PhysicsContactReportsController final : public platform::physics::ContactReport {
public:
    void onContactNotify(platform::physics::Actor&, platform::physics::Actor&, std::uint32_t) override {}
};
