// The SDL backend's mouse on a display of its own (Xvfb): acquired at the
// exclusive level it holds the pointer in SDL's relative mode, so its motion
// goes on past the screen's edge where the hidden cursor would stop; it lets
// go of the pointer when unacquired or released, and a shared mouse never
// takes it.

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/input/Input.h"
#include "platform/window/Window.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OwnXServer.h"

namespace pi = platform::input;

namespace sdlmousedisplay {

// Exit codes of the child: where it found the pointer held or free wrongly.
enum Outcome {
    Held = 0,
    NoWindow = 4,
    NoMouse = 5,
    SharedTakesThePointer = 6,
    ExclusiveLeavesThePointer = 7,
    UnacquiredKeepsThePointer = 8,
    ReleasedKeepsThePointer = 9,
};

std::unique_ptr<pi::Device> openMouse(pi::Backend& backend, bool exclusive)
{
    std::vector<pi::DeviceInstance> instances;
    if (backend.enumDevices(instances) != pi::Ok)
        return nullptr;
    for (const pi::DeviceInstance& instance : instances) {
        if (instance.deviceType != pi::device_type::Mouse)
            continue;
        std::unique_ptr<pi::Device> device;
        if (backend.createDevice(instance.instanceGuid, device) != pi::Ok ||
            device->setCooperativeLevel(exclusive, true) != pi::Ok ||
            device->setDataFormat(pi::DataFormat::Mouse) != pi::Ok || device->setBufferSize(16) != pi::Ok)
            return nullptr;
        return device;
    }
    return nullptr;
}

Outcome mouseOnTheDisplay()
{
    platform::window::Window window;
    if (!window.create("mouse", {0, 0, 64, 64}, false))
        return NoWindow;
    std::unique_ptr<pi::Backend> backend;
    if (pi::createSdlBackend(backend) != pi::Ok)
        return NoMouse;
    {
        std::unique_ptr<pi::Device> shared = openMouse(*backend, false);
        if (!shared || shared->acquire() != pi::Ok)
            return NoMouse;
        if (SDL_GetRelativeMouseMode())
            return SharedTakesThePointer;
        shared->unacquire();
    }
    std::unique_ptr<pi::Device> mouse = openMouse(*backend, true);
    if (!mouse)
        return NoMouse;
    // Acquired again every frame, as the game polls it.
    for (int frame = 0; frame < 3; ++frame) {
        if (mouse->acquire() != pi::Ok)
            return NoMouse;
        if (!SDL_GetRelativeMouseMode())
            return ExclusiveLeavesThePointer;
    }
    mouse->unacquire();
    if (SDL_GetRelativeMouseMode())
        return UnacquiredKeepsThePointer;
    if (mouse->acquire() != pi::Ok || !SDL_GetRelativeMouseMode())
        return ExclusiveLeavesThePointer;
    mouse.reset();
    if (SDL_GetRelativeMouseMode())
        return ReleasedKeepsThePointer;
    return Held;
}

TEST(SdlMouseDisplay, AnExclusiveMouseHoldsThePointerWhileAcquired)
{
    // A display of its own: the first number from a place of this process's
    // own that no server holds.
    const testsupport::OwnXServer own = testsupport::startOwnXServer(300 + static_cast<int>(getpid() % 200));
    if (!own.failure.empty())
        GTEST_SKIP() << own.failure;
    const std::string& display = own.display;
    const pid_t server = own.pid;

    const int status = testsupport::runInChild([&display] {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("DISPLAY", display.c_str(), 1);
        std::_Exit(mouseOnTheDisplay());
    });
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), Held)
        << "4: no window; 5: no mouse; 6: a shared mouse took the pointer; 7: an acquired exclusive mouse left it; "
           "8: an unacquired one kept it; 9: a released one kept it";
}

} // namespace sdlmousedisplay
