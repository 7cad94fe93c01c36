#pragma once
// A scene's authored poses, sorted by name, and the lookups by name. So far the
// list is filled by its owner (no waypoint file loads yet); names are unique and
// poses with an empty name come last.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "scene/Q7Pose.h"

class WaypointDataInstance {
public:
    // Inserts the pose at its sorted place; a name already present is refused
    // ("Ignore waypoint name duplicate [%s]") and the pose deleted.
    bool add(std::unique_ptr<Q7Pose> pose);
    // The pose of exactly that name, of any kind; `type` only words the report
    // "Can't find [%s] with name [%s]" given when `report` is set. An empty name
    // never matches.
    Q7Pose* findPose(uint32_t type, std::string_view name, bool report) const;

    std::vector<std::unique_ptr<Q7Pose>> poses;
};
