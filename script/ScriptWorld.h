#pragma once
// The script object "World" (the Lua global "world"), through which scripts
// steer the game as a whole: the camera mode and mask, pausing, the sky, time
// of day, weather and rain, light sets, the objects of the current scene by
// name or index, the cursor's pick, aim points, links, the World's own event
// handlers, the clipboard, web pages and the end of the game.

#include <cstdint>
#include <functional>
#include <string>

#include "script/ScriptEvent.h"
#include "script/ScriptTime.h"
#include "script/bind/Lifetime.h"

struct lua_State;

// What the World asks of the game; the game implements it. Each call works on
// the current scene and does nothing (logged where the game says so) without one.
class WorldServices {
public:
    virtual ~WorldServices() = default;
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

    // The game's camera mode, camera mask and paused bit.
    virtual int32_t cameraMode() = 0;
    virtual void setCameraMode(int32_t mode) = 0;
    virtual std::string cameraMask() = 0;
    virtual void setCameraMask(const char* mask) = 0;
    virtual bool paused() = 0;
    virtual void setPaused(bool on) = 0;
    // The language code of the run-time paths.
    virtual std::string language() = 0;
    // The fixed view at a camera waypoint; the first-person view's offsets.
    virtual bool setCameraPose(const char* waypointName, float distance) = 0;
    virtual void setFpsPose(float x, float y, float z) = 0;
    virtual void setFpsOffset(float distance) = 0;
    // The light set of a trigger area or camera, or (no trigger) the scene's default.
    virtual bool setLightSet(const char* triggerName, const char* setName, int32_t mode) = 0;
    // What the current camera's cursor points at: the object's name ("none"),
    // its action point's name (""), whether the cursor is in the camera's area,
    // the action layer's name ("none").
    virtual std::string actionModel() = 0;
    virtual std::string actionName() = 0;
    virtual bool cursorInCurrentArea() = 0;
    virtual std::string actionLayer() = 0;
    virtual bool setMainCharacter(const char* name) = 0;
    // The objects of a type's list (particles 0, models 1, sprites 11): their
    // count, a name by 0-based index, the 0-based index of a name (-1 for none).
    virtual int32_t objectCount(int32_t type) = 0;
    virtual std::string objectName(int32_t type, int32_t index) = 0;
    virtual int32_t findObjectIndex(int32_t type, const char* name) = 0;
    // Pushes the scene's object of that type (models 1, lights 9, particles 0,
    // sprites 11) and name, or nil; the number of values pushed.
    virtual int pushObject(lua_State* state, int32_t type, const char* name) = 0;
    virtual bool setPhysicsVisible(const char* element, bool visible) = 0;
    // Whether an aim waypoint ("aim_" + name) exists.
    virtual bool testObjectAim(const char* name) = 0;
    virtual bool catchAim(const char* name) = 0;
    // The aim point toward a target, from a second place when `from` is given.
    virtual bool alignAim(const char* name, const char* target, const char* from, bool withFrom) = 0;
    virtual bool setGroupVisibility(int32_t type, const char* namePart, bool visible) = 0;
    virtual bool linkObject(const char* name, const char* parent, const char* bone) = 0;
    virtual bool unlinkObject(const char* name) = 0;
    // The distance between two places scripts name (a missing one is the origin).
    virtual float distance(const char* first, const char* second) = 0;
    virtual bool importExternalTexture(const char* fileName) = 0;
};

class ScriptWorld : public bind::Lifetime {
public:
    // How handler messages name the owner of the World's handler table.
    static constexpr const char* ScriptTypeName = "struct ScriptWorld";
    // The longest clipboard text scripts read.
    static constexpr std::size_t ClipboardLimit = 1000;

    // Ends the main loop at its next test: the exit code becomes 2.
    void quitGame();
    // What quitGame does after its log line; the engine's own way to end the game.
    static void endGame();

    // "camera_effect": the named view effect on the current scene's camera; the
    // game sets how (false when there is none).
    bool cameraEffect(const std::string& name) { return setCameraEffect ? setCameraEffect(name.c_str()) : false; }

    // "sky", "light" and "weather": the current scene's sky; without the
    // game's services the values of a game without a scene.
    bool skyVisible() const { return game && game->skyVisible(); }
    void setSkyVisible(bool show);
    int32_t lightMode() const { return game ? game->lightMode() : 1; }
    void setLightMode(int32_t mode);
    int32_t weather() const { return game ? game->weather() : 0; }
    void setWeather(int32_t value);
    // "rain" and "build_rain": true whatever happened.
    bool showRain(bool show);
    bool buildRain();

    // "camera", "camera_mask", "pause", "picker_enable" and "clipboard".
    int32_t cameraMode() const { return game ? game->cameraMode() : 0; }
    void setCameraMode(int32_t mode);
    std::string cameraMask() const { return game ? game->cameraMask() : std::string(); }
    void setCameraMask(const char* mask);
    bool paused() const { return game && game->paused(); }
    void setPaused(bool on);
    static std::string clipboard();
    static void setClipboard(const std::string& text);

    // "setEvent" and "getEvent": the World's handler table, held by the script core.
    bool setEvent(int event, const char* function);
    const char* getEvent(int event) const;

    // "openWeb": an http or https address handed to the desktop's opener; any
    // other address, or an opener that did not start, is logged and false.
    static bool openWeb(const std::string& address);
    // "testObjectAim": "aim_" + name, cut to 127 characters.
    bool testObjectAim(const char* name);

    // "time": pauses the game clock alone.
    ScriptTime time;
    std::function<bool(const char* name)> setCameraEffect;
    WorldServices* game = nullptr;
    // The handler table the script core saves with the game.
    ScriptEventHandlers<ScriptWorld>* handlers = nullptr;
};

// Registers the Lua class "World", sets the global "world" and gives numbers
// the call that answers world:light(name).
void registerWorldScript(lua_State* state, ScriptWorld& world);
