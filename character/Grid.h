#pragma once
// One mover's route over its scene's navigation grid (game object kind 12): the
// cells the path search found, the smoothed points built from them, the cursor of
// how far the mover has come, the frame the route ends in, and the directions to
// move and look in, computed every frame while the mover follows the route.

#include <cstdint>
#include <memory>

#include "character/GridCellMap.h"
#include "character/Q7ModelGrid.h"
#include "core/GameObject.h"
#include "core/IntArray.h"
#include "core/Matrix43.h"
#include "core/VectorArray.h"

class Grid : public GameObject {
public:
    static constexpr uint32_t RouteBit = 1u << 1;         // a route is present
    static constexpr uint32_t PointsBuiltBit = 1u << 2;   // a point path was built once
    static constexpr uint32_t PushedBit = 1u << 13;       // registered with the grid resource

    // A new path object on the grid resource, or null when the resource is unusable.
    // For loading the name stays empty for read to fill.
    static std::unique_ptr<Grid> create(bool forLoading, PathGridSlot* gridData, GameObject* scene, const char* name);
    ~Grid() override;

    GameObjectKind kind() const override { return GameObjectKind::Grid; }
    const char* name() const override { return name_; }
    ObjectHandle ownerHandle() const override;
    bool push() override;
    bool pop(int32_t reason) override;
    // The saved record; one saved while registered with its resource registers
    // again once read whole.
    int write(DataStream& stream) override;
    int read(DataStream& stream) override;
    bool validate() override { return true; }
    bool isHidden() const override { return (flags & RouteBit) == 0; }
    bool updateSubStep(const CurrentTime& time, int32_t updateFlags) override { return true; }
    bool updateSubStepLate(const CurrentTime& time, int32_t updateFlags) override { return true; }
    bool updateFrame(const CurrentTime& time, int32_t updateFlags) override { return true; }
    bool updateRender(const CurrentTime& time, int32_t updateFlags) override { return true; }
    bool setupLighting() override { return true; }
    // Drops the route: cells freed, points emptied.
    bool release() override;

    // The free cell to start from: the one under the position when it is less than
    // 2 units below, else the nearest free cell within 3 units.
    GridCellId findStartCell(const Vector& position);
    // The free cell to go to when aiming at `target` from `from`.
    GridCellId findGoalCell(const Vector& target, const Vector& from);
    // Plans the route; false when the cells lie farther apart than maxDistance or
    // no route was found.
    bool findPath(GridCellId start, GridCellId goal, float maxDistance);
    // The cell's centre at its height; nothing when the id or the grid is unusable.
    void cellPosition(GridCellId cell, Vector& out);
    // The point path, built first when only the cells are there.
    const VectorArray& points();

    // Restarts following with a new end frame.
    void setEnd(const Matrix43& frame);
    // Settles where and facing what the route ends; false when pathfinding is off
    // or the grid is unusable.
    bool placeEnd(const Vector& target);
    // Moves the cursor forward to the point before the nearest one.
    void advance(const Vector& position);
    // Cuts the route before a cell that became blocked just ahead of the mover.
    bool checkObstacles();
    // The per-frame step: the distance still to go, with moveDirection and
    // headDirection updated.
    float steer(const Vector& position);
    // Builds the point path from the cells when it is empty; true while a route is present.
    bool buildPoints();
    // Replaces the point path by the resampled and smoothed positions; a negative
    // spacing means the grid's cell size.
    void smoothPoints(const VectorArray& positions, float spacing);

    uint32_t flags = 0;
    Matrix43 endFrame = Matrix43::identity();
    IntArray cells;
    int32_t cursor = 0;
    Vector moveDirection;
    Vector headDirection;
    VectorArray pointPath;

private:
    Grid(PathGridSlot* gridData, GameObject* scene, const char* name);
    // The grid's cell map; null (with "Can't find grid [%s]" when `report`) when unusable.
    GridCellMap* map(bool report = true) const;

    PathGridSlot* gridData_;
    GameObject* scene_;
    char name_[NameSize] = {};
};

// Builds a point path from cell positions: evenly spaced points, spacing / the
// configured point density apart, each smoothed with its neighbours and raised by 0.05.
void resampleAndSmoothPath(VectorArray& out, const VectorArray& positions, float spacing);
