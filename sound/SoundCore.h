#pragma once
// The sound core. So far it holds only the sound lock, which guards the sound
// lists against the streaming thread; it exists from the start of the game on.

#include <mutex>

class SoundCore {
public:
    // Taken by spinning on try_lock with a 1 ms sleep (platform::system::lockWithSpin).
    std::recursive_mutex& lock() { return lock_; }

private:
    std::recursive_mutex lock_;
};
