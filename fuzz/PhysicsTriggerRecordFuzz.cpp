// A physics trigger's saved record: its source and scene handles. A record
// that reads is then used as a restored trigger is: named (as every save and
// log line names it), pushed by its scene, switched on by its source at the
// source's box (a crate of the owner stands in it), stepped with the scene,
// which reports the crossing, and switched off. The trigger is handle 4.

#include "fuzz/FuzzSupport.h"
#include "fuzz/PhysicsWorld.h"
#include "physics/PhysicsTrigger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzzsupport::PhysicsWorld& world = fuzzsupport::PhysicsWorld::instance();
    static PhysicsTrigger* trigger = new PhysicsTrigger(&world.source, world.scene.get());
    static PhysicsModel* crate = world.crate();
    bool taken = false;
    fuzzsupport::checkRoundTrip(
        data, size,
        [&](DataStream& stream) {
            const int result = trigger->read(stream);
            taken = result >= 0;
            return result;
        },
        [&](DataStream& stream) { return trigger->write(stream); }, "physics trigger record");
    if (taken) {
        fuzzsupport::require(trigger->name() != nullptr, "trigger named");
        trigger->push();
        trigger->activate();
        crate->moveWorldPose(world.source.matrix);
        world.step();
        trigger->release();
    }
    fuzzsupport::endInput();
    return 0;
}
