// Pose text records read one after another as a waypoint source is: every read
// moves on or ends the data, and each pose read writes a text that reads back
// into the same text, then is put into a waypoint list and found there.

#include <memory>

#include "fuzz/FuzzSupport.h"
#include "fuzz/PoseList.h"
#include "scene/Q7Pose.h"

namespace {

std::string textOf(const Q7Pose& pose)
{
    const fuzzsupport::Bytes bytes = fuzzsupport::written([&pose](DataStream& s) { return writePoseText(s, pose); });
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    auto input = fuzzsupport::streamOf(data, size);
    for (;;) {
        const int before = input->tell();
        std::unique_ptr<Q7Pose> pose;
        const int result = readPoseText(*input, "fuzz.txt", pose);
        if (result == -2)
            break;
        fuzzsupport::require(input->tell() > before, "pose text reading moves on");
        if (result < 0)
            continue;
        fuzzsupport::require(pose != nullptr, "pose text gives a pose");
        const std::string first = textOf(*pose);
        auto again = fuzzsupport::streamOf(reinterpret_cast<const uint8_t*>(first.data()), first.size());
        std::unique_ptr<Q7Pose> copy;
        fuzzsupport::require(readPoseText(*again, "fuzz.txt", copy) >= 0 && copy, "pose text reads back");
        fuzzsupport::require(textOf(*copy) == first, "pose text round trip");
        fuzzsupport::usePoseInList(std::move(pose));
    }
    fuzzsupport::endInput();
    return 0;
}
