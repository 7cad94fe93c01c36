#pragma once
// One camera of a scene. So far its name, its view volume (the frustum that
// decides whether a shape is in view), its world matrix and view kind as the
// render frame draws through it, and the viewport fitted to the display's
// aspect; the scene owns its cameras.

#include <cstdint>

#include "core/Matrix43.h"
#include "platform/gfx/Types.h"
#include "render/RenderFrameServices.h"
#include "scene/camera/PVSData.h"
#include "script/Intersection.h"

class Scene;

class CameraCore : public RenderCamera {
public:
    static constexpr int NameSize = 128;
    // The aspect of a fixed aspect ratio.
    static constexpr float FixedAspect = 1.25f;

    // Keeps at most 127 characters of the name.
    CameraCore(Scene* scene, const char* name);

    const char* name() const { return name_; }
    Scene* scene() const { return scene_; }
    // The camera's view volume: a shape it intersects is in view.
    const Intersection& viewVolume() const { return frustum; }

    const Matrix43& worldMatrix() const override { return matrix; }
    int32_t viewKind() const override { return kind; }
    // The camera's passes that reflect, draw and move it; the scene draws
    // nothing through them yet.
    void updateMirror() override {}
    void setupReflection(const Vector&, const Vector&) override {}
    void updateMatrices() override {}
    void render(int32_t) override {}
    void setFov(float) override {}
    void update() override {}

    // The viewport of a width x height display: with a fixed aspect ratio a
    // display of another aspect gets the centred 1.25 part (cut towards zero).
    static gfx::Rect fitAspectRatio(const gfx::Rect& rect, int32_t width, int32_t height, bool fixedAspect);

    IntersectionFrustum frustum;
    Matrix43 matrix;
    // 10: the view kind follows the camera mode.
    int32_t kind = 10;
    // What the camera's last walk through the visibility areas reached.
    PVSData pvs;

private:
    Scene* scene_;
    char name_[NameSize] = {};
};
