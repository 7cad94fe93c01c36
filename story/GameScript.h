#pragma once
// The script class "Game" and its one instance, the global "game": scripts load
// the game's scenes through it.

#include "script/bind/Lifetime.h"

struct lua_State;
class SaveGame;

class GameScript : public bind::Lifetime {
public:
    explicit GameScript(SaveGame& session) : session(session) {}

    // Loads the scene of that name; only from a queued script event, since a
    // scene's own handlers run inside the scene the load replaces.
    bool load(const char* sceneName);

    SaveGame& session;
};

void registerGameScript(lua_State* state, GameScript& game);
