#include "app/GameSoundServices.h"

#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "core/MainWindow.h"
#include "core/Time.h"
#include "platform/audio/OpenAlAudio.h"
#include "scene/Scene.h"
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

CurrentTime GameSoundServices::now()
{
    return CurrentTime(engineClocks(), -1.0);
}

double GameSoundServices::worldTime()
{
    return engineClocks().world.now(1.0);
}

bool GameSoundServices::soundLog()
{
    return (engineDebugFlags() & debugflags::SoundLog) != 0;
}

bool GameSoundServices::quietRelease()
{
    return false;
}
