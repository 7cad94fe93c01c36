#include "script/ScriptWorld.h"

#include "core/GameCore.h"
#include "core/Logger.h"
#include "script/bind/Bind.h"

void ScriptWorld::quitGame()
{
    GameCore::instance().logger().info("Called exit from script");
    endGame();
}

void ScriptWorld::endGame()
{
    GameCore& core = GameCore::instance();
    core.exitCode() = 2;
    core.stopThread();
    core.logger().systemInfo("Exit");
    core.logger().flush();
}

void registerWorldScript(lua_State* L, ScriptWorld& world)
{
    registerTimeScript(L);
    bind::Class<ScriptWorld>(L, "World")
        .method("classof", [](const ScriptWorld&) { return "World"; })
        .method("quitGame", &ScriptWorld::quitGame)
        .method("camera_effect", &ScriptWorld::cameraEffect)
        .reference("time", &ScriptWorld::time);
    bind::setGlobal(L, "world", &world);
}
