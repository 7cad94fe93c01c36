#pragma once
// Registration of a C++ class as a Lua class:
//
//   bind::Class<Timer>(L, "Timer")
//       .method("stop", &Timer::stop)
//       .method("set", &Timer::setPeriod)          // a second "set" adds an overload
//       .property("loop", &Timer::loop)            // data member, read-write
//       .property("period", &Timer::period, &Timer::setPeriod)
//       .readOnly("name", &Timer::name)            // writes from Lua are ignored
//       .reference("handlers", &Timer::handlers)   // the live member object
//       .constant("Once", 0);                      // Timer.Once
//
// The class table becomes the global of that name and holds the methods and
// constants; instances reach them, and the properties, through their metatable.
// Base classes (Class<Derived, Base>) must be registered first; their members
// are reachable from the derived class and its objects convert to them.

#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "script/bind/Context.h"
#include "script/bind/Overload.h"
#include "script/bind/Property.h"

namespace bind {

namespace detail {

ClassInfo& registerClass(lua_State* L, const std::type_info& type, const char* name, std::vector<BaseLink> bases);
void addMethod(lua_State* L, ClassInfo& cls, const char* name, std::unique_ptr<Overload> overload);
void addConstructor(lua_State* L, ClassInfo& cls, std::unique_ptr<Overload> overload);
void addProperty(lua_State* L, ClassInfo& cls, const char* name, std::unique_ptr<Property> property);
void addConstant(lua_State* L, const ClassInfo& cls, const char* name, lua_Number value);

} // namespace detail

template <class T, class... Bases>
class Class {
public:
    Class(lua_State* L, const char* name)
        : state_(L),
          info_(&detail::registerClass(L, typeid(T), name,
                                       {detail::BaseLink{&detail::requireClass(L, typeid(Bases)), &upcast<Bases>}...}))
    {
    }

    // A member function, or any callable taking the object first. Several
    // callables under one name are overloads.
    template <class F>
    Class& method(const char* name, F function)
    {
        detail::addMethod(state_, *info_, name, detail::makeOverload(std::move(function)));
        return *this;
    }

    template <class G, class S>
    Class& property(const char* name, G getter, S setter)
    {
        detail::addProperty(state_, *info_, name,
                            std::make_unique<detail::AccessorProperty<T, G, S>>(qualified(name), std::move(getter),
                                                                                std::move(setter)));
        return *this;
    }

    template <class M>
        requires std::is_member_object_pointer_v<M>
    Class& property(const char* name, M member)
    {
        return property(name, member, member);
    }

    template <class G>
    Class& readOnly(const char* name, G getter)
    {
        return property(name, std::move(getter), nullptr);
    }

    // A member object (data member pointer or a callable returning a reference)
    // that scripts change in place, as in world.time.pause = true.
    template <class X>
    Class& reference(const char* name, X member)
    {
        detail::addProperty(state_, *info_, name,
                            std::make_unique<detail::ReferenceProperty<T, X>>(qualified(name), std::move(member)));
        return *this;
    }

    Class& constant(const char* name, lua_Number value)
    {
        detail::addConstant(state_, *info_, name, value);
        return *this;
    }

    // What the class's members do when used on a destroyed object, in place of
    // raising an error (see detail::DestroyedUse).
    Class& whenDestroyed(detail::DestroyedUse use)
    {
        info_->destroyedUse = std::move(use);
        return *this;
    }

    // Lets scripts create values owned by Lua: Name(arguments).
    template <class... A>
    Class& constructor()
    {
        detail::addConstructor(state_, *info_,
                               detail::makeOverload([](A... arguments) { return T(std::forward<A>(arguments)...); }));
        return *this;
    }

private:
    template <class B>
    static void* upcast(void* object)
    {
        return static_cast<B*>(static_cast<T*>(object));
    }

    std::string qualified(const char* name) const { return info_->name + "." + name; }

    lua_State* state_;
    detail::ClassInfo* info_;
};

} // namespace bind
