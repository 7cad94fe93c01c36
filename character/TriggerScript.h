#pragma once
// The script class "Trigger" and its one object, the global "trigger": the
// names of the Lua functions ordinary triggers call, and the current scene's
// triggers switched on and off and queried by name.

struct lua_State;
class SceneTriggers;

void registerTriggerScript(lua_State* state, SceneTriggers& triggers);
