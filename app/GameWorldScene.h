#pragma once
// The World's view of the game's current scene: its sky's visibility, light
// mode and weather, and its rain, through the game-level commands.

#include "script/ScriptWorld.h"

class GameCore;

class GameWorldScene final : public WorldSceneServices {
public:
    explicit GameWorldScene(GameCore& core) : core_(core) {}

    bool skyVisible() override;
    void setSkyVisible(bool show) override;
    int32_t lightMode() override;
    void setLightMode(int32_t mode) override;
    int32_t weather() override;
    void setWeather(int32_t value) override;
    void showRain(bool show) override;
    bool buildRainMap() override;

private:
    GameCore& core_;
};
