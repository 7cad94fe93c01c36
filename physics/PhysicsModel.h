#pragma once
// A physics model (game object kind 2): one physics model data item living in a
// physics scene, for an owner (a model) or for the scene itself. So far what
// the physics scene asks of it: made from its data item, initialised at a
// scale with its data loaded, pushed into and popped from the data item's
// users, released, and told when the scene changed under its controller.

#include <cstdint>

#include "core/GameObject.h"
#include "core/ResourceEntry.h"
#include "core/Vector.h"
#include "physics/Q7PhysicsModelData.h"

class PhysicsScene;

class PhysicsModel final : public GameObject {
public:
    using DataSlot = ResourceSlot<Q7PhysicsModelData>;

    static constexpr uint32_t InitialisingBit = 1u << 0;
    static constexpr uint32_t ControllerBit = 1u << 3;
    static constexpr uint32_t PushedBit = 1u << 9;
    static constexpr uint32_t InitialisedBit = 1u << 10;

    // Named after the data item; `scene` and `owner` may be null.
    PhysicsModel(DataSlot& data, PhysicsScene* scene, GameObject* owner);
    // Releases what is left.
    ~PhysicsModel() override;

    GameObjectKind kind() const override { return GameObjectKind::PhysicsModel; }
    // The owner's name; without owner the physics scene's name.
    const char* name() const override;
    // The physics scene, 0 when unlinked.
    ObjectHandle ownerHandle() const override { return scene_; }
    // Enters and leaves the data item's users.
    bool push() override;
    bool pop(int32_t reason) override;
    int write(DataStream&) override { return 0; }
    int read(DataStream&) override { return 0; }
    bool validate() override { return true; }
    bool updateSubStep(const CurrentTime&, int32_t) override { return true; }
    bool updateSubStepLate(const CurrentTime&, int32_t) override { return true; }
    bool updateFrame(const CurrentTime&, int32_t) override { return true; }
    bool updateRender(const CurrentTime&, int32_t) override { return true; }
    bool setupLighting() override { return true; }
    // Pops a pushed model and lets its data go when nobody else uses it. Always true.
    bool release() override;

    // Takes the scale and makes sure the data is in memory; false when it was
    // initialised already or the data cannot be loaded.
    bool initialize(const Vector& scale, bool useSavedPoses);
    // After a restore: the scene changed under the model's controller. False while
    // the scene steps.
    bool reportSceneChanges();

    bool pushed() const { return (flags & PushedBit) != 0; }
    bool hasController() const { return (flags & ControllerBit) != 0; }
    const Vector& scale() const { return scale_; }
    DataSlot& data() const { return data_; }

    uint32_t flags = 0;

private:
    // The physics scene when it resolves and steps: every change to physics objects is refused then.
    bool sceneStepping() const;

    DataSlot& data_;
    ObjectHandle scene_;
    ObjectHandle owner_;
    Vector scale_{1.0f, 1.0f, 1.0f};
};
