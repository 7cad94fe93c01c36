// One stored pose record of any kind: what reads writes back and reads again the
// same, then is put into a waypoint list and found there.

#include <memory>

#include "fuzz/FuzzSupport.h"
#include "fuzz/PoseList.h"
#include "scene/Q7Pose.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::unique_ptr<Q7Pose> pose;
    fuzzsupport::checkRoundTrip(
        data, size,
        [&pose](DataStream& stream) {
            const int result = readPoseRecord(stream, pose);
            // A pose refused alone leaves nothing to write back.
            return pose ? result : -1;
        },
        [&pose](DataStream& stream) { return writePoseRecord(stream, *pose); }, "pose record");
    if (pose)
        fuzzsupport::usePoseInList(std::move(pose));
    fuzzsupport::endInput();
    return 0;
}
