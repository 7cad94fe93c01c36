/*
 * Turns the exception in flight into fixed text while C++ frames still stand, so that the Lua
 * error can be raised once they are gone.
 */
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

void describeException(lua_State* L, std::string_view where, ErrorText& error) noexcept
{
    bool castFailed = false;
    try {
        // With no exception being handled, this rethrow would end the program.
        throw;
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
}

int raise(lua_State* L, const ErrorText& error)
{
    // The "%s" keeps percent signs in the text from being read as format directives.
    return luaL_error(L, "%s", error.text);
}

} // namespace bind::detail
