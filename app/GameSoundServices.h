#pragma once
// The outside services of the sound core as the running game provides them: the
// OpenAL device, the main window, the packages, the global variables, the script
// engine, the game session's scene with its camera and waypoints, the clocks and
// the debug switches.

#include "sound/SoundServices.h"

class GameSoundServices : public SoundServices {
public:
    platform::audio::Result createAudioDevice(std::unique_ptr<platform::audio::Device>& out) override;
    void* windowHandle() override;
    FilePackageSystem* packages() override;
    ScriptVariable* globals() override;
    ScriptEngine* scripts() override;
    std::string sceneName() override;
    bool cameraMatrix(Scene& scene, Matrix43& out) override;
    bool updateSceneSounds(Scene& scene) override;
    bool waypointPosition(const char* name, Vector& out) override;
    CurrentTime now() override;
    double worldTime() override;
    uint64_t milliseconds() override;
    bool soundLog() override;
    bool quietRelease() override;
};
