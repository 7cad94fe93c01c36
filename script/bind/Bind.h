#pragma once
// The engine's Lua binding layer.
//
//   bind::State state;                                  // owns the lua_State
//   bind::Class<World>(state, "World").method(...);     // classes (Class.h)
//   bind::setGlobal(state, "world", &world);            // globals (Globals.h)
//   bind::function(state, "msg", &scriptMessage);       // global functions
//   auto r = bind::call<bool>(state, "system_reset");   // calls into Lua (Call.h)
//   bind::setErrorHandler(state, handler);              // error reporting (Errors.h)
//
// Objects that Lua reaches by pointer derive from bind::Lifetime (Lifetime.h).

#include "script/bind/Call.h"
#include "script/bind/Class.h"
#include "script/bind/Errors.h"
#include "script/bind/Globals.h"
#include "script/bind/Lifetime.h"
#include "script/bind/State.h"
