#pragma once
// The Lua classes of the input system and the global "input" (the virtual
// devices of the input core): "InputButtonValue" and "InputCore", then
// "InputSetup", "InputCursor" and "InputButton", registered in that order.

#include <lua.hpp>

class InputCore;

void registerInputCoreScript(lua_State* state, InputCore& input);
void registerInputSetupScript(lua_State* state);
void registerInputCursorScript(lua_State* state);
void registerInputButtonScript(lua_State* state);

// The four registrations in order.
void registerInputScripts(lua_State* state, InputCore& input);
