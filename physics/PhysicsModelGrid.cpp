// A physics model's obstacles in the navigation grid: the cells around each
// obstacle actor's bounds, and those it blocks.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "physics/PhysicsCore.h"
#include "physics/PhysicsModel.h"
#include "physics/PhysicsOwners.h"
#include "physics/PhysicsScene.h"
#include "platform/physics/Actor.h"

namespace physics = platform::physics;

namespace {

// The grid's cell number of a coordinate over the cell size: truncated, and
// one less for every negative value (integers too).
double cellOf(double v)
{
    return std::trunc(v) - (v < 0.0 ? 1.0 : 0.0);
}

// Cell numbers are 16-bit: a range is clamped to the grid, and the grid to
// 16 bits, before the conversion, so no range wraps onto far cells.
int16_t toCell(double v, int32_t low, int32_t high)
{
    constexpr int32_t min16 = std::numeric_limits<int16_t>::min();
    constexpr int32_t max16 = std::numeric_limits<int16_t>::max();
    const double clamped = std::clamp(v, static_cast<double>(std::max(low, min16)),
                                      static_cast<double>(std::min(high, max16)));
    return static_cast<int16_t>(clamped);
}

bool finite(const physics::Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void addOnce(std::vector<uint32_t>& list, uint32_t id)
{
    if (std::find(list.begin(), list.end(), id) == list.end())
        list.push_back(id);
}

} // namespace

bool PhysicsModel::addPathGridObstacles(const PhysicsPathGrid& grid, std::vector<uint32_t>& blocked,
                                        std::vector<uint32_t>& touched, float heightLimit) const
{
    const float cell = grid.cellSize();
    const PhysicsScene* scene = physicsScene();
    if (!(cell > 0.0f) || !std::isfinite(cell) || !scene)
        return true;
    const float reach = scene->core().settings.gridCollisionMultOffset * cell * 0.5f;
    int32_t gridMinX = 0;
    int32_t gridMinZ = 0;
    int32_t gridMaxX = -1;
    int32_t gridMaxZ = -1;
    grid.cellRange(gridMinX, gridMinZ, gridMaxX, gridMaxZ);
    // A grid without cells has nothing to block.
    if (gridMinX > gridMaxX || gridMinZ > gridMaxZ)
        return true;
    for (const PhysicsModelRecord& record : records_) {
        if (!record.created() || !record.actor || !(record.flags & PhysicsModelRecord::ObstacleBit))
            continue;
        const physics::Bounds3 bounds = record.actor->getShape().getWorldBounds();
        if (!finite(bounds.min) || !finite(bounds.max))
            continue;
        const int16_t x0 = toCell(cellOf(bounds.min.x / double{cell}) - 1, gridMinX, gridMaxX);
        const int16_t x1 = toCell(cellOf(bounds.max.x / double{cell}) + 1, gridMinX, gridMaxX);
        const int16_t z0 = toCell(cellOf(bounds.min.z / double{cell}) - 1, gridMinZ, gridMaxZ);
        const int16_t z1 = toCell(cellOf(bounds.max.z / double{cell}) + 1, gridMinZ, gridMaxZ);
        for (int32_t x = x0; x <= x1; ++x) {
            for (int32_t z = z0; z <= z1; ++z) {
                const Vector point{(static_cast<float>(x) + 0.5f) * cell, bounds.max.y,
                                   (static_cast<float>(z) + 0.5f) * cell};
                Vector at;
                const uint32_t id = grid.findCell(point, at);
                if (id == 0)
                    continue;
                addOnce(touched, id);
                // Within the box over the cell: its reach around, the height limit up.
                const bool overlaps = bounds.max.x >= at.x - reach && bounds.min.x <= at.x + reach &&
                                      bounds.max.z >= at.z - reach && bounds.min.z <= at.z + reach &&
                                      bounds.max.y >= at.y && bounds.min.y <= at.y + heightLimit;
                if (overlaps)
                    addOnce(blocked, id);
            }
        }
    }
    return true;
}
