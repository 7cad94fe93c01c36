#pragma once
// The script class "Controller": what scripts do with a model's controller.

struct lua_State;
class ScriptEngine;

// Registers "Controller"; `engine` gives the script position its refusals log.
void registerControllerScript(lua_State* L, ScriptEngine& engine);
