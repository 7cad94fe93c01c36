/*
 * Keeps the one installed physics query object, answering with NoScenePhysics while none is set.
 */
#include "physics/PhysicsQueries.h"

namespace {

PhysicsQueries* installed = nullptr;

} // namespace

PhysicsQueries& scenePhysics()
{
    static NoScenePhysics none;
    return installed ? *installed : none;
}

void installScenePhysics(PhysicsQueries* queries)
{
    installed = queries;
}
