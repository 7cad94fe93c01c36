// A physics trigger's saved record: its source and scene handles. A record
// that reads is then used as a restored trigger is: its scene pushes it, its
// source switches it on at the source's box (a crate of the owner stands in
// it), the scene steps and reports the crossing, and the source switches it off.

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
        if (getenv("FUZZ_DEBUG")) fprintf(stderr, "DEBUG trigger %u source %u scene %u actor %p crossings %d read %u %u\n", trigger->handle().value(), world.source.handle().value(), world.scene->handle().value(), (void*)trigger->actor(), world.source.crossings, trigger->source().value(), trigger->scene().value());
        trigger->release();
    }
    fuzzsupport::endInput();
    return 0;
}
