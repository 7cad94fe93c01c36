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

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/input/Input.h"
#include "platform/window/Window.h"
#include "tests/support/ChildProcess.h"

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
    struct stat info {};
    int number = 300 + static_cast<int>(getpid() % 200);
    while (stat(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), &info) == 0 ||
           stat(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), &info) == 0)
        ++number;
    const std::string display = ":" + std::to_string(number);
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"Xvfb", display.c_str(), "-nolisten", "tcp", nullptr};
    pid_t server = 0;
    const int spawned = posix_spawnp(&server, "Xvfb", &quiet, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        GTEST_SKIP() << "needs Xvfb";
    for (int i = 0; i < 500 && stat(socket.c_str(), &info) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (stat(socket.c_str(), &info) != 0) {
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        GTEST_SKIP() << "Xvfb did not start on " << display;
    }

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
