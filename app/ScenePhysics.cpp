#include "app/ScenePhysics.h"

#include "core/Logger.h"
#include "story/SaveGame.h"

float ScenePhysics::traceRay(Vector& hit, const Vector& origin, const Vector& direction, float maxDistance,
                             uint32_t groupMask)
{
    return maxDistance;
}

bool ScenePhysics::intersectScene(const Intersection& shape, uint32_t groupMask)
{
    if (!session_.currentScene())
        return engineLog().error("Can't intersect in scene: Create scene first");
    return false;
}
