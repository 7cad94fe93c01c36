#pragma once
// The engine's clocks. A ClockSet holds the game, fixed, world and real clocks and
// steps them once per frame; a CurrentTime is the per-frame snapshot of the game,
// world and real clocks that every per-frame update receives, and it can be cut
// into fixed sub-steps for simulation.

#include <cstdint>
#include <functional>

class DataStream;

// Where a WorldTime reads real time: a counter and its ticks per second.
// Tests replace the counter to drive the clocks by hand.
struct PerformanceCounter {
    std::function<int64_t()> read;
    int64_t frequency = 0;

    // The platform's monotonic counter.
    static PerformanceCounter system();
};

class Time {
public:
    virtual ~Time() = default;

    // The clock's current time between steps.
    virtual double now(double scale) = 0;
    // One step of the clock.
    virtual void advance(double scale);
    // The length of the next step (called by advance).
    virtual double stepDelta(double scale) = 0;

    int64_t frequency = 0;
    int64_t lastCounter = 0;
    double time = 0.0;
    double wrappedTime = 0.0;
    double delta = 0.0;
    bool paused = false;
    int32_t pendingSteps = 0;

    // Length of one pending step, in seconds.
    static constexpr double PendingStepLength = 0.04;
    // wrappedTime is kept within (0, WrapPeriod].
    static constexpr double WrapPeriod = 300.0;
    // A measured step longer than this does not advance the clock.
    static constexpr double StallLimit = 2.0;
    // The most pending steps (either sign) a restored clock may hold: no more
    // than the longest step, so that one frame stays a frame.
    static constexpr int32_t MostPendingSteps = 50;

protected:
    // Adds a step to time and wrappedTime.
    void accumulate(double step);
};

// Real time from the performance counter.
class WorldTime : public Time {
public:
    explicit WorldTime(PerformanceCounter counter = PerformanceCounter::system());

    double now(double scale) override;
    double stepDelta(double scale) override;

private:
    // Ticks since lastCounter; a negative difference gets 2^32 added.
    int64_t ticksSince(int64_t counter) const;

    PerformanceCounter counter_;
};

// Advances 1/rate seconds per step.
class FixedTime : public Time {
public:
    double now(double scale) override;
    double stepDelta(double scale) override;

    int32_t rate = 40;
};

// The game's time: follows the world or the fixed clock, stands still while paused,
// never negative.
class GameTime : public Time {
public:
    enum Source : int32_t { FollowWorld = 0, FollowFixed = 1 };

    GameTime(Time& world, Time& fixed) : world_(world), fixed_(fixed) {}

    double now(double scale) override;
    void advance(double scale) override;
    double stepDelta(double scale) override;

    int32_t source = FollowWorld;

private:
    // The clock named by source, or nothing for another value.
    Time* sourceClock() const;

    Time& world_;
    Time& fixed_;
};

class ClockSet {
public:
    explicit ClockSet(const PerformanceCounter& counter = PerformanceCounter::system());
    ClockSet(const ClockSet&) = delete;
    ClockSet& operator=(const ClockSet&) = delete;

    // The frame's step: world, fixed, game, then real.
    void step();
    // The next world step re-reads the counter and yields 0.
    void restartWorldClock();

    // The saved clock state (95 bytes; the real clock is not saved). Each returns
    // the bytes moved or the first negative stream result; a read whose times are
    // not numbers or whose pending steps pass MostPendingSteps is refused (-1,
    // logged) and changes nothing.
    int write(DataStream& stream) const;
    int read(DataStream& stream);

    // Size of the saved clock state.
    static constexpr int SavedSize = 95;

    GameTime game;
    FixedTime fixed;
    WorldTime world;
    WorldTime real;
};

class CurrentTime {
public:
    struct Clock {
        double time = 0.0;
        double delta = 0.0;
        // The part of the frame's delta not yet consumed by sub-steps.
        double remaining = 0.0;
    };

    CurrentTime() = default;
    // A snapshot of the engine's clocks; a delta override >= 0 replaces the three deltas.
    explicit CurrentTime(double deltaOverride);
    // The same from the given clocks.
    CurrentTime(const ClockSet& clocks, double deltaOverride);

    // A copy of `source` whose three deltas become `delta` when it is >= 0.
    static CurrentTime withDelta(const CurrentTime& source, double delta);

    // A copy of `source` whose game delta is at most a fade's running time past its
    // start: its elapsed time less its start when the start is positive, else its
    // elapsed time (the fields of a BlenderHeader).
    static CurrentTime clampDelta(const CurrentTime& source, double elapsed, double start);

    // Cuts the snapshot into sub-steps of at most stepLength (both scaled): afterwards
    // each clock describes the first sub-step. Returns true.
    bool beginSubSteps(double stepLength, double scale);
    // Moves on to the next sub-step; false when no clock had time remaining.
    bool nextSubStep();

    Clock game;
    Clock world;
    Clock real;
};

// The local date and time as "YYYY-MM-DD hh-mm-ss", cut to size - 1 characters and terminated.
void formatTimestamp(int size, char* out);
