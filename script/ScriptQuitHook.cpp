#include "script/ScriptQuitHook.h"

#include <lua.hpp>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "platform/window/Window.h"
#include "script/ScriptWorld.h"

namespace {

using Clock = std::chrono::steady_clock;

// VM instructions between two calls of the hook: cheap next to the work they do.
constexpr int HookInstructions = 10000;
// How often the hook reads the event queue.
constexpr std::chrono::milliseconds LookInterval{100};
constexpr const char* StoppedText = "script stopped: the game is quitting";

// One state runs the scripts, on the thread that runs the window.
Clock::time_point lastLook;
Clock::time_point waitingSince;
bool stopped = false;

bool quitOverdue()
{
    const Clock::time_point now = Clock::now();
    if (now - lastLook < LookInterval)
        return false;
    lastLook = now;
    if (!platform::window::quitRequestWaiting()) {
        waitingSince = {};
        return false;
    }
    if (waitingSince == Clock::time_point{})
        waitingSince = now;
    return now - waitingSince >= QuitGrace;
}

void quitHook(lua_State* L, lua_Debug*)
{
    if (!stopped) {
        if (!quitOverdue())
            return;
        stopped = true;
        engineLog().error("Script stopped: a quit request waited %lli ms while it ran",
                          static_cast<long long>(QuitGrace.count()));
        ScriptWorld::endGame();
        // From now on at every instruction, so that a script's own pcall loop
        // cannot catch every error and run on.
        lua_sethook(L, quitHook, LUA_MASKCOUNT, 1);
    }
    // Nothing here needs unwinding: the error jumps straight back to the engine's call.
    luaL_error(L, "%s", StoppedText);
}

} // namespace

void installQuitHook(lua_State* state)
{
    lastLook = {};
    waitingSince = {};
    stopped = false;
    lua_sethook(state, quitHook, LUA_MASKCOUNT, HookInstructions);
}
