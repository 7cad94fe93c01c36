// The sorted pose list of a scene and its search by name.

#include "scene/WaypointData.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/CoreServices.h"
#include "core/Logger.h"

namespace {

// Unsigned byte order, the empty name after every other.
bool before(const char* a, const char* b)
{
    if (!a[0] || !b[0])
        return a[0] && !b[0];
    return std::strcmp(a, b) < 0;
}

} // namespace

bool WaypointDataInstance::add(std::unique_ptr<Q7Pose> pose)
{
    if (!pose)
        return false;
    if (pose->name[0] && findPose(static_cast<uint32_t>(Q7PoseType::Any), pose->name, false))
        return engineLog().error("Ignore waypoint name duplicate [%s]", pose->name);
    const auto at = std::upper_bound(poses.begin(), poses.end(), pose,
                                     [](const auto& a, const auto& b) { return before(a->name, b->name); });
    poses.insert(at, std::move(pose));
    return true;
}

Q7Pose* WaypointDataInstance::findPose(uint32_t type, std::string_view name, bool report) const
{
    if (!name.empty()) {
        std::size_t low = 0;
        std::size_t high = poses.size();
        while (low < high) {
            const std::size_t middle = (low + high) / 2;
            const std::string_view candidate = poses[middle]->name;
            const int order = candidate.empty() ? 1 : candidate.compare(name);
            if (order == 0)
                return poses[middle].get();
            if (order > 0)
                high = middle;
            else
                low = middle + 1;
        }
    }
    if (report) {
        const char* kind = poseTypeName(type);
        engineLog().error("Can't find [%s] with name [%s]", kind ? kind : "", std::string(name).c_str());
    }
    return nullptr;
}
