#include "script/bind/Globals.h"

namespace bind::detail {

void addFunction(lua_State* L, const char* name, std::unique_ptr<Overload> overload)
{
    Context& ctx = context(L);
    auto found = ctx.functions.find(std::string_view(name));
    if (found == ctx.functions.end())
        found = ctx.functions.emplace(name, std::make_unique<OverloadSet>(name, 1)).first;
    found->second->add(std::move(overload));
    // Set again each time: a script may have replaced the global meanwhile, and
    // a second overload changes the function.
    lua_pushstring(L, name);
    found->second->pushFunction(L);
    lua_rawset(L, LUA_GLOBALSINDEX);
}

} // namespace bind::detail
