#include "story/SaveGame.h"

#include "core/GameCore.h"
#include "scene/Scene.h"
#include "story/QuestLogic.h"

bool SaveGame::reset()
{
    // The model links switch off while the scene is still there.
    GameCore::instance().questLogic().reset();
    currentScene_ = nullptr;
    if (physics_) {
        physics_->clearModelData();
        physics_->release();
    }
    return true;
}

std::string SaveGame::sceneName() const
{
    return currentScene_ ? currentScene_->name() : "mainmenu";
}
