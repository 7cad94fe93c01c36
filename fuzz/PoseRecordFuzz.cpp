// One stored pose record of any kind: what reads writes back and reads again the same.

#include <memory>

#include "fuzz/FuzzSupport.h"
#include "scene/Q7Pose.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::unique_ptr<Q7Pose> pose;
    fuzzsupport::checkRoundTrip(
        data, size, [&pose](DataStream& stream) { return readPoseRecord(stream, pose); },
        [&pose](DataStream& stream) { return writePoseRecord(stream, *pose); }, "pose record");
    if (pose)
        pose->forgetObject();
    pose.reset();
    fuzzsupport::endInput();
    return 0;
}
