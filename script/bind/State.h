#pragma once
// Owner of a Lua state and of the binding data attached to it.

#include <memory>

#include <lua.hpp>

namespace bind {

namespace detail {
struct Context;
}

class State {
public:
    // A new state without libraries; valid() is false when Lua could not create one.
    State();
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    bool valid() const { return state_ != nullptr; }
    lua_State* get() const { return state_; }
    operator lua_State*() const { return state_; }

    void openStandardLibraries();
    // Closes the state (Lua collects every userdata first), then drops the
    // binding data. Closing twice closes nothing.
    void close();

private:
    lua_State* state_ = nullptr;
    std::unique_ptr<detail::Context> context_;
};

} // namespace bind
