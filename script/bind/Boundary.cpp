#include "script/bind/Boundary.h"

#include "script/bind/Context.h"

namespace bind::detail {

void reportCastFailed(lua_State* L, std::string_view text) noexcept
{
    try {
        Context& ctx = context(L);
        if (ctx.castFailed)
            ctx.castFailed(L, text);
    } catch (...) {
        // The caller still reports the text as its error.
    }
}

int guarded(lua_State* L, Body body, ErrorText& error) noexcept
{
    std::string_view where;
    bool castFailed = false;
    error.assign({});
    try {
        return body(L, where);
    } catch (const CastError& e) {
        error.assign(e.what());
        castFailed = true;
    } catch (const ScriptError& e) {
        error.assign(e.what());
    } catch (const std::exception& e) {
        error.assign(where);
        error.append(where.empty() ? "C++ exception: " : ": C++ exception: ");
        error.append(e.what());
    } catch (...) {
        error.assign(where);
        error.append(where.empty() ? "unknown C++ exception" : ": unknown C++ exception");
    }
    if (castFailed)
        reportCastFailed(L, error.view());
    return -1;
}

int raise(lua_State* L, const ErrorText& error)
{
    return luaL_error(L, "%s", error.text);
}

} // namespace bind::detail
