#pragma once
// A physics scene: the physics world of one scene, registered with the scene
// manager while it is on the stack. So far its name, its flags, the layer
// scene it creates and the character controllers made in it.

#include <memory>
#include <string>

#include "platform/physics/Controller.h"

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

class IniFile;
// Reads the settings from the "physics" section; a missing, unreadable or
// out-of-range value is logged by key and keeps its default.
CharacterPhysicsSettings readCharacterPhysicsConfig(const IniFile& config);

class PhysicsScene {
public:
    explicit PhysicsScene(std::string name);
    ~PhysicsScene();
    PhysicsScene(const PhysicsScene&) = delete;
    PhysicsScene& operator=(const PhysicsScene&) = delete;

    const std::string& name() const { return name_; }
    bool registered() const { return registered_; }
    void setRegistered(bool on) { registered_ = on; }
    bool restored() const { return restored_; }
    void setRestored(bool on) { restored_ = on; }

    // Creates the layer scene through the core's SDK; false when there is none.
    bool initialize(PhysicsCore& core);
    platform::physics::Scene* layerScene() const { return layerScene_; }

    bool createControllerManager();
    platform::physics::ControllerManager* controllerManager() const { return controllers_.get(); }
    // A controller from a descriptor the caller filled (kind, size, position, user data).
    platform::physics::Controller* createController(platform::physics::ControllerDesc desc,
                                                    const CharacterPhysicsSettings& settings);

    // Lets go of the controllers and the layer scene (the SDK keeps or frees the latter).
    void detach();
    void release();

private:
    std::string name_;
    bool registered_ = false;
    bool restored_ = false;
    PhysicsCore* core_ = nullptr;
    platform::physics::Scene* layerScene_ = nullptr;
    std::unique_ptr<platform::physics::ControllerManager> controllers_;
};
