// A physics trigger's saved record: its source and scene handles.

#include "fuzz/FuzzSupport.h"
#include "fuzz/PhysicsRecords.h"
#include "physics/PhysicsTrigger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    PhysicsScene& scene = *fuzzsupport::PhysicsRecords::instance().scene;
    static PhysicsTrigger* trigger = new PhysicsTrigger(&scene, &scene);
    fuzzsupport::checkRoundTrip(
        data, size, [&](DataStream& stream) { return trigger->read(stream); },
        [&](DataStream& stream) { return trigger->write(stream); }, "physics trigger record");
    fuzzsupport::endInput();
    return 0;
}
