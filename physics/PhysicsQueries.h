#pragma once
// The questions the game layers ask of the current scene's physics: the distance
// along a ray to the nearest shape, whether a shape overlaps any, and which cells
// of the navigation grid its obstacles stand in. GameCore holds the answers in force.

#include <cstdint>

#include "core/Vector.h"

class GridCellMap;
class IntArray;
class Intersection;

class PhysicsQueries {
public:
    virtual ~PhysicsQueries() = default;

    // The distance from `origin` along the unit `direction` to the closest shape of
    // the collision groups in `groupMask`, with its surface normal in `hit`;
    // maxDistance (hit untouched) when nothing is hit.
    virtual float traceRay(Vector& hit, const Vector& origin, const Vector& direction, float maxDistance,
                           uint32_t groupMask) = 0;
    // True when the shape overlaps a shape of the groups in `groupMask`.
    virtual bool intersectScene(const Intersection& shape, uint32_t groupMask) = 0;
    // Appends to `cells` the ids of the cells of `map` whose column (the cell, from
    // its height up by `height`) a physics obstacle of the scene overlaps, and to
    // `covered`, when given, the cells its obstacles cover; false when an obstacle
    // could not be tested.
    virtual bool applyToPathGrid(IntArray& cells, const GridCellMap& map, float height, IntArray* covered) = 0;
};

namespace physicsmask {
// Ground below the end of a route.
constexpr uint32_t PathEnd = 129;
// Whatever stands on a teleport spot.
constexpr uint32_t TeleportSpot = 157;
} // namespace physicsmask
