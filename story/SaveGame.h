#pragma once
// The save-game object. So far it holds the game id, the current scene with its
// name, the loading flag, the release of the loaded scenes and the load-progress
// display the resource repositories report to; no scene is loaded yet, so no
// progress run is under way and reports do nothing.

#include <cstdint>
#include <mutex>
#include <string>

#include "core/LoadProgress.h"

class Scene;

class SaveGame : public LoadProgress {
public:
    // Releases every loaded scene.
    bool reset() { return true; }
    void setGameId(std::string id) { gameId_ = std::move(id); }
    const std::string& gameId() const { return gameId_; }
    // The current scene, or null when none is loaded.
    Scene* currentScene() { return nullptr; }
    // The current scene's name; "mainmenu" until a scene loads.
    std::string sceneName() const { return "mainmenu"; }
    // Set while a saved game is being loaded.
    bool loading() const { return loading_; }
    void setLoading(bool on) { loading_ = on; }

    // Reports count only inside a progress run.
    void progress(int32_t phase, float fraction) override {}
    // The resource lock.
    std::recursive_mutex& progressLock() override { return resourceLock_; }

private:
    std::string gameId_;
    bool loading_ = false;
    std::recursive_mutex resourceLock_;
};
