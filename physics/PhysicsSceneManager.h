#pragma once
// The register of the physics scenes on the stack (pushed), in the physics
// core, and the maker of new physics scenes.

#include <memory>
#include <vector>

class PhysicsScene;

class PhysicsSceneManager {
public:
    // A physics scene of that name with no scene linked (a saved game recreates them so).
    static std::unique_ptr<PhysicsScene> Create(const char* sceneName);

    // Registers the scene; false (logged) when it is registered already.
    bool push(PhysicsScene& scene);
    // Unregisters the scene; false (logged) when it is not registered.
    bool pop(PhysicsScene& scene);
    // After a snapshot load: every registered scene is marked restored and its
    // controllers publish their positions.
    void afterSnapshotLoad();

    const std::vector<PhysicsScene*>& scenes() const { return scenes_; }
    bool empty() const { return scenes_.empty(); }

private:
    std::vector<PhysicsScene*> scenes_;
};
