/*
 * Keeps a list of places the main character stood on and picks one where a companion can appear
 * unnoticed. Each update projects the character's position onto the grid, records it if no point
 * is close, then measures, drops and sorts the points. pickHidden relies on that order: it returns
 * the first point that passes its tests, which is the nearest. The limits live in one shared
 * configuration, which start-up settings fill and a loaded list partly overwrites.
 */
#include "character/TeleportPointList.h"

#include <cmath>
#include <cstring>

#include "character/GridCellMap.h"
#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/IniFile.h"
#include "core/StreamIO.h"
#include "physics/PhysicsQueries.h"
#include "script/Intersection.h"

namespace {

// A new spot closer than this to an existing one adds nothing.
constexpr float SpotSpacing = 1.0f;
// A direction steeper than this faces along x instead.
constexpr float SteepDirection = 0.8f;
// The space a companion needs on a spot: half sizes of the box above it.
constexpr Vector SpotHalfSize{0.7f, 1.0f, 0.7f};
// Equal to the box's half height, so the raised box stands on the spot: for a spot at height 5 it
// spans 5 to 7.
constexpr float SpotLift = 1.0f;
// Free cells needed on each side of a projected cell.
constexpr int OpenReach = 3;

} // namespace

TeleportConfig& teleportConfig()
{
    static TeleportConfig config;
    return config;
}

void readTeleportConfig(IniFile& config)
{
    IniCategory& section = config.category("companion");
    TeleportConfig& out = teleportConfig();
    // The defaults given here repeat the initial values in TeleportConfig; change both together.
    section.variable("near_teleport_range", true).getFloat(out.nearRange, 10.0f);
    section.variable("closest_teleport_limit", true).getFloat(out.closestLimit, 2.0f);
    section.variable("dead_teleport_limit", true).getFloat(out.deadLimit, 25.0f);
    section.variable("time_dead_teleport_limit", true).getFloat(out.timeDeadLimit, 15.0f);
    section.variable("time_dead_teleport_value", true).getFloat(out.timeDeadValue, 30.0f);
}

// The direction must have a horizontal part, or the side vector has length zero and the division
// fails. Direction (1, 0, 0) gives side (0, 0, 1). A sloping direction is stored as it is, so it
// is square to the up axis only when level.
void makeFacingFrame(const Vector& direction, Matrix43& frame)
{
    frame.axis(0) = direction;
    frame.axis(1) = Vector{0.0f, 1.0f, 0.0f};
    const Vector side{-direction.z, 0.0f, direction.x};
    frame.axis(2) = side / side.length();
}

void TeleportPoint::update(const Vector& reference, float closest, float nearest, double now)
{
    const Vector offset = reference - frame.translation();
    distance = offset.length();
    const TeleportConfig& config = teleportConfig();
    // With the default limits, a point 26 units away is dropped at once. One at 20 units is
    // dropped only when its age exceeds 30 seconds, and one at 12 units stays whatever its age.
    // The -1 is a mark; the list's update does the removing.
    if (distance > config.deadLimit) {
        distance = -1.0f;
        return;
    }
    if (distance > config.timeDeadLimit) {
        if (std::fabs(now - time) > config.timeDeadValue)
            distance = -1.0f;
        return;
    }
    // A point exactly at the reference would divide by zero, so it gets a zero vector, which the
    // next test replaces with the x axis. Steep directions are replaced too, which keeps
    // makeFacingFrame away from a vertical one.
    Vector direction = distance != 0.0f ? offset / distance : Vector{};
    if (direction == Vector{} || std::fabs(direction.y) > SteepDirection)
        direction = Vector{1.0f, 0.0f, 0.0f};
    makeFacingFrame(direction, frame);
    // Both ends count as usable: with limits 2 and 10, distances of exactly 2 and exactly 10 pass.
    usable = closest <= distance && distance <= nearest ? 1 : 0;
}

bool projectOnGrid(const GridCellMap& map, Vector& position)
{
    const GridCellId centre = map.findCell(position + Vector{0.0f, 0.5f, 0.0f}, true, 0.0f);
    if (!centre)
        return false;
    // The seven cells of the row, then for each three rows chained each way.
    GridCellId row[2 * OpenReach + 1] = {};
    // The centre sits at index 3 and the loop works outwards, each cell found from the one next to
    // it. Index 2 comes from 3, then 1 from 2; a missing neighbour on either side ends the search.
    row[OpenReach] = centre;
    for (int i = 1; i <= OpenReach; ++i) {
        row[OpenReach - i] = map.leftNeighbour(row[OpenReach - i + 1]);
        row[OpenReach + i] = map.rightNeighbour(row[OpenReach + i - 1]);
        if (!row[OpenReach - i] || !row[OpenReach + i])
            return false;
    }
    // Each of the seven cells must have three rows before and three after it, which makes the
    // block seven by seven. A spot near a wall or the grid's edge fails here.
    for (GridCellId cell : row) {
        GridCellId before = cell;
        GridCellId after = cell;
        for (int i = 0; i < OpenReach; ++i) {
            before = map.prevRowNeighbour(before);
            after = map.nextRowNeighbour(after);
            if (!before || !after)
                return false;
        }
    }
    return map.cellPosition(centre, position);
}

bool TeleportPointList::update(double time, GameObject* mainCharacter, PathGridSlot* grid)
{
    if (!mainCharacter || !mainCharacter->isShownAndActive())
        return false;
    Matrix43 world;
    mainCharacter->worldMatrix(world);
    const Vector reference = world.translation();
    // Recording comes before the refresh, so a new point has its real distance before the sort
    // instead of the zero it starts with.
    add(reference, grid, time);
    const TeleportConfig& config = teleportConfig();
    for (TeleportPoint& point : points)
        point.update(reference, config.closestLimit, config.nearRange, time);
    for (std::size_t i = 0; i < points.size();) {
        if (points[i].distance < 0.0f) {
            // The last point fills the gap and `i` stays put, so the moved point is checked next.
            // This disturbs the order, which is why the sort follows the removal.
            points[i] = points.back();
            points.pop_back();
        } else {
            ++i;
        }
    }
    // An exchange sort, nearest first. Writing the bound as i + 1 < size keeps an empty list from
    // wrapping the unsigned size below zero.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        for (std::size_t j = i; j < points.size(); ++j) {
            if (points[i].distance > points[j].distance)
                std::swap(points[i], points[j]);
        }
    }
    return true;
}

void TeleportPointList::add(const Vector& position, PathGridSlot* grid, double time)
{
    // The lookup is silent because this runs with each update, and a scene without a grid would
    // otherwise log an error every time.
    GridCellMap* map = grid ? findGridCellMap(*grid, false) : nullptr;
    Vector spot = position;
    if (!map || !projectOnGrid(*map, spot))
        return;
    // Projected spots are compared, not raw positions. A point exactly one unit away still blocks
    // the new one, and the existing point keeps its original time.
    for (const TeleportPoint& point : points) {
        if ((point.frame.translation() - spot).length() <= SpotSpacing)
            return;
    }
    TeleportPoint point{};
    point.time = time;
    point.frame = Matrix43::identity();
    point.frame.translation() = spot;
    point.usable = 1;
    points.push_back(point);
}

bool TeleportPointList::pickHidden(Matrix43& out, const Intersection* view) const
{
    for (const TeleportPoint& point : points) {
        if (!point.usable)
            continue;
        // The lift applies to a copy used for the tests; the caller receives the unraised frame,
        // which stands on the floor.
        Matrix43 raised = point.frame;
        raised.translation().y += SpotLift;
        IntersectionOBBox space;
        space.setTransformExtents(raised, SpotHalfSize);
        if (view && view->test(space))
            continue;
        if (GameCore::instance().physicsQueries().intersectScene(space, physicsmask::TeleportSpot))
            continue;
        out = point.frame;
        return true;
    }
    return false;
}

int TeleportPointList::write(DataStream& stream) const
{
    int total = streamio::writeCounted(stream, points);
    if (total < 0)
        return total;
    // These are the limits in force, not values held by the list. The other three limits are not
    // saved.
    const TeleportConfig& config = teleportConfig();
    streamio::accumulate(total, streamio::writeAll(stream, config.nearRange, config.closestLimit));
    return total;
}

int TeleportPointList::read(DataStream& stream)
{
    int total = streamio::readCounted(stream, points);
    if (total < 0)
        return total;
    // The limits are read into locals first, so a failure here leaves the configuration alone,
    // though the points have already been read.
    float nearRange = 0.0f;
    float closestLimit = 0.0f;
    if (!streamio::accumulate(total, streamio::readAll(stream, nearRange, closestLimit)))
        return total;
    // The saved limits stay in force for the rest of the run.
    teleportConfig().nearRange = nearRange;
    teleportConfig().closestLimit = closestLimit;
    return total;
}
