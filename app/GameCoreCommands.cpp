// The game-level commands scripts and the input reach the running game by: the
// camera mode, pausing, the main character and its controller, the lookups and
// lists of the current scene's objects by name or index, the light sets, the
// scene's timers, script events posted by the engine and the physics ray.

#include "core/GameCore.h"

#include <string>
#include <string_view>

#include "core/CoreServices.h"
#include "core/GameObject.h"
#include "core/IntArray.h"
#include "core/Logger.h"
#include "core/Matrix43.h"
#include "core/TextUtils.h"
#include "core/Time.h"
#include "core/Vector.h"
#include "input/InputCore.h"
#include "input/ModelController.h"
#include "model/Model.h"
#include "physics/PhysicsModel.h"
#include "physics/PhysicsQueries.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "script/ScriptEvent.h"
#include "story/SaveGame.h"

namespace {

// The object kinds that have a handle list in the scene, and the waypoint
// pseudo-kind of the index search.
constexpr int32_t ParticleListKind = 0;
constexpr int32_t ModelListKind = 1;
constexpr int32_t SpriteListKind = 11;
// Understood by findObjectIndex only; objectList has no list for it and returns null.
constexpr int32_t WaypointKind = 14;
// Must equal the last index of the mode names used for the camera log; a new mode has to extend
// both.
constexpr int32_t LastCameraMode = 11;
// Waypoint types of the light-set and camera-pose searches.
constexpr uint32_t TriggerWaypoint = 1;
constexpr uint32_t CameraWaypoint = 3;

// The main character's model of the scene, or null.
Model* mainCharacterModel(const Scene* scene)
{
    // The handle is tested for empty before it is resolved. The cast also turns a main character
    // that is not a Model into null, so callers need just one check.
    GameObject* object = scene && !scene->mainCharacterHandle.empty() ? scene->mainCharacterHandle.get() : nullptr;
    return dynamic_cast<Model*>(object);
}

// The list keeps handles as signed integers, hence the cast back. The index is not checked here:
// callers must keep it within 0..count-1 and expect null for an empty entry.
GameObject* listedSceneObject(const IntArray& list, int32_t index)
{
    const ObjectHandle handle(static_cast<uint32_t>(list.items[static_cast<std::size_t>(index)]));
    return handle.empty() ? nullptr : handle.get();
}

} // namespace

// Asking for the mode already set succeeds at once, without restarting the camera; a refused mode
// leaves the current one in place.
bool GameCore::setCameraMode(int32_t mode, const CurrentTime& time)
{
    if (mode == cameraMode_)
        return true;
    if (mode < 0 || mode > LastCameraMode)
        return logger_->error("Can't set game camera mode to invalid value [%i]. Valid range is 0..%i", mode,
                              LastCameraMode);
    const int32_t previous = cameraMode_;
    // Stored before applyCameraMode, which reads the member and gets no mode argument.
    cameraMode_ = mode;
    // Depends on the mode being left, not the one entered: leaving mode 4 retargets the camera,
    // leaving mode 2 or 3 does not.
    const bool retarget = previous != cameramode::Game && previous != 2 && previous != 3 &&
                          previous != cameramode::Stillframe;
    if (Scene* scene = saveGame_->currentScene()) {
        // Going from 2D to a still frame clears the pushed state, and leaving a still frame for
        // any mode sets it. Entering a still frame from another mode than 2D doesn't touch it.
        if (previous == cameramode::Mode2d && mode == cameramode::Stillframe)
            scene->setSpritesPushed(false);
        else if (previous == cameramode::Stillframe)
            scene->setSpritesPushed(true);
    }
    return applyCameraMode(retarget, time);
}

void GameCore::pause(bool on)
{
    logger_->info("Pause [%s]", on ? "ON" : "OFF");
    // Comparing with the flag makes repeated calls harmless: pausing twice needs only one resume.
    // The request is logged even when nothing changes.
    if (((stateFlags_ & stateflags::Paused) != 0) == on)
        return;
    stateFlags_ = on ? stateFlags_ | stateflags::Paused : stateFlags_ & ~stateflags::Paused;
    // Only the game clock stops. The real clock, which drives shader time, is not touched.
    clocks_->game.paused = on;
}

// No scene or no main character gives null silently; a main character that is not a Model is
// logged. The model itself may also have no controller, so callers must test the result either
// way.
ModelController* GameCore::getMainController()
{
    Scene* scene = saveGame_->currentScene();
    if (!scene || scene->mainCharacterHandle.empty())
        return nullptr;
    Model* model = mainCharacterModel(scene);
    if (!model) {
        logger_->error("Can't get main controller: Set main character first");
        return nullptr;
    }
    return model->controller();
}

// Resolves the name to a handle and leaves the scene's part to setMainCharacterObject; an empty
// handle stops here.
bool GameCore::setMainCharacter(const char* name)
{
    const ObjectHandle found = findObject(name, true);
    if (found.empty())
        return logger_->error("Can't set main character to object [%s]: Object NOT found", name ? name : "");
    return setMainCharacterObject(found);
}

bool GameCore::setMainCharacterObject(ObjectHandle object)
{
    Scene* scene = saveGame_->currentScene();
    if (!scene)
        return logger_->error("Can't set main character: load scene first");
    // The scene takes both the object and its handle, so the two must name the same object.
    return scene->setMainCharacter(object.get(), object);
}

// Only the model is told; the scene's handle is not cleared here, and takeMainCharacter uses that
// handle to pick the character up again. Having no main character counts as success.
bool GameCore::releaseMainCharacter()
{
    if (Model* model = mainCharacterModel(saveGame_->currentScene()))
        model->setMainCharacter(false);
    return true;
}

// The counterpart of releaseMainCharacter: marks the model again and lines the views up with its
// facing. Without a main character there is nothing to do and the result is still true.
bool GameCore::takeMainCharacter(const CurrentTime& time)
{
    Scene* scene = saveGame_->currentScene();
    Model* model = mainCharacterModel(scene);
    if (!model)
        return true;
    model->setMainCharacter(true);
    Matrix43 facing;
    model->getFacingMatrix(facing);
    const MainCharacter character = scene->mainCharacter();
    // The resets come before the orientation, so the facing read from the model is applied to
    // views that have already been reset.
    input_->resetViews(time);
    input_->fpsView.reset(time, character);
    input_->fpsView.setOrientation(time, facing, character);
    input_->fpsView.updateEyeHeight(time);
    if (ModelController* controller = model->controller()) {
        controller->resetControls();
        input_->fpsView.reset(time, character);
    } else {
        // A missing controller is logged but doesn't fail the call; the model stays marked as main
        // character.
        logger_->error("Main character without controller: Attach conroller first");
    }
    return true;
}

// Only waypoints of the camera type match, so another waypoint of the same name is reported as not
// found. This prepares the fixed view without changing the camera mode.
bool GameCore::setCameraPose(const char* waypointName, float distance)
{
    Scene* scene = saveGame_->currentScene();
    Q7Pose* waypoint = scene ? scene->findWaypointOfType(waypointName ? waypointName : "", CameraWaypoint, true)
                             : nullptr;
    if (!waypoint)
        return logger_->error("Can't setup fixed camera position to camera waypoint [%s]: Waypoint not found",
                              waypointName ? waypointName : "");
    input_->fixedView.setFromMatrix(waypoint->matrix, CurrentTime(-1.0));
    input_->fixedView.distance = distance;
    return true;
}

// A null name or a missing scene ends as an empty handle; report decides only whether that is
// logged.
ObjectHandle GameCore::findLight(const char* name, bool report)
{
    Scene* scene = saveGame_->currentScene();
    const ObjectHandle found = scene && name ? scene->findLight(name) : ObjectHandle();
    if (found.empty() && report)
        logger_->error("Can't find game light with name [%s]", name ? name : "");
    return found;
}

// The pointer leads into the current scene, so it must not be kept across a scene change. Null
// means either no scene or a kind without a list.
IntArray* GameCore::objectList(int32_t kind)
{
    Scene* scene = saveGame_->currentScene();
    if (!scene)
        return nullptr;
    switch (kind) {
    case ParticleListKind:
        return &scene->list(Scene::List::Particles);
    case ModelListKind:
        return &scene->list(Scene::List::Models);
    case SpriteListKind:
        return &scene->list(Scene::List::Sprites);
    default:
        return nullptr;
    }
}

// The index counts within the list of that kind and fits objectName while the list is unchanged.
// For waypoints it only tells presence: 0 if found, -1 if not.
int32_t GameCore::findObjectIndex(const char* name, int32_t kind)
{
    // The wanted name is lower-cased and cut to 127 characters, but the objects' names are
    // compared as they are, so one with capital letters can't match.
    const std::string wanted = asciiLowerCase(std::string(name ? name : "").substr(0, 127));
    if (kind == WaypointKind) {
        Scene* scene = saveGame_->currentScene();
        return scene && scene->findWaypoint(wanted, false) ? 0 : -1;
    }
    const IntArray* list = objectList(kind);
    if (!list)
        return -1;
    // Empty entries are skipped but still counted, so the index stays a true list position. With
    // duplicate names the first one wins.
    for (int32_t index = 0; index < list->count(); ++index) {
        const GameObject* object = listedSceneObject(*list, index);
        if (object && wanted == object->name())
            return index;
    }
    return -1;
}

// Failures come back as text: "INVALID" for a missing list or a bad index, both logged, and "NULL"
// for an entry without an object, which is silent.
std::string GameCore::objectName(int32_t index, int32_t kind)
{
    const IntArray* list = objectList(kind);
    if (!list) {
        logger_->error("Can't enum  obj name for index [%i]", index);
        return "INVALID";
    }
    if (index < 0 || index >= list->count()) {
        logger_->error("Can't enum  obj name for index [%i]: INDEX IS INVALID", index);
        return "INVALID";
    }
    const GameObject* object = listedSceneObject(*list, index);
    return object ? object->name() : "NULL";
}

// The pattern is a plain, case-sensitive part of the name: "door" matches "door_1" and "old_door".
// Matching nothing still returns true; only a missing list gives false.
bool GameCore::setGroupVisibility(const char* pattern, int32_t kind, const char* element, bool visible)
{
    const IntArray* list = objectList(kind);
    if (!list)
        return false;
    const std::string_view part = pattern ? pattern : "";
    // An empty pattern would be found in every name and change the whole list, so it is turned
    // into a no-op.
    if (part.empty())
        return true;
    for (int32_t index = 0; index < list->count(); ++index) {
        const GameObject* object = listedSceneObject(*list, index);
        if (object && std::string_view(object->name()).find(part) != std::string_view::npos)
            customizeObject(element, object->handle(), visible);
    }
    return true;
}

bool GameCore::setLightSet(const char* triggerName, const char* setName, int32_t mode)
{
    Scene* scene = saveGame_->currentScene();
    if (!scene)
        return logger_->error("Can't set scene lightset: Create scene first");
    // No trigger name selects the scene's default set. Otherwise the name is tried as a trigger
    // waypoint and, failing that, passed on as the name for a camera light set.
    if (!triggerName || !*triggerName)
        return scene->setDefaultLightSet(setName, mode);
    // applyCameraMode keeps this flag. In a 2D view a name that is no waypoint is expected, so the
    // failed search is not reported.
    const bool report = (stateFlags_ & stateflags::View2d) == 0;
    if (const Q7Pose* trigger = scene->findWaypointOfType(triggerName, TriggerWaypoint, report))
        return scene->setAreaLightSet(mode, *trigger, setName);
    return scene->setCameraLightSet(mode, setName, triggerName);
}

// Needs both a scene and its physics model, and logs which of the two is missing.
bool GameCore::setPhysicsVisible(bool visible, const char* element)
{
    Scene* scene = saveGame_->currentScene();
    if (!scene)
        return logger_->error("Can't change scene physics elements visibility: Create scene first");
    GameObject* object = scene->physicsModel.empty() ? nullptr : scene->physicsModel.get();
    auto* physics = dynamic_cast<PhysicsModel*>(object);
    if (!physics)
        return logger_->error("Can't change scene physics elements visibility: Create scene physics model first");
    return physics->setVisible(visible, element);
}

// Forwards to the physics queries without checking for a scene; the hit point comes back through
// the first argument, beside the returned value.
float GameCore::traceRay(Vector& hit, const Vector& origin, const Vector& direction, float maxDistance,
                         uint32_t groupMask)
{
    return physicsQueries().traceRay(hit, origin, direction, maxDistance, groupMask);
}

// Also serves as the scene lookup of the timers API, set in the constructor. The timers belong to
// the current scene, so fetch them anew instead of keeping the pointer.
TimerCore* GameCore::timersInterface()
{
    Scene* scene = saveGame_->currentScene();
    if (!scene) {
        logger_->error("Can't get timers interface: Create scene first");
        return nullptr;
    }
    return scene->timers();
}

bool GameCore::postScriptEvent(const ScriptEvent& event, const char* label)
{
    logger_->info("%s: Add script event %s", label ? label : "", event.callText().c_str());
    // The event is queued, not run here, so the caller continues before its handlers. Queued
    // events run with the save game's QueuedCallBit set, which scene loading relies on.
    scripts_->engine().queueEvent(event);
    return true;
}
