#pragma once
// The save-game object. So far it holds the game id, the current scene and the
// release of the loaded scenes; no scene is loaded yet.

#include <string>

class Scene;

class SaveGame {
public:
    // Releases every loaded scene.
    bool reset() { return true; }
    void setGameId(std::string id) { gameId_ = std::move(id); }
    const std::string& gameId() const { return gameId_; }
    // The current scene, or null when none is loaded.
    Scene* currentScene() { return nullptr; }

private:
    std::string gameId_;
};
