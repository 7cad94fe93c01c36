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
        .method("rain", &ScriptWorld::showRain)
        .method("build_rain", &ScriptWorld::buildRain)
        .property("sky", &ScriptWorld::skyVisible, &ScriptWorld::setSkyVisible)
        .property("light", &ScriptWorld::lightMode, &ScriptWorld::setLightMode)
        .property("weather", &ScriptWorld::weather, &ScriptWorld::setWeather)
        .constant("Clear", 0)
        .constant("Clouds", 1)
        .constant("Rain", 2)
        .constant("Fog", 3)
        .constant("Morning", 0)
        .constant("Day", 1)
        .constant("Evening", 2)
        .constant("Night", 3)
        .reference("time", &ScriptWorld::time);
    bind::setGlobal(L, "world", &world);
}
