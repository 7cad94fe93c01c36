/*
 * Builds and tears down the scene data repository, and finds it again by downcasting the one the
 * render core holds.
 */
#include "scene/SceneDataManager.h"

#include "render/RenderCore.h"

SceneDataManager::SceneDataManager(const ResourceServices& services, RenderCore& render)
    : Q7ResourceManager(resourcekinds::Scene, services, render)
{
}

SceneDataManager::~SceneDataManager()
{
    releaseAll();
}

SceneDataManager* sceneDataManager(RenderCore& render)
{
    return dynamic_cast<SceneDataManager*>(render.sceneData());
}
