// The render frame's services over the running game's scene, camera modes and clocks.

#include "app/GameRenderServices.h"

#include "app/MainLoop.h"
#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/Time.h"
#include "input/InputCore.h"
#include "scene/Scene.h"
#include "scene/SceneShadows.h"
#include "scene/camera/CameraConfig.h"
#include "scene/camera/CameraCore.h"
#include "story/SaveGame.h"

namespace {

// Camera modes of the screenshot.
constexpr int32_t ScreenshotMode3d = 10;
// With this state flag and no camera stack the screenshot uses the Game mode.
constexpr uint32_t ScreenshotGameFlag = 0x20;

} // namespace

RenderCamera* GameRenderServices::currentCamera()
{
    Scene* scene = GameCore::instance().currentScene();
    if (!scene || loading() || scene->currentCamera < 0 ||
        scene->currentCamera >= static_cast<int32_t>(scene->cameras.size()))
        return nullptr;
    return scene->cameras[static_cast<std::size_t>(scene->currentCamera)].get();
}

bool GameRenderServices::loading()
{
    return GameCore::instance().saveGame().loading();
}

bool GameRenderServices::sceneNamed()
{
    Scene* scene = GameCore::instance().currentScene();
    return scene && scene->name()[0] != '\0';
}

int32_t GameRenderServices::cameraMode()
{
    return GameCore::instance().cameraMode();
}

int32_t GameRenderServices::effectiveCameraMode()
{
    return GameCore::instance().effectiveCameraMode();
}

int32_t GameRenderServices::screenshotCameraMode()
{
    GameCore& core = GameCore::instance();
    const bool stack = (core.stateFlags() & stateflags::CameraStackActive) != 0;
    return (core.stateFlags() & ScreenshotGameFlag) && !stack ? cameramode::Game : ScreenshotMode3d;
}

// The game's own mode switch, so that the camera tracks each switch: back in
// its mode, the camera holds the source that mode asks for, as the saved game
// then does. The picture's mode moves the scene's camera, and every switch
// (and the save's reset of the views after it) hands the camera's view to the
// observer: back in the game's mode, the camera and the observer take up the
// view they had before the picture, not the picture's.
void GameRenderServices::setCameraMode(int32_t mode)
{
    GameCore& core = GameCore::instance();
    const CurrentTime time(engineClocks(), -1.0);
    const int32_t left = core.cameraMode();
    CameraCore* camera = sceneCamera();
    const bool leaving = !pictureView_ && mode != left && camera;
    const Matrix43 view = camera ? camera->matrix : Matrix43::identity();
    core.setCameraMode(mode, time);
    if (leaving) {
        pictureView_ = view;
        leftMode_ = left;
        return;
    }
    if (!pictureView_ || mode != leftMode_)
        return;
    if (camera)
        camera->setMatrix(*pictureView_, time);
    core.input().observerView.setPose(*pictureView_);
    pictureView_.reset();
}

CameraCore* GameRenderServices::sceneCamera()
{
    Scene* scene = GameCore::instance().currentScene();
    return scene && !loading() ? scene->camera() : nullptr;
}

double GameRenderServices::gameTime()
{
    return engineClocks().game.time;
}

void GameRenderServices::updateScene(int32_t phase)
{
    Scene* scene = GameCore::instance().currentScene();
    if (scene && phase == SceneRenderPhase)
        scene->updateRender(CurrentTime(engineClocks(), -1.0), 0);
}

void GameRenderServices::renderShadows()
{
    if (Scene* scene = GameCore::instance().currentScene())
        scene->shadows->render();
}

gfx::Rect GameRenderServices::sceneViewport(int32_t width, int32_t height)
{
    // The cameras' projections take the same aspect.
    return CameraCore::fitAspectRatio({0, 0, width, height}, width, height, cameraClipConfig().fixedAspectRatio);
}

void GameRenderServices::renderObjectsFailed()
{
    GameCore& core = GameCore::instance();
    Logger& log = core.logger();
    log.flush();
    if (core.gameState() != GAME_EXIT_ERROR)
        core.gameState() = GAME_EXIT_ERROR;
    log.info("Releasing game loop...");
    core.mainLoop().ReleaseSystem();
    core.exitCode() = 1;
    core.mainLoop().stopThread();
    log.info("Exit");
    log.flush();
}
