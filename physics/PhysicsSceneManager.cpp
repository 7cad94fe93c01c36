// Making physics scenes, and pushing and popping them on the register.

#include "physics/PhysicsSceneManager.h"

#include <algorithm>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "physics/PhysicsScene.h"

// Makes physics scenes and tracks the pushed ones by handle. push and pop change a scene's
// RegisteredBit and its entry in handles_ together, and the bit alone decides whether either call
// is refused. scenes() turns the handles back into pointers, and afterSnapshotLoad works from that
// list.
std::unique_ptr<PhysicsScene> PhysicsSceneManager::Create(const char* sceneName)
{
    return std::make_unique<PhysicsScene>(core_, sceneName ? sceneName : "", ObjectHandle{});
}

std::unique_ptr<PhysicsScene> PhysicsSceneManager::Create(const GameObject& scene)
{
    return std::make_unique<PhysicsScene>(core_, scene.name(), scene.handle());
}

bool PhysicsSceneManager::push(PhysicsScene& scene)
{
    if (scene.registered())
        return engineLog().error("Can't push physics scene [%s] on stack: already registered", scene.name());
    scene.flags |= PhysicsScene::RegisteredBit;
    handles_.push_back(scene.handle());
    return true;
}

bool PhysicsSceneManager::pop(PhysicsScene& scene)
{
    if (!scene.registered())
        return engineLog().error("Can't pop physics scene [%s] from stack: register first", scene.name());
    // The last one takes the place of the one that goes: order is not kept.
    auto found = std::find(handles_.begin(), handles_.end(), scene.handle());
    // Popping A from [A, B, C] leaves [C, B]; popping the last one just assigns it to itself
    // first. The flag is cleared below even when no handle matches.
    if (found != handles_.end()) {
        *found = handles_.back();
        handles_.pop_back();
    }
    scene.flags &= ~PhysicsScene::RegisteredBit;
    return true;
}

std::vector<PhysicsScene*> PhysicsSceneManager::scenes() const
{
    std::vector<PhysicsScene*> live;
    for (ObjectHandle handle : handles_) {
        GameObject* object = handle.get();
        // A handle may resolve to null, and the kind must match before the downcast is valid.
        if (object && object->kind() == GameObjectKind::PhysicsScene)
            live.push_back(static_cast<PhysicsScene*>(object));
    }
    return live;
}

// PhysicsCore::loadSnapshot calls this last, once the restored scenes are linked to their owners
// again.
void PhysicsSceneManager::afterSnapshotLoad()
{
    for (PhysicsScene* scene : scenes()) {
        scene->flags |= PhysicsScene::RestoredBit;
        if (scene->controllerManager())
            scene->controllerManager()->updateControllers();
    }
}
