#pragma once
// Error reporting of the binding layer: the three replaceable callbacks of a
// Lua state and the protected call that runs its error handler.
//
// - the run-time error callback hears of every failed call that C++ makes into
//   Lua through bind::call (default: logs "Lua runtime error");
// - the cast-failed callback hears of every value that could not be converted:
//   arguments of bound functions, property values, results of bind::call
//   (default: logs "Lua Cast failed" and what was expected);
// - the error handler is the message handler of every protected call made by
//   bind::pcall: it gets the error message and returns the text that replaces
//   it (default: logs "Lua PCall failed" with the message and a traceback, and
//   returns the message followed by the traceback).

#include <functional>
#include <string>
#include <string_view>

#include <lua.hpp>

namespace bind {

using ErrorCallback = std::function<void(lua_State*, std::string_view text)>;
// Runs inside the failed call, so the Lua call stack can still be inspected
// (level 1 is the function that raised the error).
using ErrorHandler = std::function<std::string(lua_State*, std::string_view message)>;

// An empty function restores the default.
void setRuntimeErrorCallback(lua_State* L, ErrorCallback callback);
void setCastFailedCallback(lua_State* L, ErrorCallback callback);
void setErrorHandler(lua_State* L, ErrorHandler handler);

// The defaults.
void logRuntimeError(lua_State* L, std::string_view text);
void logCastFailed(lua_State* L, std::string_view text);
std::string logPCallFailed(lua_State* L, std::string_view message);

// "stack traceback:" and one line per call level from `level` up, in the form of
// Lua's own debug.traceback.
std::string traceback(lua_State* L, int level);

// lua_pcall with the state's error handler as message handler: the function and
// its `nargs` arguments are on top of the stack.
int pcall(lua_State* L, int nargs, int nresults);

} // namespace bind
