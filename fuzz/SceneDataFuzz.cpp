// A scene data file read on its own, without registering its lights: whatever
// the bytes, the read ends cleanly, and what it took is freed.

#include "fuzz/FuzzSupport.h"
#include "scene/Q7SceneDataInstance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    auto input = fuzzsupport::streamOf(data, size);
    Q7SceneDataInstance scene;
    scene.read(*input);
    for (auto& pose : scene.poses) {
        if (pose)
            pose->forgetObject();
    }
    scene.release();
    fuzzsupport::endInput();
    return 0;
}
