#pragma once
// The game-level singleton that owns the engine's cores and the process-wide
// state: the exit code, the game state, the camera mode and the flag words. It
// brings the cores up in a fixed order, runs the game and releases them again.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/FilePackageSystem.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/MainLoop.h"
#include "core/MainWindow.h"
#include "core/ObjectRepository.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "core/Timer.h"
#include "input/InputCore.h"
#include "model/animation/AnimationCore.h"
#include "physics/PhysicsCore.h"
#include "platform/system/SingleInstance.h"
#include "render/RenderCore.h"
#include "render/VideoSystem.h"
#include "scene/LightSetLibrary.h"
#include "scene/SkyDataManager.h"
#include "script/ScriptCore.h"
#include "script/VariablesCore.h"
#include "sound/SoundCore.h"
#include "story/DialogDataManager.h"
#include "story/GameSetup.h"
#include "story/QuestDataManager.h"
#include "story/QuestLogic.h"
#include "story/SaveGame.h"

// The states of the game-state machine that the game processes; 0 to 13 are
// loading and tool states it does not implement.
enum GameState : int32_t {
    GAME_LOOP = 2,
    GAME_EXIT = 14,
    GAME_EXIT_ERROR = 15,
};

// Bits of GameCore::stateFlags.
namespace stateflags {
constexpr uint32_t Paused = 1u << 2;
constexpr uint32_t CameraStackActive = 1u << 4;
} // namespace stateflags

// The camera modes the frame tells apart.
namespace cameramode {
constexpr int32_t Stillframe = 6;
constexpr int32_t Editor = 7;
constexpr int32_t Player = 11;
} // namespace cameramode

// Bits of GameCore::logFlags, the debug switches of section "debug".
namespace debugflags {
constexpr uint32_t ResourceLog = 1u << 0;
constexpr uint32_t ScriptCallLog = 1u << 1;
constexpr uint32_t EnableScriptMsg = 1u << 3;
constexpr uint32_t EnableScriptLogMsg = 1u << 16;
} // namespace debugflags

class GameCore {
public:
    static GameCore& instance();

    // The whole game: single instance, start-up, play and stop. The process exit
    // status: 1 when another instance runs, system initialisation fails or the
    // renderer ends the game; 2 when engine initialisation fails; 0 otherwise.
    int run();
    bool initializeSystem();
    bool initializeEngine();
    // The game-state machine; true while the game state is below GAME_EXIT.
    bool processState(int32_t state);
    // Releases every core in turn; a second release finds nothing to release.
    void release();

    // The configuration: game.ini, user.ini over it, then each core's reader.
    void readSettings();
    // Names the game (and its per-user folder) after "system.SF_ui_title".
    void readGameTitle();
    void readLanguage();
    void readDebugFlags();
    // A localised text of the scripts' variables, or `fallback`.
    std::u16string localText(const char* name, std::u16string_view fallback);

    // The camera mode in force: Player while a camera stack runs.
    int32_t effectiveCameraMode() const
    {
        return (stateFlags_ & stateflags::CameraStackActive) ? cameramode::Player : cameraMode_;
    }

    Logger& logger() { return logger_; }
    PathTable& paths() { return paths_; }
    IniFile& config() { return config_; }
    ClockSet& clocks() { return clocks_; }
    SoundCore& sound() { return sound_; }
    ObjectRepository& objects() { return objects_; }
    ScriptCore& scripts() { return scripts_; }
    FilePackageSystem& packages() { return packages_; }
    VariablesCore& variables() { return variables_; }
    ThisMainLoop& mainLoop() { return mainLoop_; }
    ThisMainWindow& mainWindow() { return mainWindow_; }
    InputCore& input() { return input_; }
    VideoSystem& video() { return video_; }
    RenderCore& render() { return render_; }
    PhysicsCore& physics() { return physics_; }
    AnimationCore& animation() { return animation_; }
    SaveGame& saveGame() { return saveGame_; }
    QuestLogic& questLogic() { return questLogic_; }
    TimerCore& globalTimers() { return globalTimers_; }
    // What scripts reach as "timersAPI".
    TimerCoreAPI& timersApi() { return timersApi_; }
    uint32_t& logFlags() { return logFlags_; }
    uint32_t& stateFlags() { return stateFlags_; }
    int32_t& exitCode() { return exitCode_; }
    int32_t& gameState() { return gameState_; }
    int32_t& cameraMode() { return cameraMode_; }
    int32_t applicationMode() const { return applicationMode_; }

private:
    GameCore();

    uint32_t logFlags_ = 0;
    uint32_t stateFlags_ = 0;
    int32_t exitCode_ = -1;
    int32_t gameState_ = 0;
    int32_t cameraMode_ = 0;
    int32_t applicationMode_ = 0;
    platform::system::SingleInstance singleInstance_;
    PathTable paths_;
    Logger logger_;
    ThisMainLoop mainLoop_{*this};
    ThisMainWindow mainWindow_;
    FilePackageSystem packages_{paths_};
    IniFile config_;
    ClockSet clocks_;
    SoundCore sound_;
    // Declared after the log and the sound core, which it uses until it is destroyed.
    ObjectRepository objects_{logger_, sound_.lock()};
    GameSetup setup_;
    SaveGame saveGame_;
    SkyDataManager sky_;
    LightSetLibrary lightSets_;
    // Declared before the script core, whose Lua state points into them.
    VariablesCore variables_;
    ScriptCore scripts_;
    // The global timers call into the script engine: declared after it.
    TimerCore globalTimers_{scripts_.engine()};
    TimerCoreAPI timersApi_{&globalTimers_};
    QuestDataManager quests_;
    QuestLogic questLogic_;
    DialogDataManager dialogs_;
    InputCore input_;
    VideoSystem video_;
    RenderCore render_{video_};
    AnimationCore animation_;
    PhysicsCore physics_;
    bool released_ = false;
};
