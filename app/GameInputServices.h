#pragma once
// The outside services of the input core as the running game provides them:
// scripts, camera mode and flags from GameCore, the main character and camera of
// the current scene, and the still-frame screens.

#include "input/InputVirtualButton.h"

class GameInputServices : public InputServices {
public:
    void fireEvent(const char* function) override;
    void runScript(const char* function) override;
    int32_t cameraMode() override;
    bool cameraStackActive() override;
    bool sceneCurrent() override;
    ModelController* mainController() override;
    MainCharacter mainCharacter() override;
    bool loadingSavedGame() override;
    bool sceneCameraKind(int32_t& kind) override;
    bool sceneCameraView(Matrix43& view) override;
    void setObserverMoveFlag(uint32_t bit, bool on, const CurrentTime& time) override;
    bool forwardKeyToStillFrames(int32_t action, bool down) override;
    bool virtualKeyDown(int32_t virtualKey) override;
};
