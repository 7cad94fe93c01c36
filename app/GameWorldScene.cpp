// The World's rows that reach the game-level commands: camera mode and mask,
// pause, the views, light sets, the objects of the current scene, the cursor's
// pick, aim points, links and distances.

#include "app/GameWorldScene.h"

#include <lua.hpp>

#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/IntArray.h"
#include "core/Logger.h"
#include "core/Matrix43.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "core/Vector.h"
#include "input/InputCore.h"
#include "model/Model.h"
#include "render/RenderCore.h"
#include "render/textures/TextureManager.h"
#include "scene/Light.h"
#include "scene/Particle.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "scene/camera/CameraCore.h"
#include "script/bind/Bind.h"
#include "story/SceneActionData.h"

namespace {

// The handle and action-point parts of the camera's picked item.
constexpr uint32_t PickedHandleMask = ObjectHandle::IndexMask;
// The action index sits above bit 23 of the picked item: 0x03000012 >> 24 gives index 3.
constexpr int PickedItemShift = 24;

// Pushes the object as its script class, nil when it is none, not of that
// class, or the class is not bound.
template <class T>
int pushScriptObject(lua_State* L, GameObject* object)
{
    auto* typed = dynamic_cast<T*>(object);
    if (typed && bind::detail::findClass(L, typeid(T)))
        bind::detail::pushPointer(L, typed);
    else
        lua_pushnil(L);
    // One value is on the stack on both paths; Lua takes this as the number of results, and nil
    // counts.
    return 1;
}

} // namespace

int32_t GameWorldScene::cameraMode()
{
    return core_.cameraMode();
}

void GameWorldScene::setCameraMode(int32_t mode)
{
    core_.setCameraMode(mode, CurrentTime(-1.0));
}

std::string GameWorldScene::cameraMask()
{
    return core_.cameraMask();
}

void GameWorldScene::setCameraMask(const char* mask)
{
    core_.setCameraMask(mask);
}

bool GameWorldScene::paused()
{
    return (core_.stateFlags() & stateflags::Paused) != 0;
}

void GameWorldScene::setPaused(bool on)
{
    core_.pause(on);
}

std::string GameWorldScene::language()
{
    return core_.paths()[PathTable::Language];
}

bool GameWorldScene::setCameraPose(const char* waypointName, float distance)
{
    return core_.setCameraPose(waypointName, distance);
}

void GameWorldScene::setFpsPose(float x, float y, float z)
{
    core_.input().fpsView.offset = Vector{x, y, z};
}

void GameWorldScene::setFpsOffset(float distance)
{
    core_.input().fpsView.forwardOffset = distance;
}

bool GameWorldScene::setLightSet(const char* triggerName, const char* setName, int32_t mode)
{
    return core_.setLightSet(triggerName, setName, mode);
}

namespace {

// The current camera of the current scene while the scene list is not locked.
CameraCore* pickingCamera(GameCore& core)
{
    // Null here means no pick can be read; the three callers turn it into their own "nothing"
    // value and do not touch the camera.
    Scene* scene = core.currentScene();
    return scene && !core.restoringSavedGame() ? scene->camera() : nullptr;
}

GameObject* pickedObject(const CameraCore& camera)
{
    // The action index is masked off first, since the item packs it together with the handle. An
    // empty handle is not looked up, and callers must test the result for null.
    const ObjectHandle handle(camera.currentActionItem & PickedHandleMask);
    return handle.empty() ? nullptr : handle.get();
}

} // namespace

std::string GameWorldScene::actionModel()
{
    const CameraCore* camera = pickingCamera(core_);
    const GameObject* object = camera ? pickedObject(*camera) : nullptr;
    // Nothing picked reads as the text "none" here, whereas actionName answers with an empty
    // string.
    return object ? object->name() : "none";
}

std::string GameWorldScene::actionName()
{
    const CameraCore* camera = pickingCamera(core_);
    // No camera, nothing picked and a picked object that is not a model all come out as a null
    // model, so the camera is read below only once it is known to exist.
    auto* model = dynamic_cast<Model*>(camera ? pickedObject(*camera) : nullptr);
    if (!model)
        return {};
    const auto item = static_cast<std::size_t>(camera->currentActionItem >> PickedItemShift);
    const auto& items = model->actionItems().items();
    // The index comes from the camera's stored pick, so it is checked against this model's list
    // before use; an index of 3 with three items gives an empty name.
    return item < items.size() ? items[item].name : std::string();
}

bool GameWorldScene::cursorInCurrentArea()
{
    // The camera keeps no inside-area flag: the cursor counts as outside.
    return false;
}

std::string GameWorldScene::actionLayer()
{
    const CameraCore* camera = pickingCamera(core_);
    const ActionScreen* screen = camera ? core_.currentScreenActions() : nullptr;
    // The test for no screen comes first: it also covers a null camera, which the later parts
    // would read.
    if (!screen || camera->screenAction < 0 || camera->screenAction >= static_cast<int32_t>(screen->actions.size()))
        return "none";
    return screen->actions[static_cast<std::size_t>(camera->screenAction)].name;
}

bool GameWorldScene::setMainCharacter(const char* name)
{
    return core_.setMainCharacter(name);
}

int32_t GameWorldScene::objectCount(int32_t type)
{
    const IntArray* list = core_.objectList(type);
    return list ? list->count() : 0;
}

std::string GameWorldScene::objectName(int32_t type, int32_t index)
{
    // GameCore takes the index before the type, the reverse of this interface; both are integers,
    // so a swap would compile unnoticed.
    return core_.objectName(index, type);
}

int32_t GameWorldScene::findObjectIndex(int32_t type, const char* name)
{
    return core_.findObjectIndex(name, type);
}

int GameWorldScene::pushObject(lua_State* L, int32_t type, const char* name)
{
    // The type number chooses both the lookup and the script class. Any other number pushes nil,
    // so the caller still finds one value on the stack.
    switch (type) {
    case 0:
        return pushScriptObject<Particle>(L, core_.findParticle(name, true).get());
    case 1:
        return pushScriptObject<Model>(L, core_.findObject(name, true).get());
    case 9:
        return pushScriptObject<Light>(L, core_.findLight(name, true).get());
    case 11:
        return pushScriptObject<Sprite>(L, core_.findSprite(name, true).get());
    default:
        lua_pushnil(L);
        return 1;
    }
}

bool GameWorldScene::setPhysicsVisible(const char* element, bool visible)
{
    return core_.setPhysicsVisible(visible, element);
}

bool GameWorldScene::testObjectAim(const char* name)
{
    // Only whether a waypoint is found matters here; the zero vector merely fills the position
    // argument.
    return core_.findNearestWaypoint(name, Vector{}) != nullptr;
}

bool GameWorldScene::catchAim(const char* name)
{
    Scene* scene = core_.currentScene();
    if (!scene)
        return core_.logger().error("Can't update current scene aim point: load scene first");
    return scene->updateAimPoint(name);
}

bool GameWorldScene::alignAim(const char* name, const char* target, const char* from, bool withFrom)
{
    Scene* scene = core_.currentScene();
    if (!scene)
        return core_.logger().error(withFrom ? "Can't move current scene aim point: load scene first"
                                             : "Can't align current scene aim point: load scene first");
    // A `from` passed with withFrom off is dropped: the scene gets null in its place.
    return scene->moveAimPoint(name, target, withFrom ? from : nullptr);
}

bool GameWorldScene::setGroupVisibility(int32_t type, const char* namePart, bool visible)
{
    return core_.setGroupVisibility(namePart, type, nullptr, visible);
}

bool GameWorldScene::linkObject(const char* name, const char* parent, const char* bone)
{
    auto* model = dynamic_cast<Model*>(core_.findObject(name, true).get());
    // An unknown name and an object that is not a Model end in the same error. Null arguments are
    // printed as empty text, because a null for %s is undefined.
    if (!model)
        return core_.logger().error("Failed attach model [%s] to [%s->%s]", name ? name : "", parent ? parent : "",
                                    bone ? bone : "");
    return model->link_object(parent, bone);
}

bool GameWorldScene::unlinkObject(const char* name)
{
    auto* model = dynamic_cast<Model*>(core_.findObject(name, true).get());
    if (!model)
        return core_.logger().error("Failed deattach model [%s]", name ? name : "");
    return model->unlink();
}

float GameWorldScene::distance(const char* first, const char* second)
{
    Matrix43 a{};
    Matrix43 b{};
    if (!core_.get_pose(a, first, nullptr, 0)) {
        core_.logger().gameError("Invalid arg1 [%s]: enter correct value", first ? first : "");
        // The reset discards whatever the failed lookup may have written. The distance is then
        // measured from a default matrix's translation, so the script still gets a number along
        // with the logged error.
        a = Matrix43{};
    }
    if (!core_.get_pose(b, second, nullptr, 0)) {
        core_.logger().gameError("Invalid arg2 [%s]: enter correct value", second ? second : "");
        b = Matrix43{};
    }
    return (a.translation() - b.translation()).length();
}

bool GameWorldScene::importExternalTexture(const char* fileName)
{
    // A null name is passed on as an empty one.
    return core_.render().textures().importExternal(fileName ? fileName : "", true);
}
