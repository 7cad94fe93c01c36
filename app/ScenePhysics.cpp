#include "app/ScenePhysics.h"

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "physics/PhysicsScene.h"
#include "scene/Scene.h"
#include "script/Intersection.h"
#include "story/SaveGame.h"

PhysicsScene* currentPhysicsScene(SaveGame& session)
{
    Scene* scene = session.currentScene();
    GameObject* physics = scene ? scene->physicsScene.get() : nullptr;
    return physics && physics->kind() == GameObjectKind::PhysicsScene ? static_cast<PhysicsScene*>(physics) : nullptr;
}

void stepScenePhysics(SaveGame& session, int32_t cameraMode, const CurrentTime& time)
{
    if (cameraMode == cameramode::Stillframe)
        return;
    if (PhysicsScene* physics = currentPhysicsScene(session)) {
        physics->simulate(time);
        physics->fetchResults();
    }
}

float ScenePhysics::traceRay(Vector& hit, const Vector& origin, const Vector& direction, float maxDistance,
                             uint32_t groupMask)
{
    PhysicsScene* physics = currentPhysicsScene(session_);
    return physics ? physics->raycast(origin, direction, maxDistance, groupMask, hit) : maxDistance;
}

bool ScenePhysics::intersectScene(const Intersection& shape, uint32_t groupMask)
{
    if (!session_.currentScene())
        return engineLog().error("Can't intersect in scene: Create scene first");
    PhysicsScene* physics = currentPhysicsScene(session_);
    if (!physics)
        return false;
    // A box tests itself; any other shape as the cube around its radius.
    if (shape.type() == IntersectionType::OBBox) {
        const auto& box = static_cast<const IntersectionOBBox&>(shape).box;
        return physics->overlapTest(box.frame, box.extents, groupMask);
    }
    const float r = shape.radius();
    return physics->overlapTest(shape.matrix(), Vector{r, r, r}, groupMask);
}
