#pragma once
// The engine's own answers to the physics questions about the current scene:
// scenes carry no physics scene yet, so rays hit nothing, shapes overlap nothing
// and no grid cell holds an obstacle; an overlap test without a current scene is
// reported.

#include "physics/PhysicsQueries.h"

class SaveGame;

class ScenePhysics final : public PhysicsQueries {
public:
    explicit ScenePhysics(SaveGame& session) : session_(session) {}

    float traceRay(Vector& hit, const Vector& origin, const Vector& direction, float maxDistance,
                   uint32_t groupMask) override;
    bool intersectScene(const Intersection& shape, uint32_t groupMask) override;
    bool applyToPathGrid(IntArray& cells, const GridCellMap& map, float height, IntArray* covered) override
    {
        return true;
    }

private:
    SaveGame& session_;
};
