#include "story/GameScript.h"

#include <string>

#include "core/GameCore.h"
#include "core/Logger.h"
#include "script/bind/Bind.h"
#include "story/SaveGame.h"

bool GameScript::load(const char* sceneName)
{
    if (!(session.flags & SaveGame::QueuedCallBit))
        return engineLog().error("Load NOT enabled from this script execution point (called from SCENE object event "
                                 "handler), use delayed call instead)");
    if (session.loadScene(sceneName))
        session.flags |= SaveGame::LoadedBit;
    else
        session.flags &= ~SaveGame::LoadedBit;
    if (!(session.flags & SaveGame::LoadedBit))
        return engineLog().error("Can't load scene [%s]", sceneName ? sceneName : "");
    return true;
}

void registerGameScript(lua_State* state, GameScript& game)
{
    bind::Class<GameScript> cls(state, "Game");
    cls.method("classof", [](GameScript&) { return std::string("Game"); })
        .method("load", [](GameScript& self, const char* sceneName) { return self.load(sceneName); })
        .method("state", [](GameScript& self) { return (self.session.flags & SaveGame::LoadedBit) != 0; });
    bind::setGlobal(state, "game", &game);
}
