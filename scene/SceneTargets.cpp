// The scene's waypoints as the walkers' move targets ask for them.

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
    const std::string text(prefix);
    const Q7Pose* pose = nullptr;
    if (waypointData)
        pose = waypointData->findNearestPose(text.c_str(), position);
    else if (waypoints)
        pose = findNearestPose(*waypoints, text.c_str(), position);
    if (!pose)
        return false;
    out = pose->matrix;
    return true;
}
