#pragma once
// The save-game object. So far it holds the game id, the current scene with its
// name, the loading flag and the release of the loaded scenes; no scene is loaded yet.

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
    // The current scene's name; "mainmenu" until a scene loads.
    std::string sceneName() const { return "mainmenu"; }
    // Set while a saved game is being loaded.
    bool loading() const { return loading_; }
    void setLoading(bool on) { loading_ = on; }

private:
    std::string gameId_;
    bool loading_ = false;
};
