/*
 * Lets scripts read and set the paused flag of the game clock through the Lua class "Time", using
 * the engine's clocks when the object holds no clock set of its own.
 */
#include <lua.hpp>

#include "core/CoreServices.h"
#include "core/Time.h"
#include "script/ScriptTime.h"
#include "script/bind/Bind.h"

ClockSet& ScriptTime::clocks() const
{
    return clocks_ ? *clocks_ : engineClocks();
}

bool ScriptTime::pause() const
{
    return clocks().game.paused;
}

void ScriptTime::setPause(bool paused)
{
    clocks().game.paused = paused;
}

void registerTimeScript(lua_State* L)
{
    bind::Class<ScriptTime>(L, "Time")
        .method("classof", [](const ScriptTime&) { return "Time"; })
        .property("pause", &ScriptTime::pause, &ScriptTime::setPause);
}
