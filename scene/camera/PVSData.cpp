// The camera's portal walk through the scene's visibility areas, and its stored form.

#include "scene/camera/PVSData.h"

#include <algorithm>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "scene/PVSSystem.h"
#include "scene/camera/CameraCore.h"

namespace {

// The smallest stored state: its visible byte and an empty list.
constexpr int64_t MinimumStateSize = 1 + 4;

// A negative result means no area lies beyond, and callers skip it. An area found on neither side
// yields side 0.
int32_t otherSide(const PVSPortal& portal, int32_t area)
{
    return portal.sides[0].area == area ? portal.sides[1].area : portal.sides[0].area;
}

void resetStates(std::vector<PVSState>& states, uint8_t visible)
{
    // Clears the lists instead of replacing them, so the walk can refill them without allocating;
    // clearLists is the one that gives the storage back.
    for (PVSState& state : states) {
        state.visible = visible;
        state.list.items.clear();
    }
}

int writeStates(DataStream& stream, const std::vector<PVSState>& states)
{
    int total = 0;
    if (!streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(states.size()))))
        return total;
    for (const PVSState& state : states) {
        if (!streamio::accumulate(total, streamio::write(stream, state.visible)) ||
            !streamio::accumulate(total, state.list.write(stream)))
            return total;
    }
    return total;
}

int readStates(DataStream& stream, std::vector<PVSState>& states)
{
    uint32_t count = 0;
    int total = 0;
    if (!streamio::accumulate(total, streamio::read(stream, count)))
        return total;
    const int64_t left = static_cast<int64_t>(stream.size()) - stream.tell();
    // Five bytes is the least a state can take, so a count of 100 needs 500 bytes left. The check
    // must come before the assign, which allocates for the whole count.
    if (static_cast<int64_t>(count) * MinimumStateSize > left)
        return -1;
    states.assign(count, PVSState{});
    for (PVSState& state : states) {
        if (!streamio::accumulate(total, streamio::read(stream, state.visible)) ||
            !streamio::accumulate(total, state.list.read(stream)))
            return total;
    }
    return total;
}

} // namespace

void appendPortalPlanes(const IntersectionOBBox& box, const Vector& eye, std::vector<PVSPlane>& planes)
{
    const Matrix43& frame = box.box.frame;
    const Vector& e = box.box.extents;
    const Vector centre = frame.translation();
    // The face of the largest area: the two larger half extents span it, the
    // remaining axis is its normal.
    const float areas[3] = {e.y * e.z, e.x * e.z, e.x * e.y};
    // Picks the axis whose face is largest, ties going to the lower index. Half extents (2, 3,
    // 0.1) give areas 0.3, 0.2 and 6, so the normal is axis 2 and axes 0 and 1 span the face.
    const int normalAxis = areas[0] >= areas[1] ? (areas[0] >= areas[2] ? 0 : 2) : (areas[1] >= areas[2] ? 1 : 2);
    const int first = normalAxis == 0 ? 1 : 0;
    const int second = normalAxis == 2 ? 1 : 2;
    Vector normal = frame.axis(normalAxis);
    // Turned away from the eye, so boxes between the eye and the portal count as outside.
    if (dot(normal, centre - eye) < 0.0f)
        normal = -normal;
    planes.push_back({normal, centre});
    const Vector u = frame.axis(first) * e[first];
    const Vector v = frame.axis(second) * e[second];
    const Vector edges[4][2] = {
        {centre + u - v, centre + u + v},
        {centre - u - v, centre - u + v},
        {centre + v - u, centre + v + u},
        {centre - v - u, centre - v + u},
    };
    for (const auto& edge : edges) {
        // The cross product of the two sight lines to an edge's ends is normal to the plane
        // holding the eye and that edge.
        Vector side = cross(edge[0] - eye, edge[1] - eye);
        // An edge seen end on gives no plane.
        if (side.lengthSquared() == 0.0f)
            continue;
        side.normalize();
        const Vector middle = (edge[0] + edge[1]) * 0.5f;
        // The cross product's sign depends on the order of the ends, so it is flipped to make the
        // portal's side the inside.
        if (dot(side, centre - middle) < 0.0f)
            side = -side;
        planes.push_back({side, middle});
    }
}

bool outsideAnyPlane(const IntersectionOBBox& box, const std::vector<PVSPlane>& planes)
{
    for (const PVSPlane& plane : planes) {
        // A zero-length normal cuts nothing away.
        if (plane.normal.lengthSquared() == 0.0f)
            continue;
        // All eight corners must be behind the same plane. A box whose corners fail different
        // planes is kept, so the test may let too much through but does not drop a box that
        // reaches into the view. Touching the plane counts as outside.
        const bool outside = std::all_of(box.box.corners.begin(), box.box.corners.end(), [&](const Vector& corner) {
            return dot(corner - plane.point, plane.normal) <= 0.0f;
        });
        if (outside)
            return true;
    }
    return false;
}

void PVSData::resize(const PVSSystem& system)
{
    areaStates.resize(system.areas.size());
    portalStates.resize(system.portals.size());
    // The counters restart at zero with the new sizes, while the states above keep their old
    // entries up to the new length.
    areaExcluded_.assign(system.areas.size(), 0);
    portalExcluded_.assign(system.portals.size(), 0);
    onPath_.assign(system.portals.size(), 0);
    // One plane to start, five for every portal of the longest possible path.
    planes_.reserve(1 + 5 * system.portals.size());
    previousAreas_.reserve(system.areas.size());
    cameraAreas.items.reserve(system.areas.size());
    valid = 1;
}

void PVSData::clearLists()
{
    for (PVSState& state : areaStates)
        state.list.items = {};
    for (PVSState& state : portalStates)
        state.list.items = {};
}

void PVSData::release()
{
    // With valid at 0, the next update can size the data again without logging a mismatch.
    valid = 0;
    areaStates = {};
    portalStates = {};
    cameraAreas.items = {};
}

void PVSData::update(PVSSystem& system)
{
    // The size of onPath_ is checked too, because read restores the states but not the walk's
    // working storage; matching states alone would not show that the counters are ready to index.
    if (areaStates.size() != system.areas.size() || portalStates.size() != system.portals.size() ||
        onPath_.size() != system.portals.size()) {
        if (valid)
            engineLog().error("Camera [%s] visibility data of %zu areas and %zu portals resized to %zu and %zu",
                              camera ? camera->name() : "", areaStates.size(), portalStates.size(),
                              system.areas.size(), system.portals.size());
        resize(system);
    }
    // Done before findCameraAreas, which may carry these indices over as the areas to keep; they
    // are later used to index areaStates.
    std::erase_if(cameraAreas.items, [&](int32_t area) {
        return area < 0 || static_cast<std::size_t>(area) >= areaStates.size();
    });
    resetStates(portalStates, 0);
    // Must run before the test below, since it sets allVisible.
    findCameraAreas(system);
    if (allVisible) {
        resetStates(areaStates, 1);
    } else {
        resetStates(areaStates, 0);
        // An area holding the camera is visible even if no portal leads into it.
        for (int32_t area : cameraAreas.items)
            areaStates[static_cast<std::size_t>(area)].visible = 1;
        for (int32_t area : cameraAreas.items)
            walkFrom(system, area);
    }
    // Comes last so that objects are judged by this update's flags.
    for (const auto& entry : system.objects) {
        if (entry)
            system.computeVisibility(*entry, *this);
    }
}

void PVSData::findCameraAreas(const PVSSystem& system)
{
    // Saved before the clear, as the old list is the fallback when no box touches the near sphere.
    previousAreas_.assign(cameraAreas.items.begin(), cameraAreas.items.end());
    cameraAreas.items.clear();
    for (std::size_t i = 0; i < areaStates.size(); ++i) {
        for (const auto& box : system.areas[i]->boxes) {
            if (box && box->test(camera->nearSphere)) {
                cameraAreas.items.push_back(static_cast<int32_t>(i));
                // One touching box is enough, and stopping here keeps the area from being listed
                // twice.
                break;
            }
        }
    }
    allVisible = areaStates.empty() ? 1 : 0;
    // Outside every area the camera keeps the areas it was in.
    if (cameraAreas.items.empty())
        cameraAreas.items.assign(previousAreas_.begin(), previousAreas_.end());
    if (cameraAreas.items.empty())
        allVisible = 1;
}

void PVSData::walkFrom(const PVSSystem& system, int32_t area)
{
    eye_ = camera->matrix.translation();
    forward_ = -camera->matrix.axis(2);
    planes_.clear();
    // A zero direction cannot be normalised; it is left zero, and outsideAnyPlane then ignores the
    // plane.
    const Vector view = forward_.lengthSquared() > 0.0f ? forward_.normalized() : forward_;
    planes_.push_back({view, eye_});
    for (int32_t portal : system.areas[static_cast<std::size_t>(area)]->portals.items) {
        if (portal < 0 || static_cast<std::size_t>(portal) >= system.portals.size())
            continue;
        const int32_t next = otherSide(*system.portals[static_cast<std::size_t>(portal)], area);
        if (next < 0)
            continue;
        // Raised before entering and taken back after, so the counts are balanced again for the
        // next portal.
        exclude(system, portal, 1);
        enter(system, portal, next);
        exclude(system, portal, -1);
    }
}

// Counts are used because several portals on the path may exclude the same area. With two of them
// the count is 2; taking back the inner one leaves 1, and the area stays closed until the outer
// one is left.
void PVSData::exclude(const PVSSystem& system, int32_t portal, int step)
{
    const PVSPortal& p = *system.portals[static_cast<std::size_t>(portal)];
    for (int32_t area : p.excludedAreas.items) {
        if (area >= 0 && static_cast<std::size_t>(area) < areaExcluded_.size())
            areaExcluded_[static_cast<std::size_t>(area)] += step;
    }
    for (int32_t other : p.excludedPortals.items) {
        if (other >= 0 && static_cast<std::size_t>(other) < portalExcluded_.size())
            portalExcluded_[static_cast<std::size_t>(other)] += step;
    }
}

void PVSData::enter(const PVSSystem& system, int32_t portal, int32_t area)
{
    // The flag stops the walk from circling and bounds the recursion by the number of portals. It
    // is lifted on the way out, so another path may pass through the same portal again.
    const auto p = static_cast<std::size_t>(portal);
    if (area < 0 || onPath_[p])
        return;
    const PVSPortal& through = *system.portals[p];
    if (!camera->frustum.test(through.box) || !system.portalOpen(portal) ||
        areaExcluded_[static_cast<std::size_t>(area)] > 0)
        return;
    onPath_[p] = 1;
    portalStates[p].visible = 1;
    areaStates[static_cast<std::size_t>(area)].visible = 1;
    // Remembers where this portal's planes begin. With no edge seen end on, the count goes from 1
    // to 6 in the first portal and 11 in the second, then back to 6 and 1 as the calls return.
    const std::size_t planeCount = planes_.size();
    appendPortalPlanes(through.box, eye_, planes_);
    for (int32_t next : system.areas[static_cast<std::size_t>(area)]->portals.items) {
        if (next == portal || next < 0 || static_cast<std::size_t>(next) >= system.portals.size())
            continue;
        const PVSPortal& beyond = *system.portals[static_cast<std::size_t>(next)];
        const int32_t nextArea = otherSide(beyond, area);
        if (nextArea < 0)
            continue;
        // Applied before the tests below, so a portal's own exclusions count against itself and
        // the area beyond it.
        exclude(system, next, 1);
        if (portalExcluded_[static_cast<std::size_t>(next)] == 0 &&
            areaExcluded_[static_cast<std::size_t>(nextArea)] == 0 && !outsideAnyPlane(beyond.box, planes_)) {
            // Records which portals led to this one. The entry is made before enter applies the
            // frustum and open tests, so a portal refused there is still listed; the search avoids
            // duplicates when several paths arrive the same way.
            IntArray& reachedBy = portalStates[static_cast<std::size_t>(next)].list;
            if (reachedBy.indexOf(portal) < 0)
                reachedBy.append(portal);
            enter(system, next, nextArea);
        }
        exclude(system, next, -1);
    }
    planes_.resize(planeCount);
    onPath_[p] = 0;
}

int PVSData::write(DataStream& stream) const
{
    int total = 0;
    (void)(streamio::accumulate(total, streamio::writeAll(stream, allVisible, valid)) &&
           streamio::accumulate(total, writeStates(stream, areaStates)) &&
           streamio::accumulate(total, writeStates(stream, portalStates)) &&
           streamio::accumulate(total, cameraAreas.write(stream)));
    return total;
}

int PVSData::read(DataStream& stream)
{
    // The camera pointer and the walk's working storage are not part of the stored form; the next
    // update sizes the latter if needed.
    clearLists();
    int total = 0;
    (void)(streamio::accumulate(total, streamio::readAll(stream, allVisible, valid)) &&
           streamio::accumulate(total, readStates(stream, areaStates)) &&
           streamio::accumulate(total, readStates(stream, portalStates)) &&
           streamio::accumulate(total, cameraAreas.read(stream)));
    return total;
}
