#include "story/SaveGame.h"

#include "core/GameCore.h"
#include "core/Logger.h"
#include "render/RenderCore.h"
#include "scene/Scene.h"
#include "scene/SceneContext.h"
#include "scene/SceneDataManager.h"
#include "sound/SoundCore.h"
#include "story/QuestLogic.h"

SaveGame::SaveGame() = default;

// Scenes still held are deleted as they are: the game's release has reset it.
SaveGame::~SaveGame() = default;

Scene* SaveGame::loadScene(const char* name)
{
    SceneDataManager* data = sceneDataManager(GameCore::instance().render());
    if (!data)
        return nullptr;
    std::unique_ptr<Scene> scene = SceneContext::createScene(data->request(name ? name : "", true));
    if (!scene)
        return nullptr;
    if (!scene->initialize(Matrix43::identity())) {
        engineLog().error("\r\n\r\n>>CRITICAL ERROR:\r\n\r\n Failed scene [%s] initialization", scene->name());
        return nullptr;
    }
    // The scene before goes first: one scene of the game is loaded at a time.
    releaseScenes();
    scenes_.push_back(std::move(scene));
    Scene& loaded = *scenes_.back();
    currentScene_ = &loaded;
    loaded.push();
    GameCore::instance().sound().setScene(&loaded);
    return &loaded;
}

void SaveGame::releaseScenes()
{
    if (currentScene_ && !scenes_.empty())
        GameCore::instance().sound().setScene(nullptr);
    for (std::unique_ptr<Scene>& scene : scenes_) {
        if (currentScene_ == scene.get())
            currentScene_ = nullptr;
        scene->release();
    }
    scenes_.clear();
}

bool SaveGame::reset()
{
    // The model links switch off while the scene is still there.
    GameCore::instance().questLogic().reset();
    releaseScenes();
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
