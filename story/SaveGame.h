#pragma once
// The save-game object. So far it holds the game id, the scenes the game loaded
// and the current one with its name, the loading flag, the game reset (the quest
// state, the loaded scenes, then the physics model data and the physics SDK) and
// the load-progress display the resource repositories report to; no progress run
// is under way yet, so reports do nothing.

#include <cstdint>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "core/LoadProgress.h"
#include "physics/PhysicsCore.h"

class Scene;

class SaveGame : public LoadProgress {
public:
    SaveGame();
    ~SaveGame() override;
    SaveGame(const SaveGame&) = delete;
    SaveGame& operator=(const SaveGame&) = delete;

    // Makes the scene of that name through its scene data, initialises it at the
    // identity and pushes it; it becomes current, the scene before it is popped
    // and released. Null (logged) when the scene cannot be made or initialised.
    Scene* loadScene(const char* name);
    // The scenes loaded, the current one among them.
    const std::vector<std::unique_ptr<Scene>>& scenes() const { return scenes_; }
    // Pops, releases and deletes every loaded scene; none is current afterwards.
    void releaseScenes();

    // Bits of the session's flags: the last load succeeded; a queued script event
    // runs (loads are allowed only then).
    static constexpr uint32_t LoadedBit = 1u << 0;
    static constexpr uint32_t QueuedCallBit = 1u << 1;
    uint32_t flags = 0;

    // The game's reset: the quest state goes back to its start, the scenes are
    // let go, then the physics model data and the physics SDK.
    bool reset();
    // The physics core a reset releases; none until the game hands it over.
    void setPhysics(PhysicsCore* physics) { physics_ = physics; }
    void setGameId(std::string id) { gameId_ = std::move(id); }
    const std::string& gameId() const { return gameId_; }
    // The current scene, or null when none is loaded.
    Scene* currentScene() { return currentScene_; }
    // Makes a scene current (not owned; null for none).
    void setCurrentScene(Scene* scene) { currentScene_ = scene; }
    // The current scene's name; "mainmenu" until a scene loads.
    std::string sceneName() const;
    // Set while a saved game is being loaded.
    bool loading() const { return loading_; }
    void setLoading(bool on) { loading_ = on; }

    // Reports count only inside a progress run.
    void progress(int32_t phase, float fraction) override {}
    // The resource lock.
    std::recursive_mutex& progressLock() override { return resourceLock_; }

private:
    PhysicsCore* physics_ = nullptr;
    std::string gameId_;
    Scene* currentScene_ = nullptr;
    std::vector<std::unique_ptr<Scene>> scenes_;
    bool loading_ = false;
    std::recursive_mutex resourceLock_;
};
