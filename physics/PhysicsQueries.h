#pragma once
// The two questions the game layers ask of the current scene's physics: the
// distance along a ray to the nearest shape, and whether a shape overlaps any.
// GameCore holds the answers in force.

#include <cstdint>

#include "core/Vector.h"

class Intersection;

class PhysicsQueries {
public:
    virtual ~PhysicsQueries() = default;

    // The distance from `origin` along the unit `direction` to the closest shape of
    // the collision groups in `groupMask`, with its point in `hit`; maxDistance when
    // nothing is hit.
    virtual float traceRay(Vector& hit, const Vector& origin, const Vector& direction, float maxDistance,
                           uint32_t groupMask) = 0;
    // True when the shape overlaps a shape of the groups in `groupMask`.
    virtual bool intersectScene(const Intersection& shape, uint32_t groupMask) = 0;
};

// The answers of a scene without a physics scene: no hit, no overlap.
class NoScenePhysics final : public PhysicsQueries {
public:
    float traceRay(Vector& hit, const Vector& origin, const Vector& direction, float maxDistance,
                   uint32_t groupMask) override
    {
        return maxDistance;
    }
    bool intersectScene(const Intersection& shape, uint32_t groupMask) override { return false; }
};

namespace physicsmask {
// Ground below the end of a route.
constexpr uint32_t PathEnd = 129;
// Whatever stands on a teleport spot.
constexpr uint32_t TeleportSpot = 157;
} // namespace physicsmask
