#pragma once
// Walking characters for the tests: a model named "hero" with a character
// controller, the input core's outside services with the scene camera, camera
// mode and loading state of the test's choosing, and frame times of a fixed
// game-clock step.

#include <cstdint>
#include <memory>

#include "character/Character.h"
#include "core/GameCore.h"
#include "core/Time.h"
#include "input/InputCore.h"
#include "input/InputVirtualButton.h"
#include "input/MainCharacter.h"
#include "model/Model.h"

namespace charactertest {

// Camera kinds: the first-person view, a camera that follows the camera mode.
constexpr int32_t FirstPersonCamera = 4;
constexpr int32_t ModeCamera = 10;
constexpr int32_t ObserverMode = 0;
constexpr int32_t GameMode = 1;
constexpr int32_t DialogMode = 2;

class CameraServices : public InputServices {
public:
    void fireEvent(const char*) override {}
    void runScript(const char*) override {}
    int32_t cameraMode() override { return mode; }
    bool cameraStackActive() override { return stack; }
    bool sceneCurrent() override { return true; }
    ModelController* mainController() override { return character ? character->controller() : nullptr; }
    bool loadingSavedGame() override { return loading; }
    bool sceneCameraKind(int32_t& kind) override
    {
        kind = cameraKind;
        return cameraKind >= 0;
    }
    bool sceneCameraView(Matrix43&) override { return false; }
    void setObserverMoveFlag(uint32_t, bool, const CurrentTime&) override {}
    bool forwardKeyToStillFrames(int32_t, bool) override { return false; }
    bool virtualKeyDown(int32_t) override { return false; }
    MainCharacter mainCharacter() override
    {
        return {true, character ? character->handle().value() : 0u, character != nullptr, mainController()};
    }

    int32_t mode = GameMode;
    bool stack = false;
    bool loading = false;
    int32_t cameraKind = FirstPersonCamera;
    Model* character = nullptr;
};

// Puts the services in the game's input core for the scope of a test.
class ServicesScope {
public:
    explicit ServicesScope(InputServices& services) : saved_(GameCore::instance().input().services())
    {
        GameCore::instance().input().setServices(services);
    }
    ~ServicesScope() { GameCore::instance().input().setServices(saved_); }
    ServicesScope(const ServicesScope&) = delete;
    ServicesScope& operator=(const ServicesScope&) = delete;

private:
    InputServices& saved_;
};

// A frame of `delta` game seconds ending at `time`.
inline CurrentTime frame(double time, double delta)
{
    CurrentTime t;
    t.game.time = time;
    t.game.delta = delta;
    return t;
}

// The model "hero" with a character controller.
struct Hero {
    Hero()
    {
        model.setController(ModelController::CharacterType);
        services.character = &model;
    }
    Character& character() { return *static_cast<Character*>(model.controller()); }
    const AnimationControlState& state() { return character().animationState(); }

    Model model{"hero"};
    CameraServices services;
};

} // namespace charactertest
