#include "script/bind/Globals.h"

namespace bind::detail {

OverloadSet& functionSet(lua_State* L, const char* name)
{
    Context& ctx = context(L);
    auto found = ctx.functions.find(std::string_view(name));
    if (found == ctx.functions.end())
        found = ctx.functions.emplace(name, std::make_unique<OverloadSet>(name, 1)).first;
    // Set again each time: a script may have replaced the global meanwhile.
    lua_pushstring(L, name);
    found->second->pushFunction(L);
    lua_rawset(L, LUA_GLOBALSINDEX);
    return *found->second;
}

} // namespace bind::detail
