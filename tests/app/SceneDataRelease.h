#pragma once
// Lets go of the scene, model, particle, sprite, sky and waypoint data a test
// of the game process loaded, so that the next test loads its own.

#include "core/GameCore.h"
#include "model/ModelDataManager.h"
#include "render/RenderCore.h"
#include "scene/ParticleData.h"
#include "scene/SceneDataManager.h"
#include "scene/SkyDataManager.h"
#include "scene/Sprite.h"
#include "scene/WaypointData.h"

namespace apptest {

inline void releaseSceneData()
{
    GameCore& core = GameCore::instance();
    RenderCore& render = core.render();
    sceneDataManager(render)->releaseAll();
    modelDataManager(render)->releaseAll();
    particleDataManager(render)->releaseAll();
    render.spriteData()->releaseAll();
    core.skyData().releaseAll();
    core.waypoints().releaseAll();
}

} // namespace apptest
