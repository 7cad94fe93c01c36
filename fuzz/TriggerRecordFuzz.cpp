// A static trigger's saved record: its physics trigger, state, box, count and
// name. The trigger is then switched on and off, as its scene does.

#include "character/TriggerStatic.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // Kept for the run: a handle read may name an object of another kind, and a
    // trigger deleted with it would look for its physics trigger there.
    static TriggerStatic* trigger = TriggerStatic::createForLoad(nullptr).release();
    fuzzsupport::checkRoundTrip(
        data, size, [&](DataStream& stream) { return trigger->read(stream); },
        [&](DataStream& stream) { return trigger->write(stream); }, "trigger record");
    trigger->enable(true);
    trigger->enable(false);
    fuzzsupport::endInput();
    return 0;
}
