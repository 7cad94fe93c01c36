#pragma once
// What the sound core needs of the game around it: the audio device, the window
// it cooperates with, the packages holding the sounds, the global script
// variables with the aliases, the script engine that runs the sounds' handlers,
// the current scene's name, camera and waypoints, the clocks and the debug
// switches. The game implements it in app/; tests implement it
// over real parts of their own.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/Audio.h"

class CurrentTime;
class FilePackageSystem;
struct Matrix43;
class Scene;
class ScriptEngine;
class ScriptVariable;
struct Vector;

class SoundServices {
public:
    virtual ~SoundServices() = default;

    // Creates the audio device (DirectSoundCreate8).
    virtual platform::audio::Result createAudioDevice(std::unique_ptr<platform::audio::Device>& out) = 0;
    // The main window's handle, for the cooperative level.
    virtual void* windowHandle() = 0;
    // The package system, or null while there is none.
    virtual FilePackageSystem* packages() = 0;
    // The root of the global script variables, or null while they do not exist.
    virtual ScriptVariable* globals() = 0;
    // The engine that calls the sounds' handlers, or null while there is none.
    virtual ScriptEngine* scripts() = 0;
    // The current scene's name held by the game session ("mainmenu" at the start).
    virtual std::string sceneName() = 0;
    // The matrix of the scene's current camera; false when it has none.
    virtual bool cameraMatrix(Scene& scene, Matrix43& out) = 0;
    // Re-applies the volumes of the scene's own sounds; false if one failed.
    virtual bool updateSceneSounds(Scene& scene) = 0;
    // The position of the current scene's waypoint of that name; false (logged)
    // when there is none or no scene.
    virtual bool waypointPosition(const char* name, Vector& out) = 0;
    // A snapshot of the engine's clocks now.
    virtual CurrentTime now() = 0;
    // The world clock's current time, in seconds.
    virtual double worldTime() = 0;
    // A monotonic clock in milliseconds.
    virtual uint64_t milliseconds() = 0;
    // The debug flag "sound_log".
    virtual bool soundLog() = 0;
    // The engine's quiet-release switch: objects still held at release are not reported.
    virtual bool quietRelease() = 0;
};
