/*
 * Creates and closes a Lua state whose memory goes through the binding context, which is therefore
 * made before the state and dropped after it.
 */
#include "script/bind/State.h"

#include "core/Logger.h"
#include "script/bind/Context.h"

namespace bind {

namespace {

// An error outside every protected call: Lua ends the process after this.
int panic(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    engineLog().error("PANIC: unprotected error in call to Lua API (%s)", message ? message : "?");
    engineLog().flush();
    return 0;
}

} // namespace

State::State() : context_(std::make_unique<detail::Context>())
{
    state_ = lua_newstate(detail::allocate, context_.get());
    if (!state_) {
        context_.reset();
        return;
    }
    lua_atpanic(state_, panic);
    detail::attach(state_, *context_);
}

State::~State()
{
    close();
}

void State::openStandardLibraries()
{
    luaL_openlibs(state_);
}

void State::close()
{
    // lua_close still runs finalizers and frees blocks through the allocator, which was given the
    // context.
    if (state_)
        lua_close(state_);
    state_ = nullptr;
    context_.reset();
}

} // namespace bind
