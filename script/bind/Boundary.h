#pragma once
// The boundary between Lua and C++. Debian's Lua is C and raises errors with
// longjmp, which must never cross a C++ frame that still has objects to
// destroy. Every C function of the binding layer is therefore an `entry`: the
// C++ work runs in `guarded`, which turns every exception into a fixed text,
// and only after that frame is gone does the entry raise the Lua error.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include <lua.hpp>

namespace bind::detail {

// A value could not be converted; the text says what was expected.
class CastError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A script did something the class does not allow; the text is the whole message.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Fixed-size text: nothing to destroy when Lua jumps over it. Longer texts are cut.
template <std::size_t N>
struct FixedText {
    static constexpr std::size_t Capacity = N;
    char text[N];
    std::size_t length;

    void assign(std::string_view part) noexcept
    {
        length = 0;
        text[0] = '\0';
        append(part);
    }
    void append(std::string_view part) noexcept
    {
        const std::size_t count = std::min(N - 1 - length, part.size());
        if (count > 0)
            std::memcpy(text + length, part.data(), count);
        length += count;
        text[length] = '\0';
    }
    std::string_view view() const noexcept { return {text, length}; }
};

using ErrorText = FixedText<1024>;

// Tells the state's cast-failed callback; an exception from it is dropped.
void reportCastFailed(lua_State* L, std::string_view text) noexcept;

// The work of an entry: returns the number of results it pushed. `where` names
// the bound function or property being run, for the message of a C++ exception.
using Body = int (*)(lua_State* L, std::string_view& where);

// Called inside a catch block: fills `error` from the exception being handled
// and tells the cast-failed callback about a CastError.
void describeException(lua_State* L, std::string_view where, ErrorText& error) noexcept;

// Raises `error` as a Lua error, with the position of the calling Lua code.
int raise(lua_State* L, const ErrorText& error);

// Runs `body(where)`; on an exception fills `error` and returns -1. Kept
// inline so that the body is called directly on the path every call takes.
template <class F>
int guarded(lua_State* L, ErrorText& error, F& body) noexcept
{
    std::string_view where;
    try {
        return body(where);
    } catch (...) {
        describeException(L, where, error);
    }
    return -1;
}

// Runs `body(where)` as the rest of a C function: its error is raised once the
// frame that caught it is gone. A function that did the first part of its work
// itself (nothing there may throw) hands the rest to this. Inline, as the
// whole of every bound call.
template <class F>
[[gnu::always_inline]] inline int finishGuarded(lua_State* L, F body)
{
    ErrorText error;
    const int results = guarded(L, error, body);
    if (results < 0)
        return raise(L, error);
    return results;
}

template <Body body>
int entry(lua_State* L)
{
    return finishGuarded(L, [L](std::string_view& where) { return body(L, where); });
}

} // namespace bind::detail

namespace bind {
// Thrown by bound code to refuse what a script asked: a Lua error with this text.
using detail::ScriptError;
} // namespace bind
