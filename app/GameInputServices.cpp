/*
 * Answers the input core's questions and carries out its requests by looking up the GameCore
 * instance at the moment of the call. Nothing is cached, so a change of scene shows at the next
 * call. Questions about the scene get a neutral answer while none is current: false, or an empty
 * main character.
 */
#include "app/GameInputServices.h"

#include "core/GameCore.h"
#include "input/InputCore.h"
#include "render/RenderCore.h"
#include "scene/Scene.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "stillframe/StillFrameSystem.h"
#include "story/SaveGame.h"

void GameInputServices::fireEvent(const char* function)
{
    GameCore::instance().scripts().engine().fireEvent(function);
}

void GameInputServices::runScript(const char* function)
{
    GameCore::instance().scripts().engine().run(function);
}

int32_t GameInputServices::cameraMode()
{
    return GameCore::instance().cameraMode();
}

bool GameInputServices::cameraStackActive()
{
    return GameCore::instance().stateFlags() & stateflags::CameraStackActive;
}

bool GameInputServices::sceneCurrent()
{
    return GameCore::instance().currentScene() != nullptr;
}

ModelController* GameInputServices::mainController()
{
    // Without a scene this asks a default-made MainCharacter, so the result is whatever controller
    // that one reports.
    return mainCharacter().mainController();
}

MainCharacter GameInputServices::mainCharacter()
{
    Scene* scene = GameCore::instance().currentScene();
    return scene ? scene->mainCharacter() : MainCharacter{};
}

bool GameInputServices::loadingSavedGame()
{
    return GameCore::instance().saveGame().loading();
}

bool GameInputServices::sceneCameraKind(int32_t& kind)
{
    Scene* scene = GameCore::instance().currentScene();
    // Without a scene the result is false and kind is left untouched, so callers must check the
    // result before reading it. sceneCameraView() treats its matrix the same way.
    return scene && scene->cameraKind(kind);
}

bool GameInputServices::sceneCameraView(Matrix43& view)
{
    Scene* scene = GameCore::instance().currentScene();
    return scene && scene->cameraView(view);
}

void GameInputServices::setObserverMoveFlag(uint32_t bit, bool on, const CurrentTime& time)
{
    GameCore::instance().input().observerView.setMoveFlag(bit, on, time);
}

bool GameInputServices::forwardKeyToStillFrames(int32_t action, bool down)
{
    return GameCore::instance().render().stillFrames().offerKey(action, down);
}

bool GameInputServices::virtualKeyDown(int32_t virtualKey)
{
    return GameCore::instance().input().virtualKeyDown(virtualKey);
}
