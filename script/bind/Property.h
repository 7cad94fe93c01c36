#pragma once
// Properties of bound classes: values read and written through accessors or
// data members, and references to member objects.

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "script/bind/Context.h"
#include "script/bind/Convert.h"
#include "script/bind/Overload.h"

namespace bind::detail {

template <class R, class Self, class V>
std::type_identity<V> valueParameter(Signature<R, Self, V>);

// Values pushed with nothing that can throw or allocate.
template <class V>
concept PlainValue = Boolean<V> || Arithmetic<V> || Enumeration<V>;

// The type a setter takes: the data member's type, or the setter's value parameter.
template <class S>
struct SetterValue {
    using type = typename decltype(valueParameter(SignatureOf<S>{}))::type;
};
template <class S>
    requires std::is_member_object_pointer_v<S>
struct SetterValue<S> {
    template <class M, class C>
    static std::type_identity<M> memberType(M C::*);
    using type = typename decltype(memberType(std::declval<S>()))::type;
};

// A getter is a data member pointer or a callable taking the object (and
// optionally the state); a setter is a data member pointer, a callable taking
// the object and the value, or nothing (read-only: writes are ignored).
template <class T, class G, class S>
class AccessorProperty final : public Property {
public:
    AccessorProperty(std::string name, G getter, S setter)
        : Property(std::move(name)), getter_(std::move(getter)), setter_(std::move(setter))
    {
        if constexpr (plain())
            setQuickRead(&readPlain);
    }

    void push(lua_State* L, void* object, const Handle&, int) const override
    {
        T& self = *static_cast<T*>(object);
        if constexpr (std::is_member_object_pointer_v<G>) {
            Ret<typename SetterValue<G>::type>::push(L, self.*getter_);
        } else {
            using R = decltype(get(L, self));
            const int pushed = Ret<R>::push(L, get(L, self));
            if constexpr (std::is_same_v<R, Results>) {
                // The first value pushed is the property's value; none reads as nil.
                if (pushed == 0)
                    lua_pushnil(L);
                else if (pushed > 1)
                    lua_pop(L, pushed - 1);
            }
        }
    }

    bool writable() const override { return !std::is_null_pointer_v<S>; }

    void assign(lua_State* L, void* object, int valueIndex) const override
    {
        if constexpr (!std::is_null_pointer_v<S>) {
            using V = typename SetterValue<S>::type;
            if (Arg<V>::match(L, valueIndex) < 0) {
                std::string text = name() + ": expected ";
                Arg<V>::describe(L, text);
                text += ", got " + describeValue(L, valueIndex);
                throw CastError(text);
            }
            T& self = *static_cast<T*>(object);
            if constexpr (std::is_member_object_pointer_v<S>)
                self.*setter_ = Arg<V>::get(L, valueIndex);
            else
                std::invoke(setter_, self, Arg<V>::get(L, valueIndex));
        }
    }

private:
    // A number or boolean data member, or such a value from a getter that
    // cannot throw and takes no state.
    static constexpr bool plain()
    {
        if constexpr (std::is_member_object_pointer_v<G>)
            return PlainValue<typename SetterValue<G>::type>;
        else if constexpr (std::is_invocable_v<const G&, T&, lua_State*> || !std::is_nothrow_invocable_v<const G&, T&>)
            return false;
        else
            return PlainValue<std::invoke_result_t<const G&, T&>>;
    }

    static int readPlain(const Property& property, lua_State* L, void* object, const Handle&, int)
    {
        const auto& read = static_cast<const AccessorProperty&>(property);
        T& self = *static_cast<T*>(object);
        if constexpr (std::is_member_object_pointer_v<G>)
            return Ret<typename SetterValue<G>::type>::push(L, self.*read.getter_);
        else
            return Ret<std::invoke_result_t<const G&, T&>>::push(L, std::invoke(read.getter_, self));
    }

    decltype(auto) get(lua_State* L, T& self) const
    {
        if constexpr (std::is_invocable_v<const G&, T&, lua_State*>)
            return std::invoke(getter_, self, L);
        else
            return std::invoke(getter_, self);
    }

    G getter_;
    S setter_;
};

// A member object handed to Lua in place: `member` is a data member pointer or
// a callable returning a reference. The userdata refers to the live member.
template <class T, class X>
class ReferenceProperty final : public Property {
public:
    ReferenceProperty(std::string name, X member) : Property(std::move(name)), member_(std::move(member))
    {
        if constexpr (std::is_member_object_pointer_v<X> || std::is_nothrow_invocable_v<const X&, T&>)
            setQuickRead(&readKept);
    }

    void push(lua_State* L, void* object, const Handle& self, int selfIndex) const override
    {
        T& owner = *static_cast<T*>(object);
        auto& member = access(owner);
        using M = std::remove_const_t<std::remove_reference_t<decltype(member)>>;
        static_assert(BoundClass<M>, "a reference property refers to an object of a bound class");
        auto& target = const_cast<M&>(member);
        if (pushKeptMember(L, self, selfIndex, this, &target, typeid(M)))
            return;
        Lifetime* lifetime = nullptr;
        if constexpr (std::is_base_of_v<Lifetime, M>)
            lifetime = &target;
        pushMember(L, requireClass(L, typeid(M)), &target, lifetime, self, selfIndex, this);
    }

    bool writable() const override { return false; }
    void assign(lua_State*, void*, int) const override {}

private:
    // The userdata kept for the member when it is still the member's; else
    // the guarded push makes one.
    static int readKept(const Property& property, lua_State* L, void* object, const Handle& self, int selfIndex)
    {
        const auto& read = static_cast<const ReferenceProperty&>(property);
        auto& member = read.access(*static_cast<T*>(object));
        using M = std::remove_const_t<std::remove_reference_t<decltype(member)>>;
        if (pushKeptMember(L, self, selfIndex, &read, &member, typeid(M)))
            return 1;
        return readPropertyGuarded(L, self, property, selfIndex);
    }

    decltype(auto) access(T& owner) const
    {
        if constexpr (std::is_member_object_pointer_v<X>)
            return (owner.*member_);
        else
            return std::invoke(member_, owner);
    }

    X member_;
};

} // namespace bind::detail
