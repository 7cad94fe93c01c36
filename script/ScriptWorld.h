#pragma once
// The script object "World" (the Lua global "world"), through which scripts
// steer the game as a whole. So far it ends the game and reaches the game clock.

#include "script/ScriptTime.h"
#include "script/bind/Lifetime.h"

struct lua_State;

class ScriptWorld : public bind::Lifetime {
public:
    // How handler messages name the owner of the World's handler table.
    static constexpr const char* ScriptTypeName = "struct ScriptWorld";

    // Ends the main loop at its next test: the exit code becomes 2.
    void quitGame();
    // What quitGame does after its log line; the engine's own way to end the game.
    static void endGame();

    // "time": pauses the game clock alone.
    ScriptTime time;
};

// Registers the Lua class "World" and sets the global "world".
void registerWorldScript(lua_State* state, ScriptWorld& world);
