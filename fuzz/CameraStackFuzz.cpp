// A saved camera stack: the tag, the count and the raw command records. What
// reads must write back byte for byte, names cut to their fields. The stack is
// then played on the current camera of a scene for a few frames.

#include "fuzz/CameraScene.h"
#include "fuzz/FuzzSupport.h"
#include "scene/camera/CameraStack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    CameraStack stack;
    fuzzsupport::checkRoundTrip(data, size, stack, &CameraStack::read, &CameraStack::write, "camera stack");
    if (!stack.records.empty())
        fuzzsupport::withSceneCamera(
            [&stack](CameraCore& camera) { stack.execute(camera.stackBlender(), fuzzsupport::frameAt(0.0)); });
    fuzzsupport::endInput();
    return 0;
}
