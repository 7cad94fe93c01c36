#pragma once
// Stops a script that runs on while the player asks to quit. A Lua count hook
// looks for a waiting quit request (a closed window, SIGINT or SIGTERM) a few
// times a second; one that the main loop leaves unanswered for QuitGrace means
// the loop is held inside a Lua call. The game then ends as world:quitGame ends
// it, and the hook raises an error in every script that runs on, so the call
// unwinds to the engine. Scripts have no time limit otherwise.

#include <chrono>

struct lua_State;

// How long a quit request may wait before a running script is stopped.
constexpr std::chrono::milliseconds QuitGrace{1000};

// Installs the hook on a new state and forgets an earlier state's stop.
void installQuitHook(lua_State* state);
