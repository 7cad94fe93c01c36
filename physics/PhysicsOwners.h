#pragma once
// What physics asks of the game objects above it. A physics model's owner (a
// model) gives the scale its shapes take; a physics trigger's source (a static
// trigger) gives the box it stands for and hears what enters and leaves it.
// Physics keeps their handles and reaches them through these interfaces.

#include "core/Matrix43.h"
#include "core/Vector.h"

class GameObject;

class PhysicsModelOwner {
public:
    virtual ~PhysicsModelOwner() = default;

    // The owner's scale vector: the physics model's shapes and offsets take it.
    virtual Vector physicsScale() const = 0;
};

class PhysicsTriggerSource {
public:
    virtual ~PhysicsTriggerSource() = default;

    // The trigger box: its world matrix and its half extents.
    virtual Matrix43 triggerMatrix() const = 0;
    virtual Vector triggerHalfSize() const = 0;
    // A physics model entered or left the box; `object` is the model's owner, null
    // for a model without one.
    virtual void onEnter(GameObject* object) = 0;
    virtual void onLeave(GameObject* object) = 0;
};
