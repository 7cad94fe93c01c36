#pragma once
// Globals set by the engine: numbers, texts, engine objects (nil for null; the
// engine sets the global again to re-point or clear it) and C++ functions.

#include <utility>

#include <lua.hpp>

#include "script/bind/Context.h"
#include "script/bind/Convert.h"
#include "script/bind/Overload.h"

namespace bind {

namespace detail {
void addFunction(lua_State* L, const char* name, std::unique_ptr<Overload> overload);
}

// An object given by pointer or lvalue is handed over by reference (its class
// derives from bind::Lifetime); a temporary of a bound class by copy.
template <class V>
void setGlobal(lua_State* L, const char* name, V&& value)
{
    detail::StackRestore restore(L);
    lua_pushstring(L, name);
    detail::pushValue(L, std::forward<V>(value));
    lua_rawset(L, LUA_GLOBALSINDEX);
}

// A global Lua function calling `callable`; several callables under one name are overloads.
template <class F>
void function(lua_State* L, const char* name, F callable)
{
    detail::addFunction(L, name, detail::makeOverload(std::move(callable)));
}

} // namespace bind
