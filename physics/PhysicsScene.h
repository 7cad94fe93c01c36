#pragma once
// A physics scene (game object kind 4): the physics world of one scene,
// registered with the scene manager while it is on the stack. So far its name
// and link, its flags, the layer scene it creates with the engine's descriptor
// and collision groups, and the character controllers made in it.

#include <cstdint>
#include <memory>

#include "core/GameObject.h"
#include "platform/physics/Controller.h"

class IniFile;
class PhysicsCore;
namespace platform::physics {
class Scene;
}

// The [physics] "chr_" settings every controller is made with.
struct CharacterPhysicsSettings {
    float skinWidth = 0.05f;
    float stepHeight = 0.4f;
    float minStep = 0.001f;
    float teleportStep[3] = {-0.002f, -0.002f, 0.0f};
    // The cosine of the steepest walkable slope.
    float slopeLimit = 0.0871557f;
};

// Reads the settings from the "physics" section; a missing, unreadable or
// out-of-range value is logged by key and keeps its default.
CharacterPhysicsSettings readCharacterPhysicsConfig(const IniFile& config);

class PhysicsScene final : public GameObject {
public:
    // Set on every registered scene after a snapshot restore, cleared by the next completed step.
    static constexpr uint32_t RestoredBit = 1u << 0;
    // Pushed and listed in the core's scene register.
    static constexpr uint32_t RegisteredBit = 1u << 1;

    // Made by PhysicsSceneManager::Create: named, and linked to `scene` (0 for none).
    PhysicsScene(PhysicsCore& core, const char* name, ObjectHandle scene);
    // Reports what was not released; the controllers go with the scene.
    ~PhysicsScene() override;

    GameObjectKind kind() const override { return GameObjectKind::PhysicsScene; }
    // The linked scene's name, or "Unlinked physics scene".
    const char* name() const override;
    // The linked scene, 0 when unlinked.
    ObjectHandle ownerHandle() const override { return sceneLink_; }
    // Registers the scene with the core's scene manager.
    bool push() override;
    bool pop(int32_t reason) override;
    int write(DataStream&) override { return 0; }
    int read(DataStream&) override { return 0; }
    bool validate() override { return true; }
    bool updateSubStep(const CurrentTime&, int32_t) override { return true; }
    // The second and the render phase belong to the scene's physics triggers
    // (none yet); false without a layer scene.
    bool updateSubStepLate(const CurrentTime&, int32_t) override { return layerScene_ != nullptr; }
    bool updateFrame(const CurrentTime&, int32_t) override { return true; }
    bool updateRender(const CurrentTime&, int32_t) override { return layerScene_ != nullptr; }
    bool setupLighting() override { return true; }
    // Lets the controllers go and releases the layer scene through the SDK.
    bool release() override;

    bool registered() const { return (flags & RegisteredBit) != 0; }
    bool restored() const { return (flags & RestoredBit) != 0; }

    // Creates the layer scene (software simulation when `software`; the game
    // always passes true, false), releasing an earlier one first.
    bool initialize(bool software, bool multithreaded);
    // Sets the group collision and pair-notify tables of the layer scene.
    void setupCollisionGroups();
    platform::physics::Scene* layerScene() const { return layerScene_; }

    bool createControllerManager();
    platform::physics::ControllerManager* controllerManager() const { return controllers_.get(); }
    // A controller from a descriptor the caller filled (kind, size, position, user data).
    platform::physics::Controller* createController(platform::physics::ControllerDesc desc,
                                                    const CharacterPhysicsSettings& settings);

    // Lets go of the controllers and the layer scene (the SDK keeps or frees the latter).
    void detach();

    uint32_t flags = 0;

private:
    PhysicsCore& core_;
    ObjectHandle sceneLink_;
    platform::physics::Scene* layerScene_ = nullptr;
    std::unique_ptr<platform::physics::ControllerManager> controllers_;
};
