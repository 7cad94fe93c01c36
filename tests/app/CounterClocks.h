#pragma once
// The game's world clock, which its game clock follows, and its real clock read
// a counter the test steps, so that every frame lasts what the test says however
// loaded the machine. Both clocks go back to the machine's counter when the
// object goes (it outlives any release of the game that may read them).

#include <cmath>
#include <cstdint>

#include "core/GameCore.h"
#include "core/Time.h"

namespace apptest {

class CounterClocks {
public:
    static constexpr int64_t TicksPerSecond = 1000;

    CounterClocks() = default;
    CounterClocks(const CounterClocks&) = delete;
    CounterClocks& operator=(const CounterClocks&) = delete;
    ~CounterClocks()
    {
        ClockSet& clocks = GameCore::instance().clocks();
        clocks.world = WorldTime();
        clocks.real = WorldTime();
    }

    // The world and real clocks read the counter from now on.
    void install()
    {
        ClockSet& clocks = GameCore::instance().clocks();
        clocks.world = WorldTime(PerformanceCounter{[this] { return ticks_; }, TicksPerSecond});
        clocks.real = WorldTime(PerformanceCounter{[this] { return ticks_; }, TicksPerSecond});
    }

    void advance(double seconds) { ticks_ += std::llround(seconds * TicksPerSecond); }

private:
    int64_t ticks_ = 0;
};

} // namespace apptest
