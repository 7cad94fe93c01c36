#pragma once
// What physics asks of the game objects above it. A physics model's owner (a
// model) gives the scale its shapes take, its flag word, the cloth render data
// of its elements and its controller; its bones come through the game object's
// own slots. A physics trigger's source (a static trigger) gives the box it
// stands for and hears what enters and leaves it. The navigation grid gives
// its cells for the obstacles physics enters into it. Physics keeps their
// handles and reaches them through these interfaces.

#include <cstdint>
#include <memory>

#include "core/Matrix43.h"
#include "core/Vector.h"

class ClothRenderData;
class GameObject;

class PhysicsModelOwner {
public:
    // Bits of the owner's first flag word that physics sets: a character
    // controller sets both controller bits, a master rigit the master bit.
    static constexpr uint32_t ControllerFlags = (1u << 5) | (1u << 14);
    static constexpr uint32_t MasterFlag = 1u << 15;
    // The controller kind a model with a character-controller rigit needs.
    static constexpr int32_t CharacterController = 1;

    virtual ~PhysicsModelOwner() = default;

    // The owner's scale vector: the physics model's shapes and offsets take it.
    virtual Vector physicsScale() const = 0;
    // The owner's first flag word, and a change of it: `set` bits on, then `clear` bits off.
    virtual uint32_t objectFlags() const = 0;
    virtual void changeObjectFlags(uint32_t set, uint32_t clear) = 0;
    // The cloth render data slot of the element of that name, its render data
    // made first when `create` asks (logged when it has one); null when the
    // owner has no such element.
    virtual std::unique_ptr<ClothRenderData>* clothRenderData(const char* element, bool create) = 0;
    // Deletes the element's cloth render data.
    virtual void releaseCloth(const char* element) = 0;
    // The kind of the owner's controller, -1 without one; a new controller of a kind.
    virtual int32_t controllerKind() const = 0;
    virtual void setController(int32_t kind) = 0;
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

class PhysicsPathGrid {
public:
    virtual ~PhysicsPathGrid() = default;

    // The side of a cell.
    virtual float cellSize() const = 0;
    // The cell numbers the grid spans in x and z: ⌊coordinate / cell size⌋ of its edges.
    virtual void cellRange(int32_t& minX, int32_t& minZ, int32_t& maxX, int32_t& maxZ) const = 0;
    // The id of the cell under the point, free or blocked, 0 for none; its
    // position in `position`.
    virtual uint32_t findCell(const Vector& point, Vector& position) const = 0;
};
