#pragma once
// One running game per user: an exclusive lock on the file "vdq game instance.lock"
// in $XDG_RUNTIME_DIR (else the user's data folder, never a shared one), held
// while the guard lives.
// The lock goes with the process, however it ends.

#include <string>

namespace platform::system {

class SingleInstance {
public:
    enum class Result {
        Acquired,       // this process is the one instance
        OtherInstance,  // another process holds the lock
        Unavailable,    // the lock file cannot be opened or locked: no answer either way
    };

    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Result acquire();
    void release();
    bool held() const { return fd_ >= 0; }

    // The lock file's path, from the environment at the time of the call; empty
    // when the user has neither folder.
    static std::string lockPath();

private:
    int fd_ = -1;
};

} // namespace platform::system
