#pragma once
// A physics trigger (game object kind 6): the physics half of a static trigger,
// one static actor with a single box trigger shape placed and sized after its
// source. The source switches it on (activate) and off (release); its actor
// is never made or released while its physics scene steps.

#include <cstdint>

#include "core/GameObject.h"
#include "platform/physics/Types.h"

class PhysicsScene;
class PhysicsTriggerSource;
namespace platform::physics {
class Actor;
}

// The flags of a trigger shape: it reports entering and leaving and no ray hits it.
inline constexpr std::uint32_t TriggerShapeFlags = platform::physics::shapeflag::TriggerOnEnter |
                                                   platform::physics::shapeflag::TriggerOnLeave |
                                                   platform::physics::shapeflag::DisableRaycasting;

class PhysicsTrigger final : public GameObject {
public:
    // The saved record: the source and scene handles.
    static constexpr int StoredSize = 8;

    // Named after the source; a null source or scene is reported and stored as 0.
    PhysicsTrigger(GameObject* source, PhysicsScene* scene);
    // A trigger of a saved game: that name, no source or scene until its record
    // is read.
    struct ForLoad {};
    PhysicsTrigger(ForLoad, const char* name);
    // Releases the actor.
    ~PhysicsTrigger() override;

    GameObjectKind kind() const override { return GameObjectKind::PhysicsTrigger; }
    // The source's current name, or "Broken physic trigger" once it is gone or
    // when its handle names no trigger source.
    const char* name() const override;
    // The source, 0 once it is gone or when it is no trigger source.
    ObjectHandle ownerHandle() const override;
    bool push() override;
    bool pop(int32_t reason) override;
    // The source and scene handles; reading leaves the trigger without actor.
    // A record naming the trigger itself as source or scene is refused.
    int write(DataStream& stream) override;
    int read(DataStream& stream) override;
    bool validate() override { return true; }
    bool updateSubStep(const CurrentTime&, int32_t) override { return true; }
    bool updateSubStepLate(const CurrentTime&, int32_t) override { return true; }
    bool updateFrame(const CurrentTime&, int32_t) override { return true; }
    bool updateRender(const CurrentTime&, int32_t) override { return true; }
    bool setupLighting() override { return true; }
    // Pops a pushed trigger, then releases its actor; false (the actor kept) while the scene steps.
    bool release() override;

    // Makes the trigger actor at the source's box, releasing an old one first;
    // the push the release takes away is given back once the new actor exists.
    bool activate();
    // Binds an actor restored from a snapshot whose user data is `link`. An actor
    // that is not this trigger's is released, so no report reaches the trigger
    // through it; flags that no longer make a trigger are repaired (false).
    bool relink(platform::physics::Actor& restored, uint32_t link);

    bool pushed() const { return pushed_; }
    platform::physics::Actor* actor() const { return actor_; }
    ObjectHandle source() const { return source_; }
    ObjectHandle scene() const { return scene_; }

private:
    // The physics scene, null when the handle does not resolve to one.
    PhysicsScene* physicsScene() const;
    bool sceneStepping() const;

    bool pushed_ = false;
    ObjectHandle source_;
    ObjectHandle scene_;
    platform::physics::Actor* actor_ = nullptr;
};
