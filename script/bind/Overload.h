#pragma once
// Bound functions: every overload of one Lua name, chosen at each call by the
// number and the Lua types of the arguments. Each argument scores 0 for an
// exact fit, 1 for nil taken as a null pointer or text, one per base-class step
// for an object, 4 for bind::Value; extra arguments of a function taking
// lua_State* add 100. The lowest total wins; a tie goes to the overload
// registered first. A name with a single overload calls it directly, with no
// scoring and no virtual call.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "script/bind/Boundary.h"
#include "script/bind/Convert.h"

namespace bind::detail {

template <class R, class... P>
struct Signature {
    using Result = R;
};

// The signature of a callable as Lua sees it: a member function takes its
// object first; a lambda or function object is seen through its call operator.
template <class M>
struct CallOperator;
template <class R, class L, class... P>
struct CallOperator<R (L::*)(P...) const> : Signature<R, P...> {};
template <class R, class L, class... P>
struct CallOperator<R (L::*)(P...) const noexcept> : Signature<R, P...> {};

template <class F>
struct SignatureOf : CallOperator<decltype(&F::operator())> {};

template <class R, class... P>
struct SignatureOf<R (*)(P...)> : Signature<R, P...> {};
template <class R, class... P>
struct SignatureOf<R (*)(P...) noexcept> : Signature<R, P...> {};

#define BIND_MEMBER_SIGNATURE(qualifiers, self)                                                    \
    template <class R, class C, class... P>                                                          \
    struct SignatureOf<R (C::*)(P...) qualifiers> : Signature<R, self, P...> {};                     \
    template <class R, class C, class... P>                                                          \
    struct SignatureOf<R (C::*)(P...) qualifiers noexcept> : Signature<R, self, P...> {};
BIND_MEMBER_SIGNATURE(, C&)
BIND_MEMBER_SIGNATURE(const, const C&)
#undef BIND_MEMBER_SIGNATURE

class Overload {
public:
    virtual ~Overload() = default;
    // A score (lower is better) when the `count` arguments from `first` fit, else -1.
    virtual int match(lua_State* L, int first, int count) const = 0;
    // Calls with the arguments from `first`; returns the number of results pushed.
    virtual int invoke(lua_State* L, int first) const = 0;
    // The parameter list, such as "(World, string)".
    virtual void describe(lua_State* L, std::string& out) const = 0;
    // The Lua function of a set holding only this overload (the overload is its upvalue).
    virtual lua_CFunction direct() const = 0;

    // Made a member of `set`, whose name and first argument the direct function
    // then finds here, with no further lookup.
    void join(const OverloadSet& set, std::string_view setName, int first)
    {
        set_ = &set;
        setName_ = setName;
        first_ = first;
    }

protected:
    const OverloadSet* set_ = nullptr;
    std::string_view setName_;
    int first_ = 1;
};

class OverloadSet {
public:
    // `first` is the stack index of the first argument (2 for constructors,
    // which get the class table first); `owner` is the class of a method set.
    OverloadSet(std::string name, int first, const ClassInfo* owner = nullptr)
        : name_(std::move(name)), first_(first), owner_(owner)
    {
    }
    // Its overloads point back to it.
    OverloadSet(const OverloadSet&) = delete;
    OverloadSet& operator=(const OverloadSet&) = delete;

    void add(std::unique_ptr<Overload> overload)
    {
        overload->join(*this, name_, first_);
        overloads_.push_back(std::move(overload));
    }
    // Calls the best overload; throws CastError when none fits.
    int dispatch(lua_State* L) const;
    const std::string& name() const { return name_; }
    // A call whose `count` arguments no overload takes: a method called on a
    // destroyed object of a class that says what then happens does that
    // (returns the number of results); anything else throws the CastError.
    int noOverloadFits(lua_State* L, int count) const;

    // Pushes the Lua function that calls this set; push it again after adding
    // an overload.
    void pushFunction(lua_State* L);

private:
    std::string name_;
    int first_;
    const ClassInfo* owner_;
    std::vector<std::unique_ptr<Overload>> overloads_;
};

template <class F, class R, class... P>
class FunctionOverload final : public Overload {
public:
    explicit FunctionOverload(F function) : function_(std::move(function)) {}

    int match(lua_State* L, int first, int count) const override
    {
        if (count < required || (!variadic && count > required))
            return -1;
        const int score = matchEach(L, first, std::index_sequence_for<P...>{});
        return score < 0 ? -1 : score + (count > required ? extraPenalty : 0);
    }

    int invoke(lua_State* L, int first) const override { return call(L, first, std::index_sequence_for<P...>{}); }

    void describe([[maybe_unused]] lua_State* L, std::string& out) const override
    {
        out += '(';
        [[maybe_unused]] bool comma = false;
        (describeOne<P>(L, out, comma), ...);
        if (variadic)
            out += comma ? ", ..." : "...";
        out += ')';
    }

    lua_CFunction direct() const override { return &entry<directBody>; }

private:
    static int directBody(lua_State* L, std::string_view& where)
    {
        const auto& self = static_cast<const FunctionOverload&>(
            *static_cast<const Overload*>(lua_touserdata(L, lua_upvalueindex(1))));
        where = self.setName_;
        const int count = lua_gettop(L) - self.first_ + 1;
        const int results = self.callIfFits(L, self.first_, count, std::index_sequence_for<P...>{});
        return results < 0 ? self.set_->noOverloadFits(L, count) : results;
    }

    // Matches and calls in one pass: objects found by the match are not looked up again.
    template <std::size_t... I>
    int callIfFits(lua_State* L, int first, int count, std::index_sequence<I...>) const
    {
        if (count < required || (!variadic && count > required))
            return -1;
        [[maybe_unused]] void* found[sizeof...(P) + 1] = {};
        bool fits = true;
        ((fits = fits && matchKeeping<P>(L, first + offset[I], found[I]) >= 0), ...);
        if (!fits)
            return -1;
        if constexpr (std::is_void_v<R>) {
            std::invoke(function_, getKept<P>(L, first + offset[I], found[I])...);
            return 0;
        } else {
            return Ret<R>::push(L, std::invoke(function_, getKept<P>(L, first + offset[I], found[I])...));
        }
    }

    static constexpr std::array<int, sizeof...(P) + 1> offsets()
    {
        std::array<int, sizeof...(P) + 1> out{};
        std::size_t i = 0;
        int next = 0;
        ((out[i++] = next, next += Arg<P>::arity), ...);
        out[i] = next;
        return out;
    }
    static constexpr std::array<int, sizeof...(P) + 1> offset = offsets();
    static constexpr int required = offset[sizeof...(P)];
    static constexpr bool variadic = (std::is_same_v<P, lua_State*> || ...);
    static constexpr int extraPenalty = 100;

    template <std::size_t... I>
    static int matchEach([[maybe_unused]] lua_State* L, [[maybe_unused]] int first, std::index_sequence<I...>)
    {
        int score = 0;
        bool fits = true;
        [[maybe_unused]] auto one = [&](int s) {
            if (s < 0)
                fits = false;
            else
                score += s;
        };
        (one(fits ? Arg<P>::match(L, first + offset[I]) : -1), ...);
        return fits ? score : -1;
    }

    template <std::size_t... I>
    int call([[maybe_unused]] lua_State* L, [[maybe_unused]] int first, std::index_sequence<I...>) const
    {
        if constexpr (std::is_void_v<R>) {
            std::invoke(function_, Arg<P>::get(L, first + offset[I])...);
            return 0;
        } else {
            return Ret<R>::push(L, std::invoke(function_, Arg<P>::get(L, first + offset[I])...));
        }
    }

    template <class Q>
    static void describeOne(lua_State* L, std::string& out, bool& comma)
    {
        if constexpr (Arg<Q>::arity > 0) {
            if (comma)
                out += ", ";
            Arg<Q>::describe(L, out);
            comma = true;
        }
    }

    F function_;
};

template <class F, class R, class... P>
std::unique_ptr<Overload> makeOverload(F function, Signature<R, P...>)
{
    return std::make_unique<FunctionOverload<F, R, P...>>(std::move(function));
}

template <class F>
std::unique_ptr<Overload> makeOverload(F function)
{
    return makeOverload(std::move(function), SignatureOf<F>{});
}

} // namespace bind::detail
