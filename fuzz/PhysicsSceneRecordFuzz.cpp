// A physics scene's saved record: flags, accumulator, link, model and trigger
// handles and the surface entries' names and material indices. A record that
// reads is then stepped once, as the main loop steps the current scene, on a
// scene that has its layer scene.

#include "core/Time.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/PhysicsRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    PhysicsScene& scene = *fuzzsupport::PhysicsRecords::instance().scene;
    if (!scene.layerScene())
        fuzzsupport::require(scene.initialize(true, false), "physics scene initialised");
    bool taken = false;
    fuzzsupport::checkRoundTrip(
        data, size,
        [&](DataStream& stream) {
            const int result = scene.read(stream);
            taken = result >= 0;
            return result;
        },
        [&](DataStream& stream) { return scene.write(stream); }, "physics scene record");
    if (taken) {
        CurrentTime step;
        step.game.delta = PhysicsScene::StepSeconds;
        scene.simulate(step);
        scene.fetchResults();
    }
    fuzzsupport::endInput();
    return 0;
}
