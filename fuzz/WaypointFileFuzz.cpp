// Waypoint files (".wp"): a list that reads writes back and reads again the same,
// and then answers the scene's searches: every named pose is found by its name,
// and the nearest pose of its name's first letter is one of the list.

#include <memory>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "scene/WaypointData.h"

namespace {

void searchWaypoints(const WaypointDataInstance& list)
{
    for (const auto& pose : list.poses) {
        if (!pose->name[0])
            continue;
        fuzzsupport::require(list.findPose(7, pose->name, false) == pose.get(), "waypoint found by name");
        const char prefix[2] = {pose->name[0], '\0'};
        fuzzsupport::require(list.findNearestPose(prefix, pose->matrix.translation()) != nullptr ||
                                 (pose->getType() != Q7PoseType::Point && pose->getType() != Q7PoseType::Model),
                             "nearest waypoint of a prefix");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::unique_ptr<WaypointDataInstance> list;
    fuzzsupport::checkRoundTrip(
        data, size,
        [&list](DataStream& stream) {
            int status = 0;
            list = WaypointDataInstance::createFromHeader(stream, "fuzz", status);
            return status;
        },
        [&list](DataStream& stream) { return list->write(stream); }, "waypoint file");
    if (list)
        searchWaypoints(*list);
    list.reset();
    fuzzsupport::endInput();
    return 0;
}
