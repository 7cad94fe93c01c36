#pragma once
// The Lua classes of the timers: "TimerCoreAPI", "TimerAPI" (a timer set) and
// "Timer", and the global "timersAPI".

struct lua_State;
class TimerCoreAPI;

void registerTimerScript(lua_State* state, TimerCoreAPI& api);
