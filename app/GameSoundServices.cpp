/*
 * Answers the sound core's requests out of the running game and keeps no state of its own. Game
 * objects are reached through the GameCore singleton at the moment of the call, while the scene
 * calls go to the scene passed in. Times come from the engine's clocks, except the millisecond
 * count, which is real time.
 */
#include "app/GameSoundServices.h"

#include <chrono>

#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "core/MainWindow.h"
#include "core/Time.h"
#include "platform/audio/OpenAlAudio.h"
#include "core/Vector.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "script/ScriptCore.h"
#include "script/VariablesCore.h"
#include "story/SaveGame.h"

platform::audio::Result GameSoundServices::createAudioDevice(std::unique_ptr<platform::audio::Device>& out)
{
    return platform::audio::openal::createDevice({}, out);
}

void* GameSoundServices::windowHandle()
{
    return GameCore::instance().mainWindow().window().handle();
}

FilePackageSystem* GameSoundServices::packages()
{
    return &GameCore::instance().packages();
}

ScriptVariable* GameSoundServices::globals()
{
    return GameCore::instance().variables().globals().root();
}

ScriptEngine* GameSoundServices::scripts()
{
    return &GameCore::instance().scripts().engine();
}

std::string GameSoundServices::sceneName()
{
    return GameCore::instance().saveGame().sceneName();
}

bool GameSoundServices::cameraMatrix(Scene& scene, Matrix43& out)
{
    return scene.cameraView(out);
}

bool GameSoundServices::updateSceneSounds(Scene& scene)
{
    return scene.updateSounds(false);
}

bool GameSoundServices::waypointPosition(const char* name, Vector& out)
{
    const Q7Pose* pose = GameCore::instance().findWaypointOfType(static_cast<uint32_t>(Q7PoseType::Point), name, true);
    // An unknown name leaves `out` untouched, so the result must be tested before the position is
    // used.
    if (!pose)
        return false;
    out = pose->matrix.translation();
    return true;
}

CurrentTime GameSoundServices::now()
{
    return CurrentTime(engineClocks(), -1.0);
}

double GameSoundServices::worldTime()
{
    return engineClocks().world.now(1.0);
}

uint64_t GameSoundServices::milliseconds()
{
    // A steady clock does not jump when the system time is changed; its start is arbitrary, so
    // only differences between two readings mean anything.
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

bool GameSoundServices::soundLog()
{
    return (engineDebugFlags() & debugflags::SoundLog) != 0;
}

bool GameSoundServices::quietRelease()
{
    return false;
}
