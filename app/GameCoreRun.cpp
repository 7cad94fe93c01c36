// Start-up, play and stop of the game: the order in which GameCore brings its
// cores up and releases them again.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/GameCore.h"

#include "app/GameSoundCommands.h"
#include "app/MainLoop.h"
#include "core/BuildInfo.h"
#include "core/FilePackageSystem.h"
#include "core/IniFile.h"
#include "core/FilePath.h"
#include "core/Logger.h"
#include "core/MainWindow.h"
#include "core/PathTable.h"
#include "core/TextUtils.h"
#include "input/InputCore.h"
#include "model/animation/AnimationCore.h"
#include "physics/PhysicsCore.h"
#include "physics/SurfaceDataManager.h"
#include "platform/gfx/gl/GlApi.h"
#include "platform/system/SingleInstance.h"
#include "platform/system/System.h"
#include "platform/window/Window.h"
#include "render/RenderCore.h"
#include "render/VideoSystem.h"
#include "scene/LightSetLibrary.h"
#include "scene/Particle.h"
#include "scene/SkyDataManager.h"
#include "scene/WaypointData.h"
#include "script/ScriptCore.h"
#include "script/VariablesCore.h"
#include "sound/SoundCore.h"
#include "stillframe/StillFrameSystem.h"
#include "story/DialogDataManager.h"
#include "story/GameSetup.h"
#include "story/QuestDataManager.h"
#include "story/QuestLogic.h"
#include "story/SceneActionData.h"
#include "story/SaveGame.h"

namespace {

constexpr const char* InstanceRefused = "Other application instance already run";

// One line on standard error for a start-up that failed: the newest error the log
// holds (the cause, logged before the step's own summary) and where the log is.
void reportStartFailure(const Logger& log, const PathTable& paths, const char* step)
{
    std::string cause = step;
    const std::vector<LogRecord> records = log.records();
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        if (record->level <= LogLevel::Error && !record->text.empty()) {
            cause = record->text;
            break;
        }
    }
    // Line breaks inside a message would split the line.
    for (char& c : cause) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    const std::size_t first = cause.find_first_not_of(' ');
    cause = first == std::string::npos ? std::string(step) : cause.substr(first);
    const char* logFile = paths.get(PathTable::LogFile);
    if (logFile[0] && fileExists(logFile))
        std::fprintf(stderr, "Game start-up failed: %s (log: %s)\n", cause.c_str(), logFile);
    else
        std::fprintf(stderr, "Game start-up failed: %s (no log written)\n", cause.c_str());
}

// What the device's owners do when the video device is lost, re-created or
// cannot be created at all.
void connectVideoOwners(GameCore& core)
{
    VideoDeviceHooks& hooks = core.video().hooks;
    hooks.releaseDeviceObjects = [&core] { core.render().deallocate_device(); };
    hooks.startReload = [&core] { core.scripts().engine().fireEvent("game.onStartReload"); };
    hooks.allocateDeviceObjects = [&core] { return core.render().allocate_device(); };
    hooks.restoreResources = [&core] { return core.render().restoreResources(); };
    hooks.finishReload = [&core] {
        core.scripts().setEventsBlocked(false);
        core.scripts().engine().fireEvent("game.onFinishReload");
    };
    // No device at all: the game ends with the renderer's failure code.
    hooks.criticalFailure = [&core] { core.exitCode() = 1; };
}

} // namespace

// An exit() while the game runs (a script's os.exit, Lua's end after an error
// outside every protected call, a library's fatal path) would run this object's
// destructor on cores never released, in member order, after the static objects
// made since start-up: the still-frame items would give their textures back
// after the texture manager is gone. Nothing is saved at exit and the log is
// written line by line, so the process ends at once with exit()'s status.
void GameCore::endOnExitWhileRunning(int status)
{
    GameCore& core = instance();
    if (!core.running_)
        return;
    core.logger_->systemError("Process exit (status %i) while the game runs: it ends without releasing", status);
    core.logger_->flush();
    platform::system::endProcessAtOnce(status);
}

int GameCore::run()
{
    if (singleInstance_->acquire() == platform::system::SingleInstance::Result::OtherInstance) {
        platform::window::showMessageBox("Error", InstanceRefused);
        return 1;
    }
    static bool exitGuarded = false;
    if (!exitGuarded) {
        exitGuarded = true;
        platform::system::onProcessExit(&GameCore::endOnExitWhileRunning);
    }
    running_ = true;
    const int status = play();
    running_ = false;
    return status;
}

int GameCore::play()
{
    if (!mainLoop_->InitSystem()) {
        reportStartFailure(*logger_, *paths_, "Can't initialize system resources");
        logger_->error("Can't initialize system resources");
        mainLoop_->ProcessState(GAME_EXIT_ERROR);
        return 1;
    }
    if (!mainLoop_->InitGame()) {
        reportStartFailure(*logger_, *paths_, "Can't initialize engine resources");
        logger_->error("Can't initialize engine resources");
        mainLoop_->ProcessState(GAME_EXIT_ERROR);
        return 2;
    }
    logger_->info("Play game");
    mainLoop_->ProcessState(GAME_LOOP);
    // The renderer ends the game with exit code 1 when it cannot go on: a failure.
    return exitCode_ == 1 ? 1 : 0;
}

bool GameCore::initializeSystem()
{
    return initializeSystem(paths_->initialize());
}

bool GameCore::initializeSystem(int32_t applicationMode)
{
    // Brought up again, the cores have something to release again.
    released_ = false;
    applicationMode_ = applicationMode;
    if (applicationMode_ != PathTable::ModeGame) {
        logger_->error("Invalid command line arguments");
        mainLoop_->ReleaseSystem();
        return false;
    }

    const std::string built = engineBuildTimeText();
    if (built.empty()) {
        logger_->error("GAME VERSION UNDEFINED");
    } else {
        const std::string dashes(44, '-');
        logger_->info("%s", dashes.c_str());
        logger_->info("Build from: [%s]", built.c_str());
        logger_->info("%s", dashes.c_str());
        logger_->info("Data version base = %08X, runtime = %08X", 0u, static_cast<unsigned>(PathTable::ModeGame));
        logger_->info("%s", dashes.c_str());
    }

    readSettings();
    logger_->enable();

    if (!packages_->initialize())
        return logger_->error("Can't initialize game file resources database");
    if (!variables_->initialize(*packages_))
        return logger_->error("Can't initialize game variables");
    readGameTitle();

    setup_->loadAndApply(true);
    // The graphics layer lists the displays of the window system.
    if (!mainWindow_->window().startVideo())
        return logger_->error("%s", mainWindow_->window().lastError().c_str());
    video_->setConfig(*config_);
    video_->loadRuntime(graphicsApi_ ? graphicsApi_() : platform::gfx::gl::createApi());
    connectVideoOwners(*this);
    if (!video_->findResolutions())
        return false;
    video_->loadSettings();
    setup_->loadAndApply(true);

    chooseWindowMode(*mainWindow_, video_->settingsInForce());
    if (!mainWindow_->create())
        return false;
    const std::string closeText = toNarrow(localText("system.mm_exit", u"Exit"), gameCodePage());
    const std::string title = toNarrow(localText("system.SF_ui_title", u"Game"), gameCodePage());
    mainWindow_->open(closeText, title);
    video_->focusWindow = mainWindow_->window().handle();

    if (!render_->initialize())
        return logger_->error("render engine initialization failed");
    if (!render_->allocate_device())
        return logger_->error("Fail to allocate render engine specifications data");
    render_->showSplash();
    return true;
}

bool GameCore::initializeEngine()
{
    if (!lightSets_->initialize())
        return logger_->error("Can't initialize light settings data");
    if (!sky_->initialize())
        return logger_->error("Can't initialize sky settings data");

    const bool resourceLog = (logFlags_ & debugflags::ResourceLog) != 0;
    if (resourceLog)
        logger_->info("Search for input devices");
    if (!input_->initializeDevices())
        return logger_->error("Input devices not found");
    logger_->info("Input devices initialized");

    if (!scripts_->engine().initialize(*packages_, *variables_))
        return logger_->error("Can't initialize script engine");
    physics_->surfaces().setPackages(packages_.get());
    if (!physics_->surfaces().initialize())
        return logger_->error("Physics engine NOT initialized");
    if (!sound_->start())
        logger_->error("Sound NOT initialized");
    // Particles play their sound cues as the game's effect and event sounds.
    setParticleSoundSink(soundCommands_.get());
    if (!animation_->initialize())
        return logger_->error("Animation core NOT initialized");
    if (!quests_->initialize())
        return logger_->error("Can't initialize quests engine");
    if (!dialogs_->initialize())
        return logger_->error("Can't initialize dialogs engine");

    logger_->info("Engine initialization done");
    logger_->flush();
    return true;
}

void GameCore::stopThread()
{
    mainLoop_->stopThread();
}

void GameCore::loadSceneGuarded(const char* name)
{
    mainLoop_->LoadScene(name);
}

void GameCore::loadGameGuarded(const char* name)
{
    mainLoop_->LoadGame(name);
}

bool GameCore::processState(int32_t state)
{
    if (gameState_ != GAME_EXIT_ERROR)
        gameState_ = state;

    switch (state) {
    case GAME_LOOP:
        logger_->info("Enter game loop mode");
        if (scripts_->engine().run("game_start")) {
            mainLoop_->Run();
        } else {
            logger_->error("Scene initialization SCRIPT crashed.");
            logger_->flush();
            mainLoop_->ProcessState(GAME_EXIT_ERROR);
        }
        logger_->info("Exit from game");
        mainLoop_->ProcessState(GAME_EXIT);
        break;
    case GAME_EXIT:
    case GAME_EXIT_ERROR:
        logger_->info("Releasing game loop...");
        mainLoop_->ReleaseSystem();
        return false;
    default:
        logger_->error("Game state %i NOT implemented", state);
        break;
    }
    return gameState_ < GAME_EXIT;
}

void GameCore::release()
{
    if (released_)
        return;
    released_ = true;
    logger_->info("Release resources...");
    saveGame_->resetForExit();
    sound_->release();
    setParticleSoundSink(nullptr);
    questLogic_->release();
    animation_->release();
    // The items give their textures back while the render core still holds them.
    stillFrames_->releaseDevice();
    stillFrames_->releaseAll();
    render_->deallocate_device();
    render_->release();
    lightSets_->release();
    sky_->release();
    waypoints_->release();
    physics_->clearModelData();
    physics_->release();
    input_->release();
    quests_->release();
    sceneActions_->release();
    dialogs_->release();
    variables_->globals().release();
    variables_->locales().release();
    scripts_->release();
    mainLoop_->releaseDevice();
    mainWindow_->release();
    logger_->info("Exit from game.");
    logger_->flush();
    logger_->closeTargets();
}
