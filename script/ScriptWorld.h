#pragma once
// The script object "World" (the Lua global "world"), through which scripts
// steer the game as a whole. So far it ends the game, reaches the game clock and
// sets the camera's view effect.

#include <functional>
#include <string>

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

    // "camera_effect": the named view effect on the current scene's camera; the
    // game sets how (false when there is none).
    bool cameraEffect(const std::string& name) { return setCameraEffect ? setCameraEffect(name.c_str()) : false; }

    // "time": pauses the game clock alone.
    ScriptTime time;
    std::function<bool(const char* name)> setCameraEffect;
};

// Registers the Lua class "World" and sets the global "world".
void registerWorldScript(lua_State* state, ScriptWorld& world);
