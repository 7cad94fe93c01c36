// Pushing and popping physics scenes on the register.

#include "physics/PhysicsSceneManager.h"

#include <algorithm>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "physics/PhysicsScene.h"

std::unique_ptr<PhysicsScene> PhysicsSceneManager::Create(const char* sceneName)
{
    return std::make_unique<PhysicsScene>(sceneName ? sceneName : "");
}

bool PhysicsSceneManager::push(PhysicsScene& scene)
{
    if (scene.registered())
        return engineLog().error("Can't push physics scene [%s] on stack: already registered", scene.name().c_str());
    scene.setRegistered(true);
    scenes_.push_back(&scene);
    return true;
}

bool PhysicsSceneManager::pop(PhysicsScene& scene)
{
    if (!scene.registered())
        return engineLog().error("Can't pop physics scene [%s] from stack: register first", scene.name().c_str());
    // The last one takes the place of the one that goes: order is not kept.
    auto found = std::find(scenes_.begin(), scenes_.end(), &scene);
    if (found != scenes_.end()) {
        *found = scenes_.back();
        scenes_.pop_back();
    }
    scene.setRegistered(false);
    return true;
}

void PhysicsSceneManager::afterSnapshotLoad()
{
    for (PhysicsScene* scene : scenes_) {
        scene->setRestored(true);
        if (scene->controllerManager())
            scene->controllerManager()->updateControllers();
    }
}
