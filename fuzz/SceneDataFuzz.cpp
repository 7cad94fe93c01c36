// A scene data file read on its own, without registering its lights: whatever
// the bytes, the read ends cleanly, and what it took is freed. A file that reads
// is used as a scene uses it: a camera walks its visibility areas from the first
// of them, and its poses are put into a waypoint list and found there.

#include "fuzz/FuzzSupport.h"
#include "fuzz/PoseList.h"
#include "fuzz/PvsWalk.h"
#include "scene/Q7SceneDataInstance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    auto input = fuzzsupport::streamOf(data, size);
    Q7SceneDataInstance scene;
    if (scene.read(*input) >= 0) {
        fuzzsupport::walkFromAreas(scene.areas);
        fuzzsupport::usePosesInList(std::move(scene.poses));
    }
    for (auto& pose : scene.poses) {
        if (pose)
            pose->forgetObject();
    }
    scene.release();
    fuzzsupport::endInput();
    return 0;
}
