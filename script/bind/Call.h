#pragma once
// Calls of global Lua functions from C++ with typed arguments and a typed
// result. The call is protected and runs the state's error handler; a failed
// call is reported to the run-time error callback, a result of the wrong type
// to the cast-failed callback. The Lua stack is left as it was found.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <lua.hpp>

#include "script/bind/Boundary.h"
#include "script/bind/Context.h"
#include "script/bind/Convert.h"

namespace bind {

template <class R>
struct CallResult {
    bool ok = false;
    std::optional<R> value;
    std::string error;  // the error text when not ok
    explicit operator bool() const { return ok; }
};

template <>
struct CallResult<void> {
    bool ok = false;
    std::string error;
    explicit operator bool() const { return ok; }
};

namespace detail {
// Pushes the global `name` without running metamethods of the globals table.
void pushGlobal(lua_State* L, const char* name);
// Makes room on the stack for a call with `nargs` arguments; without it, stores
// the error text, tells the run-time error callback and returns false.
bool roomForCall(lua_State* L, int nargs, std::string& error);
// bind::pcall; on failure stores the error text, tells the run-time error callback and returns false.
bool protectedCall(lua_State* L, int nargs, int nresults, std::string& error);
} // namespace detail

// Arguments are pushed as setGlobal pushes values. The result is copied out of
// Lua, so it is a value type: bool, a number, std::string or a bound class.
template <class R = void, class... A>
CallResult<R> call(lua_State* L, const char* name, A&&... arguments)
{
    static_assert(std::is_void_v<R> || (std::is_object_v<R> && !std::is_pointer_v<R> &&
                                        !std::is_same_v<R, std::string_view> && !std::is_same_v<R, Value>),
                  "results of Lua functions are copied out: use a value type");
    detail::StackRestore restore(L);
    CallResult<R> result;
    if (!detail::roomForCall(L, static_cast<int>(sizeof...(A)), result.error))
        return result;
    detail::pushGlobal(L, name);
    (detail::pushValue(L, std::forward<A>(arguments)), ...);
    if (!detail::protectedCall(L, sizeof...(A), std::is_void_v<R> ? 0 : 1, result.error))
        return result;
    if constexpr (!std::is_void_v<R>) {
        const int top = lua_gettop(L);
        if (detail::Arg<R>::match(L, top) < 0) {
            result.error = std::string("result of ") + (name ? name : "?") + ": expected ";
            detail::Arg<R>::describe(L, result.error);
            result.error += ", got " + detail::describeValue(L, top);
            detail::reportCastFailed(L, result.error);
            return result;
        }
        result.value.emplace(detail::Arg<R>::get(L, top));
    }
    result.ok = true;
    return result;
}

} // namespace bind
