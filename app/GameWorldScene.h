/*
 * Lets scripts act on the game through one interface, with calls handed to the game core or to
 * something reached from it. It holds only a reference to the core and caches no scene, camera or
 * object, so an answer reflects the game at the moment of the call. Objects are picked out by
 * name, or by a type number together with a name or index.
 */
#pragma once
// The World's view of the game: the current scene's sky, rain, objects, cursor
// pick and aim points, and the game-level camera, pause and light-set commands.

#include "script/ScriptWorld.h"

class GameCore;

class GameWorldScene final : public WorldServices {
public:
    // The core is kept by reference and must outlive this object.
    explicit GameWorldScene(GameCore& core) : core_(core) {}

    bool skyVisible() override;
    void setSkyVisible(bool show) override;
    int32_t lightMode() override;
    void setLightMode(int32_t mode) override;
    int32_t weather() override;
    void setWeather(int32_t value) override;
    void showRain(bool show) override;
    bool buildRainMap() override;

    int32_t cameraMode() override;
    void setCameraMode(int32_t mode) override;
    std::string cameraMask() override;
    void setCameraMask(const char* mask) override;
    bool paused() override;
    void setPaused(bool on) override;
    std::string language() override;
    bool setCameraPose(const char* waypointName, float distance) override;
    void setFpsPose(float x, float y, float z) override;
    void setFpsOffset(float distance) override;
    bool setLightSet(const char* triggerName, const char* setName, int32_t mode) override;
    std::string actionModel() override;
    std::string actionName() override;
    bool cursorInCurrentArea() override;
    std::string actionLayer() override;
    bool setMainCharacter(const char* name) override;
    int32_t objectCount(int32_t type) override;
    std::string objectName(int32_t type, int32_t index) override;
    int32_t findObjectIndex(int32_t type, const char* name) override;
    // Returns the number of Lua values pushed, which is one even when the object is not found.
    int pushObject(lua_State* state, int32_t type, const char* name) override;
    bool setPhysicsVisible(const char* element, bool visible) override;
    bool testObjectAim(const char* name) override;
    bool catchAim(const char* name) override;
    // `from` counts only when withFrom is true.
    bool alignAim(const char* name, const char* target, const char* from, bool withFrom) override;
    bool setGroupVisibility(int32_t type, const char* namePart, bool visible) override;
    bool linkObject(const char* name, const char* parent, const char* bone) override;
    bool unlinkObject(const char* name) override;
    // A name that cannot be resolved is logged and does not stop the measurement.
    float distance(const char* first, const char* second) override;
    bool importExternalTexture(const char* fileName) override;

private:
    GameCore& core_;
};
