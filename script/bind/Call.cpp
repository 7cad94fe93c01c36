/*
 * Steps of a typed call into Lua: make stack room, push the function, run it protected; both
 * failures leave a text and reach the callback.
 */
#include "script/bind/Call.h"

#include "script/bind/Errors.h"

namespace bind::detail {

void pushGlobal(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    // An unknown name leaves nil here, which fails only later, when protectedCall tries to call
    // it.
    lua_rawget(L, LUA_GLOBALSINDEX);
}

namespace {

void reportRuntimeError(lua_State* L, const std::string& error)
{
    if (ErrorCallback& callback = context(L).runtimeError)
        callback(L, error);
}

} // namespace

bool roomForCall(lua_State* L, int nargs, std::string& error)
{
    // The function, its arguments, the error handler and the result.
    if (lua_checkstack(L, nargs + 3))
        return true;
    error = "Lua stack overflow";
    reportRuntimeError(L, error);
    return false;
}

bool protectedCall(lua_State* L, int nargs, int nresults, std::string& error)
{
    if (pcall(L, nargs, nresults) == 0)
        return true;
    std::size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    if (text)
        error.assign(text, length);
    else
        error = "(error object is not a string)";
    // Popped only after the copy: Lua may collect the string once it leaves the stack.
    lua_pop(L, 1);
    reportRuntimeError(L, error);
    return false;
}

} // namespace bind::detail
