// A whole saved scene camera: its matrices and view shapes, its stack blender
// with the running items, its automatic camera and its visibility states. What
// reads must write back byte for byte, but for the near box, whose axes are
// made unit again on reading (the stored projection and frustum are rebuilt on
// reading, so the first write already gives the camera's own). The camera is
// the current one of a scene and then takes a few frames: its stack blender
// plays on, its automatic camera chooses, its visibility is walked.

#include <algorithm>

#include "fuzz/CameraScene.h"
#include "fuzz/FuzzSupport.h"
#include "scene/camera/CameraCore.h"

namespace {

// Where the near box lies in the record: after the name, two matrices, four
// 4 x 4 matrices and the effect.
constexpr std::size_t NearBoxAt = 128 + 2 * 48 + 4 * 64 + 4;
constexpr std::size_t NearBoxEnd = NearBoxAt + 112;

fuzzsupport::Bytes withoutNearBox(fuzzsupport::Bytes bytes)
{
    if (bytes.size() >= NearBoxEnd)
        std::fill(bytes.begin() + NearBoxAt, bytes.begin() + NearBoxEnd, 0);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzzsupport::withSceneCamera([data, size](CameraCore& camera) {
        auto input = fuzzsupport::streamOf(data, size);
        if (camera.read(*input) >= 0) {
            const auto write = [&camera](DataStream& stream) { return camera.write(stream); };
            const fuzzsupport::Bytes first = fuzzsupport::written(write);
            auto again = fuzzsupport::streamOf(first);
            fuzzsupport::require(camera.read(*again) == static_cast<int>(first.size()), "camera record read back");
            fuzzsupport::require(withoutNearBox(fuzzsupport::written(write)) == withoutNearBox(first),
                                 "camera record written again");
        }
    });
    fuzzsupport::endInput();
    return 0;
}
