#pragma once
// The spots a companion can be moved to when it falls far behind: places the main
// character recently stood on, on open walkable grid, kept sorted by distance to
// the main character, those between the closest and the near limit usable. A spot
// is taken only where the camera does not see it and nothing physical stands.

#include <cstdint>
#include <vector>

#include "character/Q7ModelGrid.h"
#include "core/Matrix43.h"
#include "core/Vector.h"

class DataStream;
class GameObject;
class IniFile;
class Intersection;
class GridCellMap;

// The [companion] limits, read once at start-up; a loaded scene's list brings its
// own near and closest limits, which then stay in force.
struct TeleportConfig {
    float nearRange = 10.0f;        // farther points are not usable
    float closestLimit = 2.0f;      // nearer points are not usable
    float deadLimit = 25.0f;        // farther points are dropped
    float timeDeadLimit = 15.0f;    // farther points are dropped once old
    float timeDeadValue = 30.0f;    // the age in seconds beyond which a point is old
};

TeleportConfig& teleportConfig();
void readTeleportConfig(IniFile& config);

// One spot, identical in memory and in the saved scene (64 bytes).
struct TeleportPoint {
    double time;             // frame clock when recorded
    Matrix43 frame;          // facing the main character; translation is the spot
    float distance;          // to the main character at the last update, -1 to drop
    uint8_t usable;          // within [closest, near]
    uint8_t padding[3];

    // Refreshes the distance to `reference` at the present time `now`; flags the
    // point to drop when it is too far (or far and old), else faces it towards the
    // reference and decides whether it is usable.
    void update(const Vector& reference, float closest, float nearest, double now);
};

static_assert(sizeof(TeleportPoint) == 64);

// Rows 0 to 2 of a frame looking along `direction`: the direction itself, up, and
// their cross product normalised. The translation stays.
void makeFacingFrame(const Vector& direction, Matrix43& frame);

// The scene's projection of a position onto its grid: the free cell under the
// position raised by half a unit must lie in a free block of seven by seven cells
// chained through its row and the rows around; the position becomes that cell's
// centre and height. False (position unchanged) otherwise.
bool projectOnGrid(const GridCellMap& map, Vector& position);

class TeleportPointList {
public:
    // The per-frame upkeep with the main character (null for none) and its scene's
    // grid: records its position, refreshes, drops and sorts the points. False, with
    // nothing changed, without a main character that is shown and active.
    bool update(double time, GameObject* mainCharacter, PathGridSlot* grid);
    // Records a spot at the projection of `position` unless one lies within a unit.
    void add(const Vector& position, PathGridSlot* grid, double time);
    // The nearest usable spot that `view` (the current camera's view volume, null
    // for none) does not see and no physics shape occupies.
    bool pickHidden(Matrix43& out, const Intersection* view) const;

    // Count, points, then the near and closest limits; the read restores them into
    // the configuration in force. Bytes moved or the first negative result.
    int write(DataStream& stream) const;
    int read(DataStream& stream);

    std::vector<TeleportPoint> points;
};
