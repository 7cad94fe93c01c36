/*
 * Registers the Lua classes through which scripts create and control timers. A script starts at
 * the global "timersAPI", takes the global or the scene's set from it, and creates or looks up
 * timers there by name. Handlers are then attached to the timer itself with setEvent.
 */
#include "script/TimerBind.h"

#include <lua.hpp>

#include "script/Timer.h"
#include "script/bind/Bind.h"

void registerTimerScript(lua_State* L, TimerCoreAPI& api)
{
    bind::Class<TimerCoreAPI>(L, "TimerCoreAPI")
        .method("classof", [](const TimerCoreAPI&) { return "TimerCoreAPI"; })
        .method("get", &TimerCoreAPI::get)
        .method("getGlobal", &TimerCoreAPI::getGlobal);

    // create and create_system are registered once per argument count, since a member pointer
    // would not carry the default for the user data. "delete" stops the timer, and its slot goes
    // at the set's next removal pass.
    bind::Class<TimerCore>(L, "TimerAPI")
        .property("debug", &TimerCore::debug)
        .method("classof", [](const TimerCore&) { return "TimerCore"; })
        .method("create", [](TimerCore& timers, const char* name, float period) { return timers.create(name, period); })
        .method("create", [](TimerCore& timers, const char* name, float period,
                             const char* userData) { return timers.create(name, period, userData); })
        .method("create_system",
                [](TimerCore& timers, const char* name, float period) { return timers.createSystem(name, period); })
        .method("create_system", [](TimerCore& timers, const char* name, float period,
                                    const char* userData) { return timers.createSystem(name, period, userData); })
        .method("get", &TimerCore::get)
        .method("test", &TimerCore::test)
        .method("delete", &TimerCore::remove)
        .method("count", &TimerCore::count);

    // elapsed and period are read-only, so scripts change them through set and stop. The set form
    // without user data clears the old text. A new timer is a one-shot until a script sets loop.
    bind::Class<TimerItem>(L, "Timer")
        .method("classof", [](const TimerItem&) { return "Timer"; })
        .readOnly("elapsed", &TimerItem::elapsed)
        .readOnly("period", &TimerItem::period)
        .property("loop", &TimerItem::loop)
        .method("setEvent", [](TimerItem& timer, int event,
                               const char* function) { return timer.handlers().set(event, function, timer.name()); })
        .method("getEvent", [](const TimerItem& timer, int event) { return timer.handlers().get(event); })
        .method("stop", &TimerItem::stop)
        .method("set", [](TimerItem& timer, float period) { timer.setPeriod(period, nullptr); })
        .method("set", [](TimerItem& timer, float period, const char* userData) { timer.setPeriod(period, userData); })
        .method("id", [](const TimerItem& timer) { return timer.name(); })
        .readOnly("user_data", &TimerItem::userData);

    bind::setGlobal(L, "timersAPI", &api);
}
