// A physics scene's saved record: flags, accumulator, link, model and trigger
// handles and the surface entries' names and material indices.

#include "fuzz/FuzzSupport.h"
#include "fuzz/PhysicsRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    PhysicsScene& scene = *fuzzsupport::PhysicsRecords::instance().scene;
    fuzzsupport::checkRoundTrip(
        data, size, [&](DataStream& stream) { return scene.read(stream); },
        [&](DataStream& stream) { return scene.write(stream); }, "physics scene record");
    fuzzsupport::endInput();
    return 0;
}
