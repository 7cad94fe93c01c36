#pragma once
// Running Lua text in a test's Lua state, the stack left as it was.

#include <lua.hpp>

#include <string>
#include <string_view>

namespace testsupport {

// Runs a chunk; the error text, empty when it ran.
inline std::string runLua(lua_State* L, std::string_view code)
{
    const int top = lua_gettop(L);
    std::string error;
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0)
        error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_settop(L, top);
    return error;
}

// tostring() of a Lua expression; an error gives "error: " and its text.
inline std::string evalLua(lua_State* L, std::string_view expression)
{
    const std::string code = "return tostring(" + std::string(expression) + ")";
    const int top = lua_gettop(L);
    std::string out;
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 1, 0) != 0)
        out = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    else
        out = lua_tostring(L, -1);
    lua_settop(L, top);
    return out;
}

} // namespace testsupport
