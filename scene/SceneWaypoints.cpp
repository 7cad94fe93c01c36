// The scene's waypoints: the searches over its dynamic waypoints and its
// waypoint data, the dynamic waypoints scripts make, and the aim point
// commands that place one under the pointer or between two places.

#include <algorithm>
#include <cmath>
#include <string>

#include "character/Grid.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "input/InputCore.h"
#include "physics/PhysicsQueries.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/WaypointData.h"
#include "scene/camera/CameraCore.h"

namespace {

// How far the pointer's ray looks, and what it hits.
constexpr float AimRayLength = 50.0f;
constexpr uint32_t AimRayMask = 129;
// A target nearer the vertical through the origin than this gives no facing.
constexpr float MinAimDistance = 0.0001f;
// Names the grid that updateAimPoint makes and deletes within one call.
constexpr const char* AimGridName = "aimPoint";

// The index of the first dynamic waypoint whose name is not below `name`
// (unsigned byte order); an empty name is never found, so it goes last, and
// the nameless waypoints there are below no name.
std::size_t dynamicWaypointIndex(const std::vector<std::unique_ptr<Q7Pose_Point>>& list, std::string_view name)
{
    if (name.empty())
        return list.size();
    // The binary search needs the list sorted, with the nameless waypoints last. With "A" and "b"
    // in the list, "a" gives index 1: 65 is below 97, and 98 is not.
    const auto at = std::lower_bound(list.begin(), list.end(), name, [](const auto& pose, std::string_view wanted) {
        const std::string_view own(pose->name, strnlen(pose->name, Q7Pose::NameSize));
        return !own.empty() &&
               std::lexicographical_compare(own.begin(), own.end(), wanted.begin(), wanted.end(), [](char a, char b) {
                   // Where char is signed, a byte such as 0xE9 would count as -23 and sort before
                   // the letters. The cast keeps the order the same on every platform.
                   return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
               });
    });
    return static_cast<std::size_t>(at - list.begin());
}

// The index is only the place where the name would stand, so the name there is compared as well:
// looking for "a" may land on "b", which gives null.
Q7Pose_Point* findDynamicWaypoint(const std::vector<std::unique_ptr<Q7Pose_Point>>& list, std::string_view name)
{
    const std::size_t at = dynamicWaypointIndex(list, name);
    return at < list.size() && list[at]->name == name ? list[at].get() : nullptr;
}

// A vector with no horizontal part comes back as zero instead of being divided by zero; callers
// can test its length for that.
Vector flatUnit(Vector v)
{
    v.y = 0.0f;
    const float length = v.length();
    return length != 0.0f ? v / length : v;
}

// The world matrix of a model of the current scene, else of its waypoint.
bool aimPlace(const char* name, Matrix43& out)
{
    Scene* scene = GameCore::instance().currentScene();
    if (!scene)
        return false;
    // A model hides a waypoint of the same name. If its matrix can't be had the result is false,
    // and the waypoint is not tried.
    if (GameObject* model = scene->findModel(name).get())
        return model->worldMatrix(out);
    const Q7Pose* pose = scene->findWaypoint(name, false);
    if (pose)
        out = pose->matrix;
    return pose != nullptr;
}

} // namespace

// When waypointData is set it replaces the data of waypoints altogether; a search that misses in
// the first does not go on to the second. Null when there is neither, which callers check.
WaypointDataInstance* Scene::staticWaypoints() const
{
    if (waypointData)
        return waypointData.get();
    return waypoints ? waypoints->data() : nullptr;
}

Q7Pose* Scene::findWaypointOfType(std::string_view poseName, uint32_t type, bool report) const
{
    // Dynamic waypoints are all points, so they are searched only when a point or any type is
    // wanted. They come first and hide a static pose of the same name.
    if (type == static_cast<uint32_t>(Q7PoseType::Point) || type == static_cast<uint32_t>(Q7PoseType::Any)) {
        if (Q7Pose* found = findDynamicWaypoint(dynamicWaypoints, poseName))
            return found;
    }
    // The report flag reaches only the static search: with no waypoint data a miss goes
    // unreported.
    WaypointDataInstance* list = staticWaypoints();
    return list ? list->findPose(type, poseName, report) : nullptr;
}

Q7Pose* Scene::findWaypoint(std::string_view waypointName, bool report) const
{
    if (Q7Pose* found = findDynamicWaypoint(dynamicWaypoints, waypointName))
        return found;
    WaypointDataInstance* list = staticWaypoints();
    if (!list)
        return nullptr;
    const auto model = static_cast<uint32_t>(Q7PoseType::Model);
    if (Q7Pose* found = list->findPose(model, waypointName, false))
        return found;
    return list->findPose(model, waypointName, report);
}

Q7Pose* Scene::findNearestWaypoint(std::string_view waypointName, const Vector& position) const
{
    // A dynamic waypoint with exactly this name wins whatever its distance; the position matters
    // only among the static poses.
    if (Q7Pose* found = findDynamicWaypoint(dynamicWaypoints, waypointName))
        return found;
    WaypointDataInstance* list = staticWaypoints();
    // A string_view need not end in a zero byte, so the name is copied for the call that takes a C
    // string.
    return list ? list->findNearestPose(std::string(waypointName).c_str(), position) : nullptr;
}

// The pointer stays valid when later insertions shift the list, as the list holds owning pointers
// and not the waypoints themselves.
Q7Pose_Point* Scene::getOrCreateDynamicWaypoint(std::string_view waypointName)
{
    if (Q7Pose_Point* found = findDynamicWaypoint(dynamicWaypoints, waypointName))
        return found;
    auto made = std::make_unique<Q7Pose_Point>();
    made->setName(waypointName);
    made->matrix = Matrix43::identity();
    // The place is worked out from the name as stored, not as asked for, since the stored names
    // are what the searches compare.
    const std::size_t at = dynamicWaypointIndex(dynamicWaypoints, made->name);
    return dynamicWaypoints.insert(dynamicWaypoints.begin() + static_cast<std::ptrdiff_t>(at), std::move(made))->get();
}

namespace {

// Refuses a dynamic waypoint name a static pose of the scene has.
bool staticNameUsed(const Scene& scene, const char* name)
{
    // Dynamic waypoints are searched before the static ones, so one with a static pose's name
    // would hide that pose.
    const WaypointDataInstance* list = scene.staticWaypoints();
    if (!list || !list->findPose(static_cast<uint32_t>(Q7PoseType::Any), name, false))
        return false;
    engineLog().error("Can't create dynamic waypoint [%s]: Already used in static waypoints", name);
    return true;
}

} // namespace

// Places the waypoint at the start position, facing the target. The target text is read as any
// number of + and - signs, then at most one ~, then the name: "++~door" means an offset of 1.0,
// reversed facing and the place "door".
bool Scene::moveAimPoint(const char* waypointName, const char* target, const char* from)
{
    const char* name = waypointName ? waypointName : "";
    if (staticNameUsed(*this, name))
        return false;
    // Found or made before the places are looked up. If a lookup below fails, an existing waypoint
    // keeps its matrix and a new one stays at identity.
    Q7Pose_Point* waypoint = getOrCreateDynamicWaypoint(name);
    const char* text = target ? target : "";
    float offset = 0.0f;
    for (; *text == '+' || *text == '-'; ++text)
        offset += *text == '+' ? 0.5f : -0.5f;
    const bool reverse = *text == '~';
    if (reverse)
        ++text;
    Matrix43 targetMatrix, fromMatrix = Matrix43::identity();
    if (!aimPlace(text, targetMatrix))
        return false;
    // A given start that isn't found is a failure. With none given the main character is the
    // start, and without one the identity matrix, so the world origin.
    if (from) {
        if (!aimPlace(from, fromMatrix))
            return false;
    } else if (GameObject* hero = mainCharacterHandle.empty() ? nullptr : mainCharacterHandle.get()) {
        hero->worldMatrix(fromMatrix);
    }
    const Vector toward = targetMatrix.translation() - fromMatrix.translation();
    const Vector v = reverse ? -toward : toward;
    // Height is left out. From the origin to (3, 5, 4) this is 5, so axis 0 becomes (0.6, 0, 0.8)
    // and axis 2 (-0.8, 0, 0.6). A target straight above the start gives 0 and is refused before
    // the division.
    const float t = std::sqrt(v.x * v.x + v.z * v.z);
    if (t < MinAimDistance)
        return false;
    Matrix43 placed = Matrix43::identity();
    placed.axis(0) = {v.x / t, 0.0f, v.z / t};
    placed.axis(1) = {0.0f, 1.0f, 0.0f};
    placed.axis(2) = flatUnit({-placed.axis(0).z, 0.0f, placed.axis(0).x});
    placed.translation() = fromMatrix.translation();
    // The shift follows the unreversed direction: in the example above "+" moves the waypoint by
    // (0.3, 0, 0.4), and "+~" moves it the same way while it faces backwards.
    if (offset != 0.0f)
        placed.translation() += flatUnit(toward) * offset;
    waypoint->matrix = placed;
    return true;
}

bool Scene::updateAimPoint(const char* waypointName)
{
    const char* name = waypointName ? waypointName : "";
    if (staticNameUsed(*this, name))
        return false;
    Q7Pose_Point* waypoint = getOrCreateDynamicWaypoint(name);
    Vector hit, normal;
    if (!pickPointUnderCursor(hit, normal))
        return false;
    // The old axis 0 is the fallback for the facing, so a NaN left there would pass into the new
    // matrix.
    if (matrixHasNan(waypoint->matrix))
        waypoint->matrix = Matrix43::identity();
    // The facing is settled in steps, each replacing the one before: the waypoint's old one, then
    // the main character's direction to the hit, then the direction from the chosen cell's centre
    // to the hit.
    Vector facing = flatUnit(waypoint->matrix.axis(0));
    Vector origin = hit;
    if (GameObject* hero = mainCharacterHandle.empty() ? nullptr : mainCharacterHandle.get()) {
        Matrix43 world = Matrix43::identity();
        hero->worldMatrix(world);
        origin = world.translation();
        if (!matrixHasNan(world)) {
            const Vector toward = flatUnit(hit - origin);
            // With the hit straight above or below the character there is no direction to it, so
            // the character's own axis 0 is used.
            facing = toward.length() != 0.0f ? toward : world.axis(0);
        }
    }
    Vector position = hit;
    // The grid lives only for this block, so a return added inside it would have to delete the
    // grid first. Without a grid or a cell the waypoint stands at the hit itself.
    if (Grid* grid = createGrid(AimGridName)) {
        const GridCellId cell = grid->findGoalCell(hit, origin);
        // NaN marks the centre as not set: it stays so when no cell is found, and the finite test
        // below then keeps the hit position.
        Vector centre{NAN, NAN, NAN};
        if (cell != 0)
            grid->cellPosition(cell, centre);
        if (std::isfinite(centre.x)) {
            position = centre;
            facing = flatUnit(hit - centre);
        }
        deleteGrid(grid);
    }
    Matrix43 placed = Matrix43::identity();
    placed.axis(1) = {0.0f, 1.0f, 0.0f};
    placed.axis(2) = flatUnit({-facing.z, 0.0f, facing.x});
    // Only the facing's x and z went into axis 2, so this cross product gives the facing back
    // without its height. For (0.6, 0, 0.8) axis 2 is (-0.8, 0, 0.6) and the result is (0.6, 0,
    // 0.8) again.
    const Vector x = cross(placed.axis(1), placed.axis(2));
    const float length = x.length();
    placed.axis(0) = length != 0.0f ? x / length : x;
    placed.translation() = position;
    waypoint->matrix = placed;
    return true;
}

// Both outputs are written only on success; on false they keep what the caller had in them.
bool Scene::pickPointUnderCursor(Vector& hit, Vector& normal) const
{
    const CameraCore* current = camera();
    if (!current)
        return false;
    GameCore& core = GameCore::instance();
    const InputVirtualPointer& pointer = core.input().virtualDevices.cursor;
    Vector origin, direction;
    current->screenRay(pointer.x, pointer.y, origin, direction);
    Vector surface;
    const float distance = core.physicsQueries().traceRay(surface, origin, direction, AimRayLength, AimRayMask);
    // A distance of the full ray length or more counts as no hit.
    if (distance >= AimRayLength)
        return false;
    hit = origin + direction * distance;
    normal = surface;
    return true;
}
