// The game-level rain commands and the World's view of the current scene's
// sky and rain.

#include "app/GameWorldScene.h"

#include "core/GameCore.h"
#include "core/Logger.h"
#include "scene/Scene.h"
#include "scene/SceneSky.h"

// The two failures are logged apart, so the log tells a missing scene from a map that could not be
// generated.
bool GameCore::buildRainMap()
{
    Scene* scene = currentScene();
    if (!scene)
        return logger_->error("Can't generate rain map: load scene first");
    if (!scene->generateRainMap())
        return logger_->error("Fail to generate rain map");
    return true;
}

void GameCore::visible_rain(bool show)
{
    // Nothing is returned, so the log is the only sign that the call had no effect.
    if (Scene* scene = currentScene())
        scene->showRain(show);
    else
        logger_->error("Can't change rain visibility: load scene first");
}

// A missing scene or a scene without a sky counts as not visible.
bool GameWorldScene::skyVisible()
{
    const Scene* scene = core_.currentScene();
    return scene && scene->sky() && scene->sky()->visible();
}

void GameWorldScene::setSkyVisible(bool show)
{
    const Scene* scene = core_.currentScene();
    // Without a sky the request is dropped with no message, unlike the light mode and weather
    // setters below, which log a missing scene.
    if (SceneSky* sky = scene ? scene->sky() : nullptr)
        sky->setVisible(show);
}

int32_t GameWorldScene::lightMode()
{
    const Scene* scene = core_.currentScene();
    // Without a sky the mode reads as 1, whereas weather() falls back to 0.
    return scene && scene->sky() ? static_cast<int32_t>(scene->sky()->lightMode()) : 1;
}

void GameWorldScene::setLightMode(int32_t mode)
{
    // The change goes through the scene and not straight to its sky, although the getter reads the
    // sky.
    if (Scene* scene = core_.currentScene())
        scene->applyLightMode(mode);
    else
        core_.logger().error("Can't set sky light mode: load scene first");
}

int32_t GameWorldScene::weather()
{
    const Scene* scene = core_.currentScene();
    return scene && scene->sky() ? static_cast<int32_t>(scene->sky()->weather()) : 0;
}

void GameWorldScene::setWeather(int32_t value)
{
    if (Scene* scene = core_.currentScene())
        scene->applyWeather(value);
    else
        core_.logger().error("Can't set sky weather: load scene first");
}

void GameWorldScene::showRain(bool show) { core_.visible_rain(show); }

bool GameWorldScene::buildRainMap() { return core_.buildRainMap(); }
