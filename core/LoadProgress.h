#pragma once
// The load-progress display as the loaders see it: one report per step of a long
// load, and the lock the display holds while it draws (device allocations take it
// too). The save game provides the display.

#include <cstdint>
#include <mutex>

class LoadProgress {
public:
    // A report in this phase keeps the displayed value: a plain tick.
    static constexpr int32_t TickPhase = 16;

    virtual ~LoadProgress() = default;

    virtual void progress(int32_t phase, float fraction) = 0;
    virtual std::recursive_mutex& progressLock() = 0;

    void tick() { progress(TickPhase, 0.0f); }
};
