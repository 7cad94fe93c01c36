#pragma once
// The report objects the physics core hands to its scenes and controllers with
// the SDK: trigger crossings, controller hits and contacts. None of them may
// create, move or release physics objects: they run inside a step or a move.

#include <cstdint>

#include "platform/physics/Controller.h"
#include "platform/physics/Scene.h"

class PhysicsReportsTrigger final : public platform::physics::TriggerReport {
public:
    // No physics trigger exists yet to hand the crossing to.
    void onTrigger(platform::physics::Shape&, platform::physics::Shape&, std::uint32_t) override {}
};

class PhysicsReportsController final : public platform::physics::UserControllerHitReport {
public:
    // Hits ask the controller library for nothing.
    platform::physics::ControllerAction onShapeHit(const platform::physics::ControllerShapeHit&) override
    {
        return platform::physics::ControllerAction::None;
    }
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
