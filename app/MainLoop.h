#pragma once
// The application frame's loop: each top-level phase under its crash guard, the
// message loop that runs one frame whenever no window message waits, and the
// frame itself.

#include <chrono>
#include <cstdint>
#include <functional>

#include "core/Time.h"

class AppMainWindow;
class GameCore;
class IniFile;
class SaveGame;
struct VideoSettings;

// What the loop does after a frame: it waits `seconds` (0: the next frame runs
// at once). A window message ends the wait after a frame that drew nothing;
// after one that drew, the wait paces the frames and is served whole, the
// messages that come meanwhile dispatched as they come.
struct FrameWait {
    double seconds = 0.0;
    bool endsOnMessage = true;
};

class MainLoop {
public:
    explicit MainLoop(GameCore& core) : core_(core) {}
    virtual ~MainLoop() = default;
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // One frame; its result is the quest stack's, which the loop ignores.
    virtual bool frame() = 0;
    // How long the loop waits after the last frame before the next one is due.
    virtual FrameWait idleTime() = 0;
    // Releases the render core's device objects and the device.
    virtual void releaseDevice() = 0;

    bool InitSystem();
    bool InitGame();
    bool ProcessState(int32_t state);
    // The message loop: runs while the exit code is negative.
    void Run();
    void ReleaseSystem();
    // The session's scene load and restore under their guards. A C++ exception
    // that reaches the guard is logged and clears the session's flags bit 0;
    // the rest of the session stays as the exception found it. A fault signal
    // inside them gets the crash report under the guard's phase name.
    void LoadScene(const char* name);
    void LoadGame(const char* name);
    // The loop has no worker thread to stop; kept for the exit paths that ask for it.
    void stopThread() {}

    // How long an inactive window sleeps per idle pass.
    static constexpr int InactiveSleepMs = 500;

protected:
    GameCore& core_;

private:
    void runGuardedLoad(const char* phase, const std::function<void()>& load);
};

class ThisMainLoop : public MainLoop {
public:
    using MainLoop::MainLoop;

    bool frame() override;
    FrameWait idleTime() override;
    void releaseDevice() override;

private:
    // A frame draws with a current scene or in the still-frame mode.
    bool drawsFrame() const;

    std::chrono::steady_clock::time_point frameStarted_;
};

// The minimum simulation rate: key "min_simulation_fps" of section "game",
// default 20, at least 1.
void readSimulationConfig(IniFile& config);
float minimumSimulationRate();

// The shortest wait after a frame that did not render: timers due sooner wait
// this long, so that an idle loop runs at most 50 frames a second.
constexpr double MinimumIdleWait = 0.02;

// The wait after a frame. Nothing while script events wait. A frame that
// rendered waits out `frameLeft`, what is left of the device's shortest frame
// (nothing where presenting paced it). One that did not render waits for a
// message until the soonest timer is due, at least MinimumIdleWait, at most one
// sub-step (1 / rate) unless that is shorter.
FrameWait idleWait(bool rendered, double frameLeft, bool eventsQueued, double nextTimerDue, float rate);

// Waits `seconds` for a window message: looks for one with `pump` and, while
// none came, sleeps with `sleep` in equal slices of at least MinimumIdleWait
// (one slice for a shorter wait). The loop so wakes at most 1 / MinimumIdleWait
// times a second, also where the window system cannot wait for a message and
// would poll for one every millisecond. True when a message came.
bool waitForMessage(double seconds, const std::function<bool()>& pump, const std::function<void(double)>& sleep);

// The main window is full screen unless the video settings are windowed; start-up
// sets it from the settings in force before it makes the window.
void chooseWindowMode(AppMainWindow& window, const VideoSettings& settings);

// Cuts the frame's snapshot into sub-steps of at most 1 / rate seconds and
// hands each to `subStep`; every frame has at least one. Returns their number.
int runSubSteps(const CurrentTime& frameTime, float rate, const std::function<void(const CurrentTime&)>& subStep);

// The current scene's part of a frame after its timers: the period of its
// randomised characters, its once-a-frame phase, then for every sub-step its
// two sub-step phases and the physics step the camera mode allows.
void runSceneFrame(SaveGame& session, int32_t cameraMode, const CurrentTime& now, float rate);
