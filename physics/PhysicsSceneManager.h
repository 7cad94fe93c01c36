#pragma once
// The register of the physics scenes on the stack (pushed), held by the physics
// core as the scenes' handles, and the maker of new physics scenes.

#include <memory>
#include <vector>

#include "core/GameObject.h"

class PhysicsCore;
class PhysicsScene;

class PhysicsSceneManager {
public:
    explicit PhysicsSceneManager(PhysicsCore& core) : core_(core) {}

    // A physics scene of that name with no scene linked (a saved game recreates them so).
    std::unique_ptr<PhysicsScene> Create(const char* sceneName);
    // The physics scene of a scene: named after it and linked to it.
    std::unique_ptr<PhysicsScene> Create(const GameObject& scene);

    // Registers the scene; false (logged) when it is registered already.
    bool push(PhysicsScene& scene);
    // Unregisters the scene; false (logged) when it is not registered.
    bool pop(PhysicsScene& scene);
    // After a snapshot load: every registered scene is marked restored and its
    // controllers publish their positions.
    void afterSnapshotLoad();

    const std::vector<ObjectHandle>& handles() const { return handles_; }
    // The registered scenes whose handles still resolve, in register order.
    std::vector<PhysicsScene*> scenes() const;
    bool empty() const { return handles_.empty(); }

private:
    PhysicsCore& core_;
    std::vector<ObjectHandle> handles_;
};
