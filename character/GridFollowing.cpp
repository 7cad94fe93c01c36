// Following a route: the point path built from the cells, the end of the route,
// the cursor, the cut at new obstacles and the per-frame steering.

#include <algorithm>
#include <cmath>

#include "character/Grid.h"
#include "character/PathfindConfig.h"
#include "character/TeleportPointList.h"
#include "core/GameCore.h"
#include "physics/PhysicsQueries.h"

namespace {

// Every point of a route lies this far above the cells it was built from.
constexpr float PointLift = 0.05f;
// The ground under the end of a route is looked for this far down.
constexpr float EndDropDistance = 2.0f;
// The look-ahead weights: the first, and the growth from one point to the next.
constexpr float FirstLookWeight = 0.1f;
constexpr float LookWeightGrowth = 1.5f;

float horizontalLengthSquared(const Vector& v)
{
    return v.x * v.x + v.z * v.z;
}

// The horizontal part of `v`, normalised; `keep` when it has no length.
Vector horizontalDirection(const Vector& v, const Vector& keep)
{
    const float length = std::sqrt(horizontalLengthSquared(v));
    return length > 0.0f ? horizontal(v) / length : keep;
}

} // namespace

void resampleAndSmoothPath(VectorArray& out, const VectorArray& positions, float spacing)
{
    const PathfindConfig& config = pathfindConfig();
    // With spacing 1 and a path detail of 4 the step is 0.25, so a segment of length 1 gives
    // points at t = 0, 0.25, 0.5 and 0.75.
    const float step = spacing / static_cast<float>(config.pathDetails);
    std::vector<Vector> resampled;
    const auto& p = positions.items;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        const float length = (p[i + 1] - p[i]).length();
        // A segment shorter than the step gives 0 and adds no point, not even its start.
        const auto count = static_cast<int>(std::trunc(length / step));
        for (int j = 0; j < count; ++j) {
            const float t = static_cast<float>(j) / static_cast<float>(count);
            resampled.push_back(Vector::lerp(p[i], p[i + 1], t));
        }
    }
    // t stays below 1, so each segment leaves its end to the next one and the last position has to
    // be added here.
    if (!p.empty())
        resampled.push_back(p.back());

    const auto& w = config.kernel;
    const auto n = static_cast<int>(resampled.size());
    // Smoothing reads from resampled and writes to out, so points already smoothed do not feed
    // into later ones.
    out.items.resize(resampled.size());
    for (int k = 0; k < n; ++k) {
        Vector sum = resampled[static_cast<std::size_t>(k)];
        // Without weights the points stay as resampled.
        if (!w.empty()) {
            // The first weight is for the point itself, the others for the neighbours at that
            // distance on both sides. Dividing by the weights really used keeps the scale near the
            // ends: with weights 2 and 1 an inner point divides by 4, the first point by 3.
            sum *= w[0];
            float weights = w[0];
            for (int o = 1; o < static_cast<int>(w.size()); ++o) {
                const float weight = w[static_cast<std::size_t>(o)];
                if (k - o >= 0) {
                    sum += resampled[static_cast<std::size_t>(k - o)] * weight;
                    weights += weight;
                }
                if (k + o < n) {
                    sum += resampled[static_cast<std::size_t>(k + o)] * weight;
                    weights += weight;
                }
            }
            sum /= weights;
        }
        sum.y += PointLift;
        out.items[static_cast<std::size_t>(k)] = sum;
    }
}

void Grid::smoothPoints(const VectorArray& positions, float spacing)
{
    // positions must not be this object's own pointPath, which is emptied before it is read.
    pointPath.items.clear();
    if (spacing < 0.0f) {
        GridCellMap* grid = map();
        spacing = grid ? grid->cellSize : 1.0f;
    }
    resampleAndSmoothPath(pointPath, positions, spacing);
    flags |= PointsBuiltBit;
    // The route bit follows the positions given, so an empty list also makes isHidden true.
    if (positions.empty())
        flags &= ~RouteBit;
    else
        flags |= RouteBit;
}

bool Grid::buildPoints()
{
    // An existing path is kept even if the cells have changed; whoever edits the cells must empty
    // pointPath first, as checkObstacles does.
    if (!pointPath.empty())
        return (flags & RouteBit) != 0;
    GridCellMap* grid = map();
    if (!grid)
        return false;
    VectorArray positions;
    positions.items.reserve(cells.items.size());
    for (int32_t cell : cells.items) {
        Vector at;
        if (grid->cellPosition(static_cast<GridCellId>(cell), at))
            positions.items.push_back(at);
    }
    smoothPoints(positions, grid->cellSize);
    return (flags & RouteBit) != 0;
}

void Grid::setEnd(const Matrix43& frame)
{
    if (pathfindConfig().disabled)
        return;
    cursor = 0;
    // The frame has to be set and the points built before placeEnd, which starts from endFrame's
    // position and leaves it alone while there are no points.
    endFrame = frame;
    buildPoints();
    placeEnd(frame.translation());
}

bool Grid::placeEnd(const Vector& target)
{
    if (pathfindConfig().disabled)
        return false;
    if (cells.empty() || pointPath.empty())
        return true;
    GridCellMap* grid = map();
    if (!grid)
        return false;
    // A reference, so the assignments below move endFrame itself. The target serves only for the
    // facing.
    Vector& end = endFrame.translation();
    const Vector last = pointPath.items.back();
    const GridCellId under = grid->findCell(end, true, 0.0f);
    Vector cellAt;
    // The end counts as reached when the free cell below it has its centre less than one cell
    // size, measured horizontally, from the last point.
    const bool reached = under && grid->cellPosition(under, cellAt) &&
                         std::sqrt(horizontalLengthSquared(cellAt - last)) < grid->cellSize;
    if (!reached) {
        // The route stops short: end on its last point, facing what it aimed at.
        end = last;
        const Vector toward = horizontal(target - last);
        // With the target straight above or below the last point there is no direction to face,
        // and the frame keeps its orientation.
        if (horizontalLengthSquared(toward) > 0.0f)
            makeFacingFrame(toward / std::sqrt(horizontalLengthSquared(toward)), endFrame);
    }
    Vector hit;
    const float drop = GameCore::instance().physicsQueries().traceRay(hit, end, Vector{0.0f, -1.0f, 0.0f}, EndDropDistance,
                                               physicsmask::PathEnd);
    // A result of the full 2 units or more counts as no ground found, and the end keeps its
    // height.
    if (drop < EndDropDistance)
        end.y -= drop;
    return true;
}

void Grid::advance(const Vector& position)
{
    if (pathfindConfig().disabled)
        return;
    if (pointPath.empty() && !cells.empty())
        buildPoints();
    const auto& p = pointPath.items;
    const auto n = static_cast<int32_t>(p.size());
    if (cursor < 0 || cursor >= n)
        return;
    // Follows the points while their horizontal distance does not grow and stops at the first
    // increase, so a later stretch passing close by is not jumped to. A distance of exactly 0 does
    // not stop the scan. Distances 9, 4, 1, 4 from cursor 0 reach point 2 and set the cursor to 1.
    int32_t reached = cursor;
    float previous = horizontalLengthSquared(p[static_cast<std::size_t>(cursor)] - position);
    for (int32_t i = cursor + 1; i < n; ++i) {
        const float distance = horizontalLengthSquared(p[static_cast<std::size_t>(i)] - position);
        if (distance > previous && previous > 0.0f)
            break;
        previous = distance;
        reached = i;
    }
    // The cursor only moves forward here, and stays put when the scan got just one point ahead.
    if (reached - 1 > cursor)
        cursor = reached - 1;
}

bool Grid::checkObstacles()
{
    const PathfindConfig& config = pathfindConfig();
    if (config.disabled)
        return false;
    if (config.obstaclesLookup == 0 || cells.empty())
        return true;
    // Estimates the cell from the point number, at about pathDetails points per cell: cursor 13
    // with a detail of 4 gives cell 3. pathDetails must not be 0.
    const int32_t k = cursor / config.pathDetails;
    if (k < 0 || k >= cells.count())
        return false;
    GridCellMap* grid = map();
    if (!grid)
        return false;
    for (int32_t i = 0; i < config.obstaclesLookup && k + i < cells.count(); ++i) {
        const GridCell* cell = grid->cell(static_cast<GridCellId>(cells.items[static_cast<std::size_t>(k + i)]));
        if (!cell || !cell->blocked())
            continue;
        // The cell before the blocked one goes too: the mover stops short of it.
        cells.items.resize(static_cast<std::size_t>(std::max(k + i - 1, 0)));
        // The old points still lead through the blocked cell, and buildPoints would keep them. If
        // cell 5 is blocked, cells 0 to 3 remain.
        pointPath.items.clear();
        buildPoints();
        if (!pointPath.empty()) {
            // With end and target both on the last point, placeEnd keeps the facing and only
            // settles the height.
            endFrame.translation() = pointPath.items.back();
            placeEnd(pointPath.items.back());
        }
        break;
    }
    return true;
}

float Grid::steer(const Vector& position)
{
    const PathfindConfig& config = pathfindConfig();
    if (config.disabled)
        return 0.0f;
    // The order matters: the obstacle check looks ahead from the updated cursor, and the points
    // are fetched only after a possible cut.
    advance(position);
    checkObstacles();
    buildPoints();
    const auto& p = pointPath.items;
    const auto n = static_cast<int32_t>(p.size());
    // A cursor off the points (only a damaged save holds one) heads for the end.
    const int64_t c = cursor;
    const bool onPath = c >= 0 && c < n;
    const int64_t d = config.pathDetails;
    // Limits the look-ahead to the last point, which the sum below leaves out. From cursor 10 with
    // a detail of 4, an eyeLookup of 3 and 100 points, e is 22 and points 11 to 21 count.
    const int64_t e = std::min<int64_t>(c + d * config.eyeLookup, n - 1);
    float remaining = 0.0f;
    if (onPath && c + 1 < e && c + d * config.lockLookup < n) {
        GridCellMap* grid = map();
        if (!grid)
            return 0.0f;
        Vector sum;
        float weight = FirstLookWeight;
        for (int64_t i = c + 1; i < e; ++i) {
            // Offsets are not normalised and weights grow as 0.1, 0.15, 0.225, so farther points
            // pull harder and corners are cut smoothly. Only the direction of the sum is used, so
            // it needs no division by the weights.
            sum += horizontal(p[static_cast<std::size_t>(i)] - position) * weight;
            weight *= LookWeightGrowth;
        }
        moveDirection = horizontalDirection(sum, moveDirection);
        // Counts the remaining points instead of measuring them: 20 points with cell size 0.5 and
        // a detail of 4 give 2.5.
        remaining = static_cast<float>(n - c) * grid->cellSize / static_cast<float>(d);
    } else {
        const Vector toEnd = horizontal(endFrame.translation() - position);
        remaining = std::sqrt(horizontalLengthSquared(toEnd));
        // Exactly at the end the direction becomes zero, whereas the branch above keeps the
        // previous one.
        moveDirection = horizontalDirection(toEnd, Vector{});
    }
    const int64_t head = c + d * config.headLookup;
    // Once the look-ahead passes the last point, the head turns to the end frame's first axis
    // instead.
    const Vector look = onPath && head < n ? p[static_cast<std::size_t>(head)] - position : endFrame.axis(0);
    headDirection = horizontalDirection(look, headDirection);
    return remaining;
}
