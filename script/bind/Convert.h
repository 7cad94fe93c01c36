#pragma once
// Conversion between Lua values and the C++ types of bound functions.
//
// Arguments (Arg<P>): `match` scores the value at an index (-1: it does not
// fit) and `get` converts a value that `match` accepted, with nothing run in
// between. bool takes a boolean; the arithmetic and enumeration types take a
// number (integers are cut toward zero and wrap like a C cast from a 64-bit
// integer, NaN gives 0, floats beyond range become infinite); const char*
// takes a string or nil (null); std::string and std::string_view take a
// string; a bound class pointer takes an object of that class (or of a class
// derived from it) or nil; a bound class reference or value takes an object;
// bind::Value takes any value; lua_State* takes no argument and gives the
// state, whose stack the function may then read itself (extra arguments are
// then accepted). Lua values are never coerced: a number is not a string.
// A function that takes lua_State* uses only calls that cannot raise a Lua
// error (no luaL_check*, no lua_error): such an error would jump over the C++
// frames of the call; it throws a C++ exception instead.
//
// Results (Ret<R>): the same types back; pointers and references to bound
// classes become userdata watching the object's bind::Lifetime (nil for null);
// a bound class by value becomes a copy owned by Lua; bind::Results means the
// function pushed that many values itself.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include <lua.hpp>

#include "script/bind/Boundary.h"
#include "script/bind/Context.h"
#include "script/bind/Lifetime.h"

namespace bind {

// Any one Lua value, as an argument: its place on the stack of the call.
struct Value {
    lua_State* state;
    int index;
    int type() const { return lua_type(state, index); }
};

// Returned by a function that pushed its results itself.
struct Results {
    int count;
};

namespace detail {

template <class T>
using Bare = std::remove_cvref_t<T>;

template <class T>
concept Boolean = std::same_as<Bare<T>, bool>;
template <class T>
concept Arithmetic = std::is_arithmetic_v<Bare<T>> && !Boolean<T>;
template <class T>
concept Enumeration = std::is_enum_v<Bare<T>>;
template <class T>
concept Text = std::same_as<Bare<T>, std::string> || std::same_as<Bare<T>, std::string_view>;
template <class T>
concept BoundClass = std::is_class_v<T> && !std::is_const_v<T> && !Text<T> && !std::same_as<T, Value> &&
                     !std::same_as<T, Results> && !std::same_as<T, lua_State>;
template <class T>
concept BoundPointer = std::is_pointer_v<T> && BoundClass<std::remove_const_t<std::remove_pointer_t<T>>>;
template <class T>
concept BoundReference = std::is_reference_v<T> && BoundClass<Bare<T>>;

template <class N>
N toArithmetic(lua_Number value)
{
    if constexpr (std::is_same_v<N, lua_Number>) {
        return value;
    } else if constexpr (std::is_floating_point_v<N>) {
        if (std::isfinite(value) && std::fabs(value) > static_cast<lua_Number>(std::numeric_limits<N>::max()))
            return value > 0 ? std::numeric_limits<N>::infinity() : -std::numeric_limits<N>::infinity();
        return static_cast<N>(value);
    } else {
        if (std::isnan(value))
            return 0;
        constexpr lua_Number low = -9223372036854775808.0;
        if (value <= low)
            return static_cast<N>(std::numeric_limits<std::int64_t>::min());
        if (value >= -low)
            return static_cast<N>(std::numeric_limits<std::int64_t>::max());
        return static_cast<N>(static_cast<std::int64_t>(value));
    }
}

// objectAt past its common case: the live object of the handle seen as `type`
// when its class is not the very same type_info, or null.
void* castObject(const Handle& handle, const std::type_info& type, int& depth);

// The object of class `type` (or derived) at `index`, or null; `depth` gets the
// number of base steps from the object's class. The common case, an object of
// the class itself, stays small enough to be inlined into every bound call.
inline void* objectAt(lua_State* L, int index, const std::type_info& type, int& depth)
{
    const Handle* handle = toHandle(L, index);
    if (!handle || !handle->alive())
        return nullptr;
    if (handle->type == &type) {
        depth = 0;
        return handle->object;
    }
    return castObject(*handle, type, depth);
}

// As objectAt for a value that objectAt accepted in this same call, with
// nothing run in between: the checks are not repeated.
inline void* matchedObjectAt(lua_State* L, int index, const std::type_info& type)
{
    const auto* handle = static_cast<const Handle*>(lua_touserdata(L, index));
    if (handle->exactly(type))
        return handle->object;
    int depth = 0;
    return handle->cls->cast(handle->object, type, depth);
}

void appendClassName(lua_State* L, const std::type_info& type, std::string& out);

template <class P>
struct Arg;

template <>
struct Arg<lua_State*> {
    static constexpr int arity = 0;
    static int match(lua_State*, int) { return 0; }
    static lua_State* get(lua_State* L, int) { return L; }
    static void describe(lua_State*, std::string&) {}
};

template <class P>
    requires Boolean<P>
struct Arg<P> {
    static constexpr int arity = 1;
    static int match(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN ? 0 : -1; }
    static bool get(lua_State* L, int i) { return lua_toboolean(L, i) != 0; }
    static void describe(lua_State*, std::string& out) { out += "boolean"; }
};

template <class P>
    requires Arithmetic<P>
struct Arg<P> {
    static constexpr int arity = 1;
    static int match(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER ? 0 : -1; }
    static Bare<P> get(lua_State* L, int i) { return toArithmetic<Bare<P>>(lua_tonumber(L, i)); }
    static void describe(lua_State*, std::string& out) { out += "number"; }
};

template <class P>
    requires Enumeration<P>
struct Arg<P> {
    using Underlying = std::underlying_type_t<Bare<P>>;
    static constexpr int arity = 1;
    static int match(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER ? 0 : -1; }
    static Bare<P> get(lua_State* L, int i) { return static_cast<Bare<P>>(toArithmetic<Underlying>(lua_tonumber(L, i))); }
    static void describe(lua_State*, std::string& out) { out += "number"; }
};

template <>
struct Arg<const char*> {
    static constexpr int arity = 1;
    static int match(lua_State* L, int i)
    {
        const int type = lua_type(L, i);
        return type == LUA_TSTRING ? 0 : type == LUA_TNIL ? 1 : -1;
    }
    static const char* get(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING ? lua_tostring(L, i) : nullptr; }
    static void describe(lua_State*, std::string& out) { out += "string"; }
};

template <class P>
    requires Text<P>
struct Arg<P> {
    static constexpr int arity = 1;
    static int match(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING ? 0 : -1; }
    static Bare<P> get(lua_State* L, int i)
    {
        std::size_t length = 0;
        const char* text = lua_tolstring(L, i, &length);
        return Bare<P>(text, length);
    }
    static void describe(lua_State*, std::string& out) { out += "string"; }
};

template <class P>
    requires std::same_as<Bare<P>, Value>
struct Arg<P> {
    static constexpr int arity = 1;
    static int match(lua_State* L, int i) { return lua_type(L, i) == LUA_TNONE ? -1 : 4; }
    static Value get(lua_State* L, int i) { return {L, i}; }
    static void describe(lua_State*, std::string& out) { out += "value"; }
};

template <class P>
    requires BoundPointer<P>
struct Arg<P> {
    using Class = std::remove_const_t<std::remove_pointer_t<P>>;
    static constexpr int arity = 1;
    static int match(lua_State* L, int i)
    {
        void* found = nullptr;
        return match(L, i, found);
    }
    static P get(lua_State* L, int i)
    {
        if (lua_type(L, i) == LUA_TNIL)
            return nullptr;
        return static_cast<P>(matchedObjectAt(L, i, typeid(Class)));
    }
    // As match and get, with the object that match found handed to get.
    static int match(lua_State* L, int i, void*& found)
    {
        if (lua_type(L, i) == LUA_TNIL) {
            found = nullptr;
            return 1;
        }
        int depth = 0;
        found = objectAt(L, i, typeid(Class), depth);
        return found ? depth : -1;
    }
    static P get(lua_State*, int, void* found) { return static_cast<P>(found); }
    static void describe(lua_State* L, std::string& out)
    {
        appendClassName(L, typeid(Class), out);
        out += " or nil";
    }
};

// A bound class by reference or by value: the object itself (copied for a value).
template <class P>
    requires BoundClass<Bare<P>> && (!std::is_rvalue_reference_v<P>)
struct Arg<P> {
    using Class = Bare<P>;
    static constexpr int arity = 1;
    static int match(lua_State* L, int i)
    {
        void* found = nullptr;
        return match(L, i, found);
    }
    static Class& get(lua_State* L, int i) { return *static_cast<Class*>(matchedObjectAt(L, i, typeid(Class))); }
    static int match(lua_State* L, int i, void*& found)
    {
        int depth = 0;
        found = objectAt(L, i, typeid(Class), depth);
        return found ? depth : -1;
    }
    static Class& get(lua_State*, int, void* found) { return *static_cast<Class*>(found); }
    static void describe(lua_State* L, std::string& out) { appendClassName(L, typeid(Class), out); }
};

// An argument whose match finds an object that get can take over.
template <class P>
concept KeepsObject = requires(lua_State* L, void*& found) { Arg<P>::match(L, 1, found); };

// Arg<P>::match, keeping in `found` what get may reuse.
template <class P>
int matchKeeping(lua_State* L, int i, void*& found)
{
    if constexpr (KeepsObject<P>)
        return Arg<P>::match(L, i, found);
    else
        return Arg<P>::match(L, i);
}

// Arg<P>::get of a value that matchKeeping accepted.
template <class P>
decltype(auto) getKept(lua_State* L, int i, void* found)
{
    if constexpr (KeepsObject<P>)
        return Arg<P>::get(L, i, found);
    else
        return Arg<P>::get(L, i);
}

template <class U>
void destroyAs(void* object) noexcept
{
    static_cast<U*>(object)->~U();
}

template <class U, class... A>
void pushOwned(lua_State* L, A&&... args)
{
    static_assert(alignof(U) <= alignof(void*), "values owned by Lua are aligned as Lua's userdata");
    static_assert(std::is_nothrow_destructible_v<U>);
    void* storage = nullptr;
    Handle& handle = pushOwnedBlock(L, requireClass(L, typeid(U)), sizeof(U), alignof(U), storage);
    handle.object = ::new (storage) U(std::forward<A>(args)...);
    handle.destroy = &destroyAs<U>;
}

template <class U>
void pushPointer(lua_State* L, U* object)
{
    static_assert(std::is_base_of_v<Lifetime, U>,
                  "objects handed to Lua by pointer or reference derive from bind::Lifetime");
    if (!object) {
        lua_pushnil(L);
        return;
    }
    auto* mutableObject = const_cast<std::remove_const_t<U>*>(object);
    pushTracked(L, requireClass(L, typeid(std::remove_const_t<U>)), mutableObject, *mutableObject);
}

template <class R>
struct Ret;

template <class R>
    requires Boolean<R>
struct Ret<R> {
    static int push(lua_State* L, bool value)
    {
        lua_pushboolean(L, value ? 1 : 0);
        return 1;
    }
};

template <class R>
    requires Arithmetic<R>
struct Ret<R> {
    static int push(lua_State* L, Bare<R> value)
    {
        lua_pushnumber(L, static_cast<lua_Number>(value));
        return 1;
    }
};

template <class R>
    requires Enumeration<R>
struct Ret<R> {
    static int push(lua_State* L, Bare<R> value)
    {
        lua_pushnumber(L, static_cast<lua_Number>(static_cast<std::underlying_type_t<Bare<R>>>(value)));
        return 1;
    }
};

template <class R>
    requires std::same_as<R, const char*> || std::same_as<R, char*>
struct Ret<R> {
    static int push(lua_State* L, const char* value)
    {
        if (value)
            lua_pushstring(L, value);
        else
            lua_pushnil(L);
        return 1;
    }
};

template <class R>
    requires Text<R>
struct Ret<R> {
    static int push(lua_State* L, std::string_view value)
    {
        lua_pushlstring(L, value.data(), value.size());
        return 1;
    }
};

// A fixed-size text field: the text up to its first zero, never past the field.
template <std::size_t N>
struct Ret<char[N]> {
    static int push(lua_State* L, const char (&value)[N])
    {
        std::size_t length = 0;
        while (length < N && value[length] != '\0')
            ++length;
        lua_pushlstring(L, value, length);
        return 1;
    }
};

template <>
struct Ret<Results> {
    static int push(lua_State*, Results results) { return results.count; }
};

template <class R>
    requires BoundPointer<R>
struct Ret<R> {
    static int push(lua_State* L, R value)
    {
        pushPointer(L, value);
        return 1;
    }
};

template <class R>
    requires BoundReference<R>
struct Ret<R> {
    static int push(lua_State* L, std::remove_reference_t<R>& value)
    {
        pushPointer(L, &value);
        return 1;
    }
};

template <class R>
    requires BoundClass<std::remove_const_t<R>>
struct Ret<R> {
    template <class V>
    static int push(lua_State* L, V&& value)
    {
        pushOwned<std::remove_const_t<R>>(L, std::forward<V>(value));
        return 1;
    }
};

// One value pushed for a call argument or a global: an object given by lvalue
// is handed over by reference, a temporary by copy; null pointers become nil.
template <class A>
void pushValue(lua_State* L, A&& value)
{
    using U = Bare<A>;
    if constexpr (std::is_same_v<U, std::nullptr_t>)
        lua_pushnil(L);
    else if constexpr (BoundClass<U> && std::is_lvalue_reference_v<A>)
        Ret<U&>::push(L, value);
    else if constexpr (BoundClass<U>)
        Ret<U>::push(L, std::move(value));
    else
        Ret<std::decay_t<A>>::push(L, value);
}

} // namespace detail
} // namespace bind
