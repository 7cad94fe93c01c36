// The game's camera commands: applying the camera mode to the current scene's
// camera, the places scripts name as world matrices, and the focus target.

#include "core/GameCore.h"

#include <cstring>
#include <string>

#include "input/ModelController.h"
#include "core/CoreServices.h"
#include "core/GameObject.h"
#include "core/Logger.h"
#include "core/Matrix43.h"
#include "core/TextUtils.h"
#include "core/Time.h"
#include "input/InputCore.h"
#include "model/Model.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/camera/CameraCore.h"
#include "story/SaveGame.h"

namespace {

// Indexed by the camera mode, so the order must follow the mode numbers; the twelve names cover
// 0..11. They serve the log only.
constexpr const char* CameraModeNames[] = {"Observer", "Game",   "Dialog", "DialogCursor", "Fixed", "Movie",
                                           "Stillframe", "Editor", "EditorFly", "2d",      "3d",    "Player"};

// A number outside the table gives an empty name, so logging a mode can't read past the array.
const char* cameraModeName(int32_t mode)
{
    return mode >= 0 && mode < static_cast<int32_t>(std::size(CameraModeNames)) ? CameraModeNames[mode] : "";
}

} // namespace

// Null counts as an empty mask. The cut to 127 characters comes before the comparison, so setting
// the same overlong mask twice is not seen as a change.
bool GameCore::setCameraMask(const char* mask)
{
    const std::string wanted = std::string(mask ? mask : "").substr(0, 127);
    if (wanted != cameraMask_) {
        cameraMask_ = wanted;
        if (logFlags_ & debugflags::CameraLog)
            logger_->gameInfo("Set camera mask to [%s]", cameraMask_.c_str());
    }
    return true;
}

// Works on the cameraMode_ already stored, so setCameraMode assigns it before calling. It returns
// true even without a scene or camera.
bool GameCore::applyCameraMode(bool retarget, const CurrentTime& time)
{
    input_->syncCameraMode();
    const bool stack = (stateFlags_ & stateflags::CameraStackActive) != 0;
    const int32_t effective = effectiveCameraMode();
    if (logFlags_ & debugflags::CameraLog)
        logger_->gameInfo("Set camera mode to [%s]. Now camera in [%s]", cameraModeName(cameraMode_),
                          cameraModeName(effective));
    Scene* scene = saveGame_->currentScene();
    // Movement input survives only in plain Game mode; any other mode, or an active camera stack,
    // clears what the main character's controller still holds.
    if (scene && (stack || cameraMode_ != cameramode::Game)) {
        if (ModelController* controller = scene->mainCharacter().controller)
            controller->clearMoveInput();
    }
    // Stays false without a scene or camera or during loading, so the View2d flag is then cleared,
    // not left over from before.
    bool view2d = false;
    if (CameraCore* camera = scene && !saveGame_->loading() ? scene->camera() : nullptr) {
        camera->restartAuto(time, retarget);
        // The view is 2D by the mode itself, by the camera's own source, or by a camera that
        // follows the mode when that mode's source is a 2D sprite. Still frames outside the stack
        // override all three.
        view2d = effective == cameramode::Mode2d || camera->source == camerasource::Sprite2d ||
                 (camera->source == camerasource::FollowMode && modeSource(effective) == camerasource::Sprite2d);
        if (!stack && cameraMode_ == cameramode::Stillframe)
            view2d = false;
    }
    stateFlags_ = view2d ? stateFlags_ | stateflags::View2d : stateFlags_ & ~stateflags::View2d;
    // This block only looks up the sprite that shares the scene's name and logs the result; a
    // missing one doesn't undo the mode.
    if (!stack && cameraMode_ == cameramode::Mode2d) {
        GameObject* screen = scene ? findSprite(scene->name(), true).get() : nullptr;
        if (!screen)
            logger_->error("Fail assign camera position to NULL screen");
        else if (logFlags_ & debugflags::CameraLog)
            logger_->gameInfo("Assign camera position to screen [%s]", screen->name());
    }
    return true;
}

// The name may be "%camera%", an object, "object:bone" or a waypoint, which is tried only when no
// object matches. Flag 4 falls back to the object's own matrix when the bone is missing; flag 16
// together with 4 fails silently instead.
bool GameCore::get_pose(Matrix43& out, const char* name, const char* bone, uint32_t flags)
{
    std::string wanted = asciiLowerCase(std::string(name ? name : "").substr(0, 127));
    Scene* scene = saveGame_->currentScene();
    if (wanted == "%camera%") {
        CameraCore* camera = scene && !saveGame_->loading() ? scene->camera() : nullptr;
        if (camera)
            out = camera->matrix;
        return camera != nullptr;
    }
    if (wanted.empty())
        return logger_->error("Can't map entity pose [%s]", wanted.c_str());
    std::string boneOfName;
    // "hero:head" gives object "hero" and bone "head". The bone part must be copied before the
    // resize cuts it off.
    if (const std::size_t colon = wanted.find(':'); colon != std::string::npos) {
        boneOfName = wanted.substr(colon + 1);
        wanted.resize(colon);
    }
    // While the main dialog plays, names are its aliases.
    GameObject* object =
        (isDialogPlaying() ? dialogAliasObject(wanted.c_str()) : findObject(wanted.c_str(), false)).get();
    if (!object) {
        if (Q7Pose* waypoint = findWaypoint(wanted.c_str(), true)) {
            out = waypoint->matrix;
            return true;
        }
        return logger_->error("Can't find object or waypoint position with name [%s]", wanted.c_str());
    }
    // Flag 2 asks a model to be drawn and animated this frame whatever its
    // areas say: its frame phase clears the request again.
    if (auto* model = (flags & 2) ? dynamic_cast<Model*>(object) : nullptr)
        model->flags2 |= modelflag2::ForceVisible;
    const std::string given = bone ? bone : "";
    // The bone argument wins unless flag 8 prefers the one in the name: "hero:head" with bone
    // "hand" uses "hand", or "head" with flag 8. Only the bone in the name has been lower-cased.
    const std::string used = given.empty() || ((flags & 8) && !boneOfName.empty()) ? boneOfName : given;
    if (used.empty())
        return object->worldMatrix(out);
    const int32_t index = object->findBone(used.c_str());
    if (index < 0) {
        if (flags & 4)
            return (flags & 16) ? false : object->worldMatrix(out);
        return logger_->error("get_pose: Can't find bone [%s] in model [%s]", used.c_str(), wanted.c_str());
    }
    if (!object->boneWorldMatrix(out, index))
        return false;
    // Turns the bone's axes a quarter turn about axis 0: (0,1,0) and (0,0,1) become (0,0,-1) and
    // (0,1,0). The copy is needed because axis 1 is overwritten before axis 2 takes its old value.
    const Vector second = out.axis(1);
    out.axis(1) = -out.axis(2);
    out.axis(2) = second;
    return true;
}

bool GameCore::findFocusTarget(Matrix43& cameraMatrix, bool withDialog)
{
    return findFocusTarget(cameraMatrix, withDialog, ObjectHandle());
}

// Only the position is replaced; the caller's rotation stays, and on failure the whole matrix is
// untouched.
bool GameCore::findFocusTarget(Matrix43& cameraMatrix, bool withDialog, ObjectHandle model)
{
    Scene* scene = saveGame_->currentScene();
    Matrix43 head;
    if (!scene || !scene->findFocusTarget(head, withDialog, model))
        return false;
    cameraMatrix.translation() = head.translation();
    return true;
}

// Unlike "%camera%" in get_pose, this also answers while a game is loading.
bool GameCore::currentCameraMatrix(Matrix43& out)
{
    Scene* scene = saveGame_->currentScene();
    CameraCore* camera = scene ? scene->camera() : nullptr;
    if (!camera)
        return false;
    out = camera->matrix;
    return true;
}

// The constructor binds this to the script World's camera effect. A camera is not used during
// loading, so such a call is logged as an error.
bool GameCore::setCameraEffect(const char* name)
{
    Scene* scene = saveGame_->currentScene();
    CameraCore* camera = scene && !saveGame_->loading() ? scene->camera() : nullptr;
    if (!camera)
        return logger_->error("Can't set effect [%s] to camera [%s]: Effect NOT found", name ? name : "", "(null)");
    return camera->setEffect(name);
}
