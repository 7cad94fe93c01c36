#pragma once
// The script object "World" (the Lua global "world"), through which scripts
// steer the game as a whole. So far it ends the game, reaches the game clock,
// sets the camera's view effect, and switches the current scene's sky, time of
// day, weather and rain.

#include <cstdint>
#include <functional>
#include <string>

#include "script/ScriptTime.h"
#include "script/bind/Lifetime.h"

struct lua_State;

// What the World asks of the game about the current scene's sky and rain; the
// game implements it. Each call does nothing (logged) without a scene.
class WorldSceneServices {
public:
    virtual ~WorldSceneServices() = default;
    // Whether the sky is shown (false without a scene), and showing or hiding it.
    virtual bool skyVisible() = 0;
    virtual void setSkyVisible(bool show) = 0;
    // The sky's light mode (1 without a scene) and weather (0 without one); a
    // new value is applied by the scene, which refuses one outside 0..3.
    virtual int32_t lightMode() = 0;
    virtual void setLightMode(int32_t mode) = 0;
    virtual int32_t weather() = 0;
    virtual void setWeather(int32_t weather) = 0;
    // Shows or hides the scene's rain; builds its rain map.
    virtual void showRain(bool show) = 0;
    virtual bool buildRainMap() = 0;
};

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

    // "sky", "light" and "weather": the current scene's sky; without the
    // game's services the values of a game without a scene.
    bool skyVisible() const { return scene && scene->skyVisible(); }
    void setSkyVisible(bool show)
    {
        if (scene)
            scene->setSkyVisible(show);
    }
    int32_t lightMode() const { return scene ? scene->lightMode() : 1; }
    void setLightMode(int32_t mode)
    {
        if (scene)
            scene->setLightMode(mode);
    }
    int32_t weather() const { return scene ? scene->weather() : 0; }
    void setWeather(int32_t value)
    {
        if (scene)
            scene->setWeather(value);
    }
    // "rain" and "build_rain": true whatever happened.
    bool showRain(bool show)
    {
        if (scene)
            scene->showRain(show);
        return true;
    }
    bool buildRain()
    {
        if (scene)
            scene->buildRainMap();
        return true;
    }

    // "time": pauses the game clock alone.
    ScriptTime time;
    std::function<bool(const char* name)> setCameraEffect;
    WorldSceneServices* scene = nullptr;
};

// Registers the Lua class "World" and sets the global "world".
void registerWorldScript(lua_State* state, ScriptWorld& world);
