/*
 * Finds the current scene's physics scene anew for each request and passes rays, overlap tests,
 * grid obstacles and simulation steps on to it. No pointer to it is kept between calls, so a scene
 * change needs no notice here. For obstacles, a small adapter presents the navigation grid in the
 * form physics reads, and the cell ids that come back are copied into the caller's arrays.
 */
#include "app/ScenePhysics.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "character/GridCellMap.h"
#include "core/CoreServices.h"
#include "core/IntArray.h"
#include "core/Logger.h"
#include "physics/PhysicsOwners.h"
#include "physics/PhysicsScene.h"
#include "scene/Scene.h"
#include "script/Intersection.h"
#include "story/SaveGame.h"

namespace {

// The navigation grid as physics enters obstacles into it: its cells, free or
// blocked, under a point, and the columns and rows it spans.
class ObstacleGridCells final : public PhysicsPathGrid {
public:
    explicit ObstacleGridCells(const GridCellMap& map) : map_(map)
    {
        // Rows are sorted by column: their ends give the columns the grid spans.
        for (const GridRow& row : map.rows) {
            if (row.empty())
                continue;
            // Both ends go into the minimum and the maximum, so the span comes out right whether a
            // row's columns rise or fall.
            minColumn_ = std::min({minColumn_, int32_t{row.front().column}, int32_t{row.back().column}});
            maxColumn_ = std::max({maxColumn_, int32_t{row.front().column}, int32_t{row.back().column}});
        }
    }

    float cellSize() const override { return map_.cellSize; }
    void cellRange(int32_t& minX, int32_t& minZ, int32_t& maxX, int32_t& maxZ) const override
    {
        minX = minColumn_;
        maxX = maxColumn_;
        minZ = map_.firstRow;
        // The last row is inclusive: first row 4 with 10 rows gives 13. A grid without rows gives
        // a maximum one below the minimum, an empty range.
        maxZ = int32_t{map_.firstRow} + static_cast<int32_t>(map_.rows.size()) - 1;
    }
    uint32_t findCell(const Vector& point, Vector& position) const override
    {
        const GridCellId id = map_.findCell(point, false, 0.0f);
        // Zero stands for no cell, also when a cell was found but its position could not be had.
        // `position` is meaningful only with a nonzero result.
        return id != 0 && map_.cellPosition(id, position) ? id : 0;
    }

private:
    // Held by reference, so the adapter must not outlive the map; it is made for the length of one
    // call.
    const GridCellMap& map_;
    // An empty range until a row holds a cell.
    int32_t minColumn_ = std::numeric_limits<int32_t>::max();
    int32_t maxColumn_ = std::numeric_limits<int32_t>::min();
};

} // namespace

PhysicsScene* currentPhysicsScene(SaveGame& session)
{
    Scene* scene = session.currentScene();
    GameObject* physics = scene ? scene->physicsScene.get() : nullptr;
    // The kind is checked before the cast because the scene holds its physics scene as a plain
    // game object.
    return physics && physics->kind() == GameObjectKind::PhysicsScene ? static_cast<PhysicsScene*>(physics) : nullptr;
}

void stepScenePhysics(SaveGame& session, int32_t cameraMode, const CurrentTime& time)
{
    if (cameraMode == cameramode::Stillframe)
        return;
    if (PhysicsScene* physics = currentPhysicsScene(session)) {
        // Simulating and fetching stay paired within one sub-step, so the results are in before
        // the next sub-step starts.
        physics->simulate(time);
        physics->fetchResults();
    }
}

float ScenePhysics::traceRay(Vector& hit, const Vector& origin, const Vector& direction, float maxDistance,
                             uint32_t groupMask)
{
    PhysicsScene* physics = currentPhysicsScene(session_);
    // Without a physics scene the ray runs its full length and `hit` is left as the caller passed
    // it.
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

bool ScenePhysics::applyToPathGrid(IntArray& cells, const GridCellMap& map, float height, IntArray* covered)
{
    PhysicsScene* physics = currentPhysicsScene(session_);
    // Without physics nothing stands in the grid: the call succeeds and adds no cells.
    if (!physics)
        return true;
    const ObstacleGridCells grid(map);
    std::vector<uint32_t> blocked;
    std::vector<uint32_t> touched;
    const bool entered = physics->applyToPathGrid(grid, blocked, touched, height);
    // Ids are appended behind whatever the arrays already hold, and also when `entered` is false.
    // The touched cells are passed on only if the caller gave an array for them.
    for (uint32_t id : blocked)
        cells.append(static_cast<int32_t>(id));
    if (covered) {
        for (uint32_t id : touched)
            covered->append(static_cast<int32_t>(id));
    }
    return entered;
}
