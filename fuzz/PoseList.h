#pragma once
// Poses that were read, put into one waypoint list as a scene's waypoint data
// holds its poses: each found by its name and as the nearest of its first
// letter, then all pushed and popped with the list.

#include <memory>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "scene/Q7Pose.h"
#include "scene/WaypointData.h"

namespace fuzzsupport {

inline void usePosesInList(std::vector<std::unique_ptr<Q7Pose>> poses)
{
    WaypointDataInstance list;
    for (auto& pose : poses) {
        if (!pose)
            continue;
        // A saved handle names no object of this run: the list must not release it.
        pose->forgetObject();
        list.add(std::move(pose));
    }
    for (const auto& pose : list.poses) {
        if (!pose->name[0])
            continue;
        require(list.findPose(static_cast<uint32_t>(Q7PoseType::Any), pose->name, false) == pose.get(),
                "pose found by name");
        const char prefix[2] = {pose->name[0], '\0'};
        require(list.findNearestPose(prefix, pose->matrix.translation()) != nullptr ||
                    (pose->getType() != Q7PoseType::Point && pose->getType() != Q7PoseType::Model),
                "nearest pose of a prefix");
    }
    list.pushAll();
    list.popAll();
}

inline void usePoseInList(std::unique_ptr<Q7Pose> pose)
{
    std::vector<std::unique_ptr<Q7Pose>> poses;
    poses.push_back(std::move(pose));
    usePosesInList(std::move(poses));
}

} // namespace fuzzsupport
