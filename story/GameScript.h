#pragma once
// The script class "Game" and its one instance, the global "game": scripts load
// scenes, save, list, delete and restore games, end the game, read the session's
// progress and handler names, and reach a few configuration values and the
// tools.ini file beside the executable.

#include <string>

#include "script/bind/Lifetime.h"

struct lua_State;
class IniFile;
class RenderCore;
class SaveGame;
class ScriptVariable;

// The [game] keys read once at start-up: the first quest into the session, and
// the save-game picture's size (atoi, 320 x 240 by default) into the render core.
void readGameConfig(IniFile& config, RenderCore& render, SaveGame& session);

class GameScript : public bind::Lifetime {
public:
    explicit GameScript(SaveGame& session) : session(session) {}

    // Loads the scene of that name; only from a queued script event, since a
    // scene's own handlers run inside the scene the load replaces.
    bool load(const char* sceneName);
    bool save(const char* name, const ScriptVariable* title);
    // The listed save at `index` (0-based, oldest first) into a variable: its
    // date, title or time text; false (logged with the call site) for a bad
    // index or a null variable.
    bool dirText(int index, ScriptVariable* variable, int which);
    std::string dirName(int index);
    bool dirMap(int index, int slot);
    std::string readToolsVar(const char* section, const char* key, const char* fallback);
    bool writeToolsVar(const char* section, const char* key, const char* value);
    std::string getIniVar(const char* name, const char* fallback);

    SaveGame& session;
};

void registerGameScript(lua_State* state, GameScript& game);
