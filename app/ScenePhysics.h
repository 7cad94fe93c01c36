#pragma once
// The engine's own answers to the physics questions about the current scene,
// asked of its physics scene: rays hit its shapes, boxes overlap them, and its
// physics models' obstacles stand in cells of the navigation grid. Also the
// physics step of a main-loop sub-step.

#include <cstdint>

#include "physics/PhysicsQueries.h"

class CurrentTime;
class PhysicsScene;
class SaveGame;

class ScenePhysics final : public PhysicsQueries {
public:
    explicit ScenePhysics(SaveGame& session) : session_(session) {}

    float traceRay(Vector& hit, const Vector& origin, const Vector& direction, float maxDistance,
                   uint32_t groupMask) override;
    bool intersectScene(const Intersection& shape, uint32_t groupMask) override;
    bool applyToPathGrid(IntArray& cells, const GridCellMap& map, float height, IntArray* covered) override;

private:
    SaveGame& session_;
};

// The current scene's physics scene, null without a scene or when its handle
// names none.
PhysicsScene* currentPhysicsScene(SaveGame& session);

// One sub-step's physics: the current scene's physics scene simulates and
// fetches, unless the camera mode stops physics (still frames).
void stepScenePhysics(SaveGame& session, int32_t cameraMode, const CurrentTime& time);
