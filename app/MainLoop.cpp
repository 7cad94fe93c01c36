/*
 * Runs the game until it exits and sets the pace of its frames. Run handles window messages first,
 * then one frame and the script events, and then waits for as long as idleTime allows. A frame
 * steps the clocks, updates input, timers, sound and still frames, moves the scene in sub-steps,
 * draws, and runs the quest logic last. Scene and game loads go through one guard that turns
 * exceptions into log entries. The loop ends once the core's exit code is no longer negative.
 */
#include "app/MainLoop.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "app/ScenePhysics.h"
#include "core/CrashReport.h"
#include "core/GameCore.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/MainWindow.h"
#include "input/InputCore.h"
#include "platform/system/StartupHeap.h"
#include "render/RenderCore.h"
#include "render/VideoDevice.h"
#include "render/VideoSettings.h"
#include "render/VideoSystem.h"
#include "scene/Scene.h"
#include "script/ScriptCore.h"
#include "script/Timer.h"
#include "sound/SoundCore.h"
#include "stillframe/StillFrameSystem.h"
#include "story/QuestLogic.h"
#include "story/SaveGame.h"

namespace {

constexpr float DefaultSimulationRate = 20.0f;
float simulationRate = DefaultSimulationRate;

} // namespace

void readSimulationConfig(IniFile& config)
{
    float rate = DefaultSimulationRate;
    config.category("game").variable("min_simulation_fps", true).getFloat(rate, DefaultSimulationRate);
    // At least 1, since the rate is used as a divisor: a configured 0 becomes 1, and 1.0 / rate is
    // then no more than one second.
    simulationRate = rate < 1.0f ? 1.0f : rate;
}

void chooseWindowMode(AppMainWindow& window, const VideoSettings& settings)
{
    window.setFullScreen(!settings.windowMode);
}

float minimumSimulationRate()
{
    return simulationRate;
}

FrameWait idleWait(bool rendered, double frameLeft, bool eventsQueued, double nextTimerDue, float rate)
{
    if (eventsQueued)
        return {};
    if (rendered)
        return {std::max(0.0, frameLeft), false};
    // At a rate of 20 the ceiling is 0.05 s, unless the minimum wait is longer, so a timer due in
    // 0.2 s does not stretch the wait to 0.2 s. The inner max keeps the upper bound from falling
    // below the lower one, which std::clamp requires.
    return {std::clamp(nextTimerDue, MinimumIdleWait, std::max(MinimumIdleWait, 1.0 / rate)), true};
}

bool waitForMessage(double seconds, const std::function<bool()>& pump, const std::function<void(double)>& sleep)
{
    // A wait of 3.5 minimum waits becomes 3 slices, each a little longer than the minimum; one
    // shorter than the minimum still gets one slice.
    const int slices = std::max(1, static_cast<int>(seconds / MinimumIdleWait));
    const double slice = seconds / slices;
    for (int i = 0; i < slices; ++i) {
        // Messages are looked for before each sleep and not after the last; one arriving then is
        // left to the caller's next pump.
        if (pump())
            return true;
        sleep(slice);
    }
    return false;
}

int runSubSteps(const CurrentTime& frameTime, float rate, const std::function<void(const CurrentTime&)>& subStep)
{
    CurrentTime time = frameTime;
    time.beginSubSteps(1.0 / rate, 1.0);
    int count = 0;
    do {
        subStep(time);
        ++count;
    } while (time.nextSubStep());
    return count;
}

void runSceneFrame(SaveGame& session, int32_t cameraMode, const CurrentTime& now, float rate)
{
    if (Scene* scene = session.currentScene()) {
        scene->updateNpcPeriod(now);
        scene->updateFrame(now, 0);
    }
    // The scene is fetched anew in each sub-step, so no pointer is carried over from the frame
    // update; physics is stepped even without a scene.
    runSubSteps(now, rate, [&](const CurrentTime& step) {
        // The scene's two sub-step phases come before the physics step.
        if (Scene* scene = session.currentScene()) {
            scene->updateSubStep(step, 0);
            scene->updateSubStepLate(step, 0);
        }
        stepScenePhysics(session, cameraMode, step);
    });
}

bool MainLoop::InitSystem()
{
    CrashGuard guard(CrashPhase::GameSystemInitialize);
    return core_.initializeSystem();
}

bool MainLoop::InitGame()
{
    CrashGuard guard(CrashPhase::GameInitialize);
    return core_.initializeEngine();
}

bool MainLoop::ProcessState(int32_t state)
{
    CrashGuard guard(CrashPhase::GameStateProcessing);
    return core_.processState(state);
}

void MainLoop::ReleaseSystem()
{
    CrashGuard guard(CrashPhase::GameRelease);
    core_.release();
}

void MainLoop::LoadScene(const char* name)
{
    runGuardedLoad(CrashPhase::LoadScene, [&] { core_.saveGame().loadScene(name); });
}

void MainLoop::LoadGame(const char* name)
{
    runGuardedLoad(CrashPhase::LoadGame, [&] { core_.saveGame().restoreGame(name); });
}

void MainLoop::runGuardedLoad(const char* phase, const std::function<void()>& load)
{
    CrashGuard guard(phase);
    try {
        load();
    } catch (const std::exception& error) {
        core_.logger().error("%s: %s", phase, error.what());
        // A load that threw loses its loaded mark, and the exception stops here, so the caller
        // carries on.
        core_.saveGame().flags &= ~SaveGame::LoadedBit;
    } catch (...) {
        core_.logger().error("%s", phase);
        core_.saveGame().flags &= ~SaveGame::LoadedBit;
    }
}

void MainLoop::Run()
{
    CrashGuard loopGuard(CrashPhase::GameLoop);
    ThisMainWindow& window = core_.mainWindow();
    while (core_.exitCode() < 0) {
        // Each pumped message restarts the loop, so the queue is emptied before a frame runs, and
        // a message that sets the exit code ends the loop without another frame.
        if (window.pumpMessage())
            continue;
        if (!window.active())
            std::this_thread::sleep_for(std::chrono::milliseconds(InactiveSleepMs));
        if (window.active()) {
            CrashGuard frameGuard(CrashPhase::MainLoop);
            frame();
            core_.scripts().engine().processEvents();
            // A frame with nothing to draw or due waits for the next message
            // or due time instead of spinning; a message ends the wait. One
            // that drew and was not paced by presenting waits out its frame.
            const FrameWait wait = idleTime();
            const auto pump = [&window, &wait] {
                // With endsOnMessage the first message cuts the wait short. Otherwise messages are
                // handled between slices and false is returned, so the frame's remaining time is
                // waited out.
                if (wait.endsOnMessage)
                    return window.pumpMessage();
                while (window.pumpMessage()) {
                }
                return false;
            };
            if (wait.seconds > 0.0 && core_.exitCode() < 0)
                waitForMessage(wait.seconds, pump, [](double seconds) {
                    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
                });
        }
    }
}

bool ThisMainLoop::frame()
{
    frameStarted_ = std::chrono::steady_clock::now();
    core_.config().syncSetupFile();
    // The clocks step before `now` is taken, so the updates below share this frame's time.
    core_.clocks().step();
    const CurrentTime now(core_.clocks(), -1.0);
    core_.input().update(now);
    core_.globalTimers().update(now);
    if (Scene* scene = core_.saveGame().currentScene())
        scene->updateTimers(now);
    core_.sound().update(now, true);
    core_.render().stillFrames().update(now);
    runSceneFrame(core_.saveGame(), core_.effectiveCameraMode(), now, minimumSimulationRate());

    core_.render().updateCaches();
    // Drawn with a current scene or in the still-frame mode. Without a device
    // the render frame steps the device's life cycle, which re-creates it or
    // ends the game.
    if (drawsFrame()) {
        if (core_.video().hasDevice())
            core_.render().postProcessingSwitch = core_.video().postProcessing() ? 1 : 0;
        core_.render().renderFrame();
        core_.video().device().present();
        // The first frame shown ends start-up; later calls change nothing.
        platform::system::endStartupHeap();
    }
    QuestLogic& quests = core_.questLogic();
    return quests.stack().run(quests.globalFunction());
}

FrameWait ThisMainLoop::idleTime()
{
    // A frame that draws is paced as presenting allows; so is one drawn next, as
    // after the frame's script events loaded a scene.
    const platform::gfx::Device* device = core_.video().device().device();
    // With a minimum frame time of 0.016 s and 0.010 s already spent, 0.006 s is left; an overrun
    // goes negative and idleWait raises it to 0.
    const double frameLeft =
        device ? device->minimumFrameTime() -
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - frameStarted_).count()
               : 0.0;
    return idleWait(drawsFrame(), frameLeft, core_.scripts().engine().queuedEvents() > 0,
                    core_.globalTimers().nextDue(), minimumSimulationRate());
}

bool ThisMainLoop::drawsFrame() const
{
    return core_.saveGame().currentScene() || core_.effectiveCameraMode() == cameramode::Stillframe;
}

void ThisMainLoop::releaseDevice()
{
    // The render core gives up its device resources first, while the video device still exists.
    if (core_.video().hasDevice())
        core_.render().deallocate_device();
    core_.video().release();
}
