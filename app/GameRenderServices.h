#pragma once
// The outside services of the render core's frame as the running game
// provides them: the current scene's camera and its render update, the camera
// modes, the game timer, the viewport fitted to the display, and the end of
// the game loop when the render objects cannot be made.

#include <optional>

#include "core/Matrix43.h"
#include "render/RenderFrameServices.h"

class CameraCore;

class GameRenderServices : public RenderFrameServices {
public:
    RenderCamera* currentCamera() override;
    bool loading() override;
    bool sceneNamed() override;
    int32_t cameraMode() override;
    int32_t effectiveCameraMode() override;
    int32_t screenshotCameraMode() override;
    void setCameraMode(int32_t mode) override;
    double gameTime() override;
    void updateScene(int32_t phase) override;
    void renderShadows() override;
    gfx::Rect sceneViewport(int32_t width, int32_t height) override;
    void renderObjectsFailed() override;

private:
    // The current scene's camera, none while a game loads.
    CameraCore* sceneCamera();

    // The view before a switch away from the game's mode and that mode, until
    // the switch back to it.
    std::optional<Matrix43> pictureView_;
    int32_t leftMode_ = 0;
};
