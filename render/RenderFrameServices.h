#pragma once
// What the render core's frame needs of the layers above it: the current
// scene's camera, the camera modes, the scene's render update and shadows, the
// game clock, and the way out when the render objects cannot be made. The
// running game implements it; tests give doubles.

#include <array>
#include <cstdint>

#include "core/Matrix43.h"
#include "core/Vector.h"
#include "platform/gfx/Types.h"

namespace gfx = platform::gfx;

struct ShaderTransforms;

// The current scene's camera as the frame draws through it.
class RenderCamera {
public:
    virtual ~RenderCamera() = default;
    // The camera's world matrix, copied into the render camera matrix each frame.
    virtual const Matrix43& worldMatrix() const = 0;
    // How the camera draws the object contexts: 7 draws none; 10 follows the camera mode.
    virtual int32_t viewKind() const = 0;
    // The water mirror's reflection through this camera.
    virtual void updateMirror() = 0;
    // The reflected camera about the plane, and back to the camera's own matrices.
    virtual void setupReflection(const Vector& point, const Vector& normal) = 0;
    virtual void updateMatrices() = 0;
    // The camera's view, inverse view, projection and view x projection, as the
    // shader core and the fixed-function transforms draw through them.
    virtual void copyViewMatrices(ShaderTransforms& out) const = 0;
    // Draws the scene through the camera with a view kind (the screenshot).
    virtual void render(int32_t viewKind) = 0;
    // The camera's field of view (-1: its default), then its update.
    virtual void setFov(float fov) = 0;
    virtual void update() = 0;
    // The depth-of-field distances d0, d1, d2 (near limit, focus, far limit)
    // and the value d3 the depth pass reads.
    virtual std::array<float, 4> depthOfField() const = 0;
};

class RenderFrameServices {
public:
    // The scene's update phases of the scene render and of the mirror.
    static constexpr int32_t SceneRenderPhase = 18;
    static constexpr int32_t MirrorPhase = 2;

    virtual ~RenderFrameServices() = default;
    // The current scene's camera; none without a scene or camera, or while a
    // scene load or game restore runs.
    virtual RenderCamera* currentCamera() = 0;
    // A scene load or game restore is in progress.
    virtual bool loading() = 0;
    // The current scene has a name.
    virtual bool sceneNamed() = 0;
    // The camera mode held by the game and the effective one (Player while a camera stack runs).
    virtual int32_t cameraMode() = 0;
    virtual int32_t effectiveCameraMode() = 0;
    // The mode a screenshot is taken in, and the switch to a mode (with a fresh time snapshot).
    virtual int32_t screenshotCameraMode() = 0;
    virtual void setCameraMode(int32_t mode) = 0;
    // The game timer's time in seconds.
    virtual double gameTime() = 0;
    // The current scene's update phase of the scene render (18), or of the mirror (2).
    virtual void updateScene(int32_t phase) = 0;
    // The shadow pass of the current scene.
    virtual void renderShadows() = 0;
    // The scene's part of a back buffer of that size (letterboxed to the display's aspect).
    virtual gfx::Rect sceneViewport(int32_t width, int32_t height) = 0;
    // The render objects could not be made: the game loop ends with exit code 1.
    virtual void renderObjectsFailed() = 0;
};
