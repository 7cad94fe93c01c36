/*
 * Finds walking routes over a resource's cell map and keeps each result as a cell path plus the
 * points derived from it. A caller turns positions into cells with the start and goal searches,
 * passes both to the path search and then reads the points. The object also enters itself in the
 * resource slot's referrer list, with a flag bit mirroring that entry, so push and pop have to
 * pair up before destruction. Saving and loading carry the route, the walking state and the
 * registration.
 */
#include "character/Grid.h"

#include <cmath>
#include <cstring>
#include <string>

#include "character/PathfindConfig.h"
#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/StreamIO.h"

namespace {

// A start cell farther below the mover than this is not the floor it stands on.
constexpr float StandingHeight = 2.0f;
// How far around the mover, and around the target, free cells are looked for.
constexpr float StartSearchDistance = 3.0f;
constexpr float GoalSearchDistance = 10.0f;

} // namespace

std::unique_ptr<Grid> Grid::create(bool forLoading, PathGridSlot* gridData, GameObject* scene, const char* name)
{
    // Refused here because the constructor dereferences the slot at once for the base class name.
    if (!gridData || gridData->entry.has(ResourceEntryBase::unavailable))
        return nullptr;
    return std::unique_ptr<Grid>(new Grid(gridData, scene, forLoading ? "" : name));
}

Grid::Grid(PathGridSlot* gridData, GameObject* scene, const char* name)
    : GameObject(gridData->entry.name), gridData_(gridData), scene_(scene)
{
    // A longer name is cut to NameSize - 1 characters; strncpy then adds no terminator, so the
    // field's last byte must already be zero.
    if (name)
        std::strncpy(name_, name, NameSize - 1);
}

Grid::~Grid()
{
    // The slot holds a raw pointer to this object, so an entry left behind would dangle once the
    // destructor ends.
    if (flags & PushedBit) {
        engineLog().error("Grid Destructor: Object [%s] is registered: Unregister before release", name_);
        pop(0);
    }
    flags &= ~RouteBit;
}

ObjectHandle Grid::ownerHandle() const
{
    if (!scene_) {
        GameObject::error(this, "Memory broken in GameObject index access");
        return {};
    }
    return scene_->handle();
}

GridCellMap* Grid::map(bool report) const
{
    return findGridCellMap(*gridData_, report);
}

bool Grid::push()
{
    if (flags & PushedBit)
        return engineLog().error("Can't push object [%s] twice", name_);
    // Registration needs RouteBit, which release() clears, so a released grid cannot be pushed
    // until the bit is set again.
    if (!(flags & RouteBit))
        return engineLog().error("Can't push invisible grid: push only at visible phase");
    auto& entry = gridData_->entry;
    const char* kindText = entry.kindName();
    bool refused = false;
    if (entry.has(ResourceEntryBase::unavailable)) {
        engineLog().error("Can't push %s: resourse [%s] is invalid", kindText, entry.name);
        refused = true;
    } else {
        // The list itself is searched as well as the flag, since a second entry for the same
        // object would outlive a single pop.
        for (const GameObject* held : gridData_->referrers) {
            if (held == this) {
                engineLog().error("Can't push %s [%s] to %s [%s]: Already registered", kindText, name_,
                                  entry.referrerName(), entry.name);
                refused = true;
                break;
            }
        }
    }
    if (refused)
        return engineLog().error("Can't push %s instance to %s resource repository", kindText, entry.referrerName());
    gridData_->addReferrer(this);
    flags |= PushedBit;
    return true;
}

bool Grid::pop(int32_t reason)
{
    if (!(flags & PushedBit))
        return engineLog().error("Can't pop grid [%s]: push first", name_);
    // When removal fails PushedBit stays set, so the object still counts as registered.
    if (!gridData_->removeReferrer(this))
        return engineLog().error("Can't pop %s instance from %s resources repository", gridData_->entry.kindName(),
                                 gridData_->entry.referrerName());
    flags &= ~PushedBit;
    return true;
}

bool Grid::release()
{
    // PushedBit is left alone: releasing the route does not unregister the object, and pop() is
    // still needed.
    flags &= ~RouteBit;
    pointPath.items.clear();
    cells.items.clear();
    cells.items.shrink_to_fit();
    return true;
}

GridCellId Grid::findStartCell(const Vector& position)
{
    if (pathfindConfig().disabled)
        return 0;
    GridCellMap* grid = map();
    if (!grid)
        return 0;
    const GridCellId under = grid->findCell(position, true, 0.0f);
    // With the mover at height 5, a cell at 3.5 is accepted (1.5 below), while one at 3 is exactly
    // 2 below and leads to the nearby search. A cell above the mover gives a negative difference
    // and passes.
    if (under && position.y - grid->cellHeight(*grid->cell(under)) < StandingHeight)
        return under;
    return grid->findNearestCell(position, Vector{}, StartSearchDistance);
}

GridCellId Grid::findGoalCell(const Vector& target, const Vector& from)
{
    if (pathfindConfig().disabled)
        return 0;
    GridCellMap* grid = map();
    if (!grid)
        return 0;
    const GridCellId under = grid->findCell(target, true, 0.0f);
    Vector centre = target;
    if (under) {
        if (target.y - grid->cellHeight(*grid->cell(under)) < StandingHeight)
            return under;
        // The target hangs too far above its floor, so the search is centred at the walker's
        // height instead.
        centre.y = from.y;
    }
    if ((from - centre).length() == 0.0f)
        return under;
    // Horizontal direction from the target towards the walker. For a walker at (3, 1, 4) and a
    // centre at (0, 1, 0) the length is 5 and the direction becomes (0.6, 0, 0.8).
    Vector direction{from.x - centre.x, 0.0f, from.z - centre.z};
    const float horizontal = std::sqrt(direction.x * direction.x + direction.z * direction.z);
    // Straight above or below the target no side counts as behind it.
    if (horizontal > 0.0f)
        direction /= horizontal;
    return grid->findNearestCell(centre, direction, GoalSearchDistance);
}

bool Grid::findPath(GridCellId start, GridCellId goal, float maxDistance)
{
    if (pathfindConfig().disabled)
        return false;
    GridCellMap* grid = map();
    if (!grid)
        return false;
    pointPath.items.clear();
    Vector from;
    Vector to;
    // No route can be shorter than the straight line between its ends, so a pair too far apart is
    // rejected before the costly search.
    if (!grid->cellPosition(start, from) || !grid->cellPosition(goal, to) || (to - from).length() > maxDistance)
        return false;
    // The search's own result is not looked at; success is whatever buildPoints() makes of the
    // cells.
    grid->findPath(start, goal, cells, maxDistance);
    return buildPoints();
}

void Grid::cellPosition(GridCellId cell, Vector& out)
{
    // Without a map `out` keeps its old value, and the lookup is asked not to report it.
    if (GridCellMap* grid = map(false))
        grid->cellPosition(cell, out);
}

const VectorArray& Grid::points()
{
    // Points are rebuilt on demand, which covers a loaded record that stored cells but no points.
    if (pointPath.empty() && !cells.empty())
        buildPoints();
    return pointPath;
}

int Grid::write(DataStream& stream)
{
    int total = 0;
    if (!streamio::accumulate(total, streamio::writeString16(stream, name_)) ||
        !streamio::accumulate(total, streamio::writeAll(stream, flags, endFrame)) ||
        !streamio::accumulate(total, cells.write(stream)) ||
        !streamio::accumulate(total, streamio::writeAll(stream, cursor, moveDirection, headDirection)))
        return total;
    // Points are stored only when there are no cells to derive them from; read() tests the same
    // condition, so both must change together.
    if (cells.empty())
        streamio::accumulate(total, pointPath.write(stream));
    return total;
}

int Grid::read(DataStream& stream)
{
    if (flags & PushedBit)
        pop(0);
    std::memset(name_, 0, sizeof name_);
    cells.items.clear();
    pointPath.items.clear();
    std::string storedName;
    int total = 0;
    // A stored name longer than the field fails the record.
    if (!streamio::accumulate(total, streamio::readString16(stream, storedName, NameSize - 1)))
        return total;
    std::memcpy(name_, storedName.data(), storedName.size());
    // The saved registration is made again once the whole record is in; the bit
    // alone would claim a place in the resource's list the object does not hold.
    const bool headRead = streamio::accumulate(total, streamio::readAll(stream, flags, endFrame));
    // Taken and cleared even when the head failed to read, so that an early return never leaves
    // the bit set without a list entry.
    const bool registered = (flags & PushedBit) != 0;
    flags &= ~PushedBit;
    if (!headRead || !streamio::accumulate(total, cells.read(stream)) ||
        !streamio::accumulate(total, streamio::readAll(stream, cursor, moveDirection, headDirection)))
        return total;
    if (cells.empty() && !streamio::accumulate(total, pointPath.read(stream)))
        return total;
    if (registered)
        push();
    return total;
}
