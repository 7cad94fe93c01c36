// What a scene answers about its cameras: the current camera, the fog end and
// the focus target of the depth of field.

#include <cmath>

#include "core/GameCore.h"
#include "core/GameObject.h"
#include "model/Model.h"
#include "render/RenderCore.h"
#include "scene/Scene.h"
#include "scene/SceneObjectFactory.h"
#include "scene/camera/CameraConfig.h"
#include "scene/camera/CameraCore.h"

namespace {

// A candidate's head must stand at least this steeply in front of the camera.
constexpr float MinimumFocusAngle = 0.35f;
// The camera mode whose free camera focuses on no one.
constexpr int32_t FreeCameraMode = 10;

// Shown, in view, a character of the story rather than an NPC, and active.
bool isFocusCandidate(const GameObject* object)
{
    const auto* model = dynamic_cast<const Model*>(object);
    constexpr uint32_t wanted = modelflag::Shown | modelflag::InView | modelflag::NonNpcCharacter;
    return model && (model->flags & wanted) == wanted && model->hasFlag2(modelflag2::Active);
}

} // namespace

CameraCore* Scene::camera() const
{
    if (currentCamera < 0 || currentCamera >= static_cast<int32_t>(cameras.size()))
        return nullptr;
    return cameras[static_cast<std::size_t>(currentCamera)].get();
}

ActionCamera* Scene::actionCamera()
{
    return camera();
}

bool Scene::cameraKind(int32_t& out) const
{
    const CameraCore* current = camera();
    if (current)
        out = current->viewKind();
    return current != nullptr;
}

bool Scene::cameraView(Matrix43& out) const
{
    const CameraCore* current = camera();
    if (current)
        out = current->matrix;
    return current != nullptr;
}

float Scene::fogEnd() const
{
    return sky_ ? GameCore::instance().render().skyAtmosphere.fogEnd : cameraClipConfig().clipFar;
}

bool Scene::findFocusTarget(Matrix43& out, bool withDialog, ObjectHandle focused) const
{
    if (GameObject* dialog = withDialog ? mainDialog.get() : nullptr)
        return sceneObjectFactory().dialogFocusTarget(*dialog, out, focused);
    if (cameras.empty() || GameCore::instance().effectiveCameraMode() == FreeCameraMode)
        return false;
    const Matrix43& view = cameras.front()->viewMatrix;
    const CameraClipConfig& clip = cameraClipConfig();
    // The best head within the steep angle, and the best of all candidates.
    float steepDepth = 0.0f, anyDepth = 0.0f;
    Matrix43 steepHead, anyHead;
    bool steep = false, any = false;
    for (int32_t word : list(List::Models).items) {
        GameObject* model = ObjectHandle(static_cast<uint32_t>(word)).get();
        if (!isFocusCandidate(model))
            continue;
        Matrix43 head;
        headMatrix(*model, head);
        Vector p = head.translation();
        p.transform(view);
        const float distance = p.length();
        const float depth = -p.z;
        const float angle = std::atan2(depth, std::sqrt(p.x * p.x + p.y * p.y));
        if (distance > clip.dofMaximumFocusAimDistance || angle < MinimumFocusAngle)
            continue;
        if (depth > 0.0f && angle >= clip.dofMaximumFocusAngle && (!steep || depth > steepDepth)) {
            steep = true;
            steepDepth = depth;
            steepHead = head;
        }
        if (depth > 0.0f && (!any || depth > anyDepth)) {
            any = true;
            anyDepth = depth;
            anyHead = head;
        }
    }
    if (!steep && !any)
        return false;
    out = steep ? steepHead : anyHead;
    return true;
}
