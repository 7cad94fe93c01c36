// What the game core answers about the current scene: its objects and triggers
// by name, its one-shot particles, its own sprite's hidden objects and its
// screen actions.

#include "core/GameCore.h"

#include <algorithm>
#include <string>

#include "character/Trigger.h"
#include "core/CoreServices.h"
#include "core/GameObject.h"
#include "core/Logger.h"
#include "input/InputCore.h"
#include "scene/NpcRandomizer.h"
#include "scene/Particle.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "story/QuestLogic.h"
#include "story/SaveGame.h"
#include "story/SceneActionData.h"
#include "story/ScreenActionsState.h"

Scene* GameCore::currentScene()
{
    return saveGame_->currentScene();
}

// The same pointer as currentScene(), handed out under the type ModelScene, so it is null in
// exactly the same cases.
ModelScene* GameCore::currentModelScene()
{
    return saveGame_->currentScene();
}

// A separately set loadProgress_ comes first; without one the save game itself serves as the
// progress. Callers therefore get a reference they need not test.
LoadProgress& GameCore::loadProgress()
{
    return loadProgress_ ? *loadProgress_ : *saveGame_;
}

bool GameCore::restoringSavedGame()
{
    return saveGame_->loading();
}

// A missing scene or a null name skips the search and counts as a miss, so the caller has one
// thing to test: whether the handle is empty. The report flag decides only if the miss is logged,
// not what is returned.
ObjectHandle GameCore::findObject(const char* name, bool report)
{
    Scene* scene = saveGame_->currentScene();
    const ObjectHandle found = scene && name ? scene->findModel(name) : ObjectHandle();
    if (found.empty() && report)
        logger_->error("Can't find game object with name [%s]", name ? name : "");
    return found;
}

ObjectHandle GameCore::findTrigger(const char* name)
{
    Scene* scene = saveGame_->currentScene();
    if (!scene || !name)
        return {};
    // The position from find() goes into at() without a check. The test below relies on at()
    // giving null when no trigger has the name, which then becomes an empty handle.
    const Trigger* trigger = scene->triggers.at(scene->triggers.find(name));
    return trigger ? trigger->handle() : ObjectHandle();
}

std::string GameCore::modelTriggerName(std::string_view modelName)
{
    if (!saveGame_->currentScene())
        return {};
    // Only the name is built here. No trigger is looked up, so the result does not prove that the
    // scene has one.
    return Trigger::ActionPrefix + std::string(modelName);
}

Q7Pose* GameCore::findWaypointOfType(uint32_t type, const char* name, bool report)
{
    Scene* scene = saveGame_->currentScene();
    if (!scene) {
        logger_->error("Can't search waypoints: Create scene first");
        return nullptr;
    }
    // A null name is passed on as an empty one, so the scene's search does not receive a null
    // pointer. The two searches below do the same.
    return scene->findWaypointOfType(name ? name : "", type, report);
}

Q7Pose* GameCore::findWaypoint(const char* name, bool report)
{
    Scene* scene = saveGame_->currentScene();
    if (!scene) {
        logger_->error("Can't search waypoints: Create scene first");
        return nullptr;
    }
    return scene->findWaypoint(name ? name : "", report);
}

Q7Pose* GameCore::findNearestWaypoint(const char* name, const Vector& position)
{
    Scene* scene = saveGame_->currentScene();
    if (!scene) {
        logger_->error("Can't search nearest waypoints: Create scene first");
        return nullptr;
    }
    return scene->findNearestWaypoint(name ? name : "", position);
}

void GameCore::refreshModelLinks(std::string_view objectName)
{
    questLogic_->refreshModelLinks(objectName);
}

// Names are added behind whatever out already holds; it is not cleared. Without a scene nothing is
// added and nothing is logged.
void GameCore::appendSceneNames(int32_t group, std::vector<std::string>& out)
{
    Scene* scene = saveGame_->currentScene();
    if (!scene)
        return;
    if (group == 0) {
        listNpcRandomizationGroups(out);
        return;
    }
    // Group 3 picks the models and every other value that gets here picks the particles, so an
    // unknown group is not refused.
    const IntArray& list = scene->list(group == 3 ? Scene::List::Models : Scene::List::Particles);
    for (int32_t i = 0; i < list.count(); ++i) {
        // The list stores handles as signed integers, and the cast restores their bits. Each entry
        // then adds exactly one string, even when it is empty or no longer resolves, so the order
        // of the added names matches the order of the list.
        const ObjectHandle handle(static_cast<uint32_t>(list.items[static_cast<std::size_t>(i)]));
        const GameObject* object = handle.empty() ? nullptr : handle.get();
        if (handle.empty()) {
            out.emplace_back("NULL");
        } else if (!object) {
            logger_->error("Can't enum  obj name for index [%i]", i);
            out.emplace_back("INVALID");
        } else {
            // Names are cut to 126 characters: one of 130 loses its last four, while a shorter one
            // stays whole.
            out.emplace_back(std::string(object->name()).substr(0, 126));
        }
    }
}

ObjectHandle GameCore::findSprite(const char* name, bool report)
{
    Scene* scene = saveGame_->currentScene();
    if (!scene)
        return {};
    // Without a name, the scene's own sprite: the one named like the scene.
    const std::string wanted = name ? name : scene->name();
    // Only a null name is replaced by the scene's; an empty string passed in stays empty. Either
    // way an empty name ends here without a message, even when report is set.
    if (wanted.empty())
        return {};
    const ObjectHandle found = scene->findSprite(wanted);
    if (found.empty() && report)
        logger_->error("Can't find game sprite with name [%s]", wanted.c_str());
    return found;
}

bool GameCore::play3dParticle(const char* particleName, const Matrix43& owner)
{
    Scene* scene = saveGame_->currentScene();
    if (!scene)
        return logger_->error("Can't play 3d particle [%s]: scene not loaded", particleName ? particleName : "");
    // The cast gives null both when nothing was created and when the object is no Particle, so the
    // single test below covers both.
    auto* particle = dynamic_cast<Particle*>(scene->createParticle(nullptr, particleName, {1.0f, 1.0f, 1.0f}, owner));
    if (!particle)
        return false;
    particle->flags |= particleflags::WatchEnd;
    return true;
}

// Answers true unless the object is found in the matching hidden list of the scene's own sprite.
// Without a scene or such a sprite there is no list to be in, so every object counts as outside.
bool GameCore::isOutsideSceneSprite(const GameObject& object)
{
    Scene* scene = saveGame_->currentScene();
    auto* sprite = scene ? dynamic_cast<Sprite*>(findSprite(scene->name(), true).get()) : nullptr;
    if (!sprite)
        return true;
    // Stays null for kinds other than models and particles, which the sprite keeps no list for
    // here; they count as outside.
    const IntArray* hidden = nullptr;
    if (object.kind() == GameObjectKind::Model)
        hidden = &sprite->hiddenObjects;
    else if (object.kind() == GameObjectKind::Particle)
        hidden = &sprite->hiddenParticles;
    if (!hidden)
        return true;
    // The lists keep the low 24 bits of the handles.
    const uint32_t index = object.handle().index();
    // Masking drops the top eight bits of a listed value before the comparison: 0x05000012 becomes
    // 0x12 and matches an object whose index is 0x12. An empty list gives true.
    return std::none_of(hidden->items.begin(), hidden->items.end(), [index](int32_t listed) {
        return (static_cast<uint32_t>(listed) & ObjectHandle::IndexMask) == index;
    });
}

// The scene holds its actions under a more general type, and createScreenActions() makes the
// concrete one this cast expects. The other screen action methods go through here, so null covers
// both a missing scene and a record of another type.
ScreenActionsState* GameCore::screenActions()
{
    Scene* scene = saveGame_->currentScene();
    return scene ? dynamic_cast<ScreenActionsState*>(scene->screenActions()) : nullptr;
}

Q7SceneActionData* GameCore::sceneActionData()
{
    ScreenActionsState* state = screenActions();
    return state ? state->data() : nullptr;
}

bool GameCore::selectActionsScreen(const char* name)
{
    ScreenActionsState* state = screenActions();
    if (!state)
        return logger_->error("Can't select actions screen: load scene first");
    if (!state->selectScreen(name ? name : ""))
        return false;
    // A null or empty name has been passed to selectScreen() as an empty string, but it does not
    // count as a switch to a screen and sends no signal.
    if (name && name[0])
        screenSwitchSignal();
    return true;
}

const ActionScreen* GameCore::currentScreenActions()
{
    ScreenActionsState* state = screenActions();
    return state ? state->currentScreen() : nullptr;
}

// Changes nothing: it checks that a scene is current and, with the CameraLog flag set, logs the
// screen's name. The selection must already be done, as in selectActionsScreen(), for the log to
// show the new screen.
bool GameCore::screenSwitchSignal()
{
    if (!saveGame_->currentScene())
        return logger_->error("Invalid screen switch signal");
    if (logFlags_ & debugflags::CameraLog) {
        ScreenActionsState* state = screenActions();
        logger_->info("Switch current screen to [%s]", state ? state->screen().c_str() : "");
    }
    return true;
}

bool GameCore::beginActionDraw(bool begin)
{
    ScreenActionsState* state = screenActions();
    if (!state)
        return logger_->error("Can't begin action draw: load scene first");
    // Drawing and DrawingStopped exclude each other: setting one clears the other, and the
    // remaining flags keep their values. finishActionDraw() clears both.
    const uint32_t on = begin ? ScreenActionsState::Drawing : ScreenActionsState::DrawingStopped;
    const uint32_t off = begin ? ScreenActionsState::DrawingStopped : ScreenActionsState::Drawing;
    state->flags = (state->flags | on) & ~off;
    return true;
}

// Gives -1 when there is no state or no screen is selected, before the pointer is read.
int GameCore::hitTestScreenAction()
{
    ScreenActionsState* state = screenActions();
    if (!state || state->screen().empty())
        return -1;
    const InputVirtualPointer& pointer = input_->virtualDevices.cursor;
    // Pointer coordinates are scaled to a quarter and cut toward zero, so an x of 1023 becomes
    // 255.75 and is tested as 255.
    return state->hitTest(static_cast<int>(pointer.x * 0.25f), static_cast<int>(pointer.y * 0.25f));
}

std::unique_ptr<ScreenActionsRecord> GameCore::createScreenActions(Scene& scene)
{
    // Both pointers are dereferenced here, so they must be set before a scene's actions are
    // created. The caller owns the result.
    return std::make_unique<ScreenActionsState>(*sceneActions_, *questLogic_, scene);
}
