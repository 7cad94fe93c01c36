#pragma once
// A scene (game object kind 3): the world the player is in, with its objects,
// characters, cameras and timers. So far its name and what the layers below ask
// of the current scene (its main character, its camera's view, its own timers);
// no scene loads yet, so SaveGame::currentScene answers none and the answers
// below are those of a scene that has none of them.

#include <cstdint>

#include "core/GameObject.h"
#include "input/MainCharacter.h"

struct Matrix43;
class TimerCore;

class Scene : public GameObject {
public:
    explicit Scene(const char* name) : GameObject(name) {}

    GameObjectKind kind() const override { return GameObjectKind::Scene; }
    const char* name() const override { return nameField(); }
    ObjectHandle ownerHandle() const override { return {}; }
    bool push() override { return true; }
    bool pop(int32_t) override { return true; }
    int write(DataStream&) override { return 0; }
    int read(DataStream&) override { return 0; }
    bool validate() override { return true; }
    bool updateSubStep(const CurrentTime&, int32_t) override { return true; }
    bool updateSubStepLate(const CurrentTime&, int32_t) override { return true; }
    bool updateFrame(const CurrentTime&, int32_t) override { return true; }
    bool updateRender(const CurrentTime&, int32_t) override { return true; }
    bool setupLighting() override { return true; }
    bool release() override { return true; }

    // The scene's main character as the input system sees it.
    MainCharacter mainCharacter() const { return {true, 0, false, nullptr}; }
    // The kind and the view matrix of the scene's current camera; false without one.
    bool cameraKind(int32_t&) const { return false; }
    bool cameraView(Matrix43&) const { return false; }
    // Re-applies the volumes of the scene's own sounds; false if one failed. The
    // scene holds no sounds yet.
    bool updateSounds(bool) { return true; }
    // The scene's own timers, saved with it; null until the scene holds them.
    TimerCore* timers() { return nullptr; }
};
