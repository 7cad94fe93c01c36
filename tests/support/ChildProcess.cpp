/*
 * Forks, runs a function in the child and gives the parent the raw wait status. The child sets up
 * its limits, error output and tracing before the body, then leaves through _exit, which skips the
 * exit handlers copied from the parent. The parent waits, resuming the child at each stop until it
 * ends.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

namespace testsupport {
namespace {

[[noreturn]] void runChild(const std::function<void()>& body, const ChildOptions& options)
{
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (!options.errorPath.empty()) {
        int fd = open(options.errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
    }
    if (options.traced) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(ChildNotTraced);
        raise(SIGSTOP);
    }
    try {
        body();
    } catch (...) {
        _exit(ChildThrew);
    }
    _exit(0);
}

} // namespace

int runInChild(const std::function<void()>& body, const ChildOptions& options)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        runChild(body, options);
    int status = 0;
    while (waitpid(pid, &status, 0) == pid) {
        if (!WIFSTOPPED(status))
            return status;
        // A SIGSTOP is swallowed, or the child's own raise would stop it again. Other signals,
        // such as SIGSEGV, are delivered on resuming.
        intptr_t signal = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(signal));
    }
    return -1;
}

} // namespace testsupport
