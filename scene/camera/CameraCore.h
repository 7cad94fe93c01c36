#pragma once
// One camera of a scene. So far its name and its view volume, the frustum that
// decides whether a shape is in view; the scene owns its cameras.

#include "script/Intersection.h"

class Scene;

class CameraCore {
public:
    static constexpr int NameSize = 128;

    // Keeps at most 127 characters of the name.
    CameraCore(Scene* scene, const char* name);

    const char* name() const { return name_; }
    Scene* scene() const { return scene_; }
    // The camera's view volume: a shape it intersects is in view.
    const Intersection& viewVolume() const { return frustum; }

    IntersectionFrustum frustum;

private:
    Scene* scene_;
    char name_[NameSize] = {};
};
