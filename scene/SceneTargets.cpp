// The scene's side of the walkers' move commands: its waypoints as the targets
// ask for them, the walkers' path objects and teleport spots, and the model
// linked to another.

#include "character/Grid.h"
#include "model/Model.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/WaypointData.h"

bool Scene::findTargetWaypoint(std::string_view waypointName, bool report, TargetWaypoint& out) const
{
    const Q7Pose* pose = findWaypointOfType(waypointName, static_cast<uint32_t>(Q7PoseType::Any), report);
    if (!pose)
        return false;
    out.matrix = pose->matrix;
    out.type = static_cast<uint32_t>(pose->getType());
    out.trajectory.clear();
    if (pose->getType() == Q7PoseType::Model)
        out.trajectory = static_cast<const Q7Pose_Model*>(pose)->trajectory.items;
    return true;
}

bool Scene::findNearestTargetWaypoint(std::string_view prefix, const Vector& position, Matrix43& out) const
{
    const Q7Pose* pose = findNearestWaypoint(prefix, position);
    if (!pose)
        return false;
    out = pose->matrix;
    return true;
}

GameObject* Scene::createPathObject(const char* objectName, bool report)
{
    // Quietly nothing without a usable grid: a walker asks again every frame.
    if (!report && !findGridCellMap(getGridData(), false))
        return nullptr;
    return createGrid(objectName);
}

void Scene::deletePathObject(GameObject& pathObject)
{
    if (pathObject.kind() == GameObjectKind::Grid)
        deleteGrid(static_cast<Grid*>(&pathObject));
}

void Scene::addTeleportPoint(const Vector& position, double time)
{
    teleports.add(position, &getGridData(), time);
}

Model* Scene::findModelLinkedTo(const Model& model) const
{
    const ObjectHandle wanted = model.handle();
    for (int32_t value : list(List::Models).items) {
        auto* candidate = dynamic_cast<Model*>(ObjectHandle(static_cast<uint32_t>(value)).get());
        if (candidate && candidate != &model && candidate->link.target == wanted)
            return candidate;
    }
    return nullptr;
}
