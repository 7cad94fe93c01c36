// The saved timer set of a scene or of the game, then the set's update of one
// frame: due timers fire their handlers.

#include "fuzz/FuzzSupport.h"
#include "script/ScriptCore.h"
#include "script/Timer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static ScriptCore scripts;
    TimerCore timers(scripts.engine());
    fuzzsupport::checkRoundTrip(data, size, timers, &TimerCore::load, &TimerCore::save, "timer block");
    timers.update(fuzzsupport::frameAt());
    timers.nextDue();
    timers.deleteAll();
    fuzzsupport::endInput();
    return 0;
}
