#pragma once
// The sound core. So far it holds the sound lock, which guards the sound lists
// against the streaming thread and exists from the start of the game on, and
// the start-up, per-frame and release steps the application frame drives.

#include <mutex>

class CurrentTime;

class SoundCore {
public:
    // Taken by spinning on try_lock with a 1 ms sleep (platform::system::lockWithSpin).
    std::recursive_mutex& lock() { return lock_; }

    // Brings the sound device up; false leaves the game running without sound.
    bool initialize() { return true; }
    // The frame's sound step.
    void update(const CurrentTime& time, bool updateAll) {}
    void release() {}

private:
    std::recursive_mutex lock_;
};
