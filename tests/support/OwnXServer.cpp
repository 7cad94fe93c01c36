/*
 * Starts an Xvfb process on a free display number and waits until its socket appears. On success
 * the server is left running and its pid and display are returned; otherwise only the failure text
 * is set.
 */
#include "tests/support/OwnXServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// Declared outside the namespace, so that it names the C library's variable.
extern char** environ;

namespace testsupport {

OwnXServer startOwnXServer(int firstNumber)
{
    OwnXServer server;
    struct stat info {};
    int number = firstNumber;
    // A number counts as taken when either its lock file or its socket exists.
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
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "Xvfb", &quiet, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
        server.failure = "needs Xvfb";
        return server;
    }
    // Polls every 10 ms, up to 500 times, so for about five seconds.
    for (int i = 0; i < 500 && stat(socket.c_str(), &info) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (stat(socket.c_str(), &info) != 0) {
        // Waiting after the kill collects the process, so no zombie stays behind.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        server.failure = "Xvfb did not start on " + display;
        return server;
    }
    server.pid = pid;
    server.display = display;
    return server;
}

} // namespace testsupport
