#include "platform/system/SingleInstance.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/system/System.h"

namespace platform::system {

namespace {

constexpr const char* LockName = "vdq game instance.lock";

// Only folders of this user: in a shared folder such as /tmp another user could
// create the lock file first and keep the game from starting.
std::string lockFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return runtime;
    return userDataFolder().value_or(std::string());
}

} // namespace

SingleInstance::~SingleInstance()
{
    release();
}

std::string SingleInstance::lockPath()
{
    std::string folder = lockFolder();
    if (folder.empty())
        return {};
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder + LockName;
}

SingleInstance::Result SingleInstance::acquire()
{
    if (held())
        return Result::Acquired;
    // Close-on-exec: programs the game starts must not inherit the lock.
    const std::string path = lockPath();
    if (path.empty())
        return Result::Unavailable;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result::Unavailable;
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const bool taken = errno == EWOULDBLOCK;
        ::close(fd);
        return taken ? Result::OtherInstance : Result::Unavailable;
    }
    fd_ = fd;
    return Result::Acquired;
}

void SingleInstance::release()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
}

} // namespace platform::system
