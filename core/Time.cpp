/*
 * Steps the engine's clocks, saves and restores them, and takes snapshots of them for a frame. An
 * advance asks the clock's own stepDelta for a length, then adds it to time and to the wrapped
 * time. The game clock copies the delta its source clock already holds, so the source has to be
 * stepped first, as ClockSet::step does. A frequency of 0 marks a world or real clock without a
 * reference reading; its next step takes one and yields 0. A snapshot holds values, so cutting it
 * into sub-steps leaves the clocks alone.
 */
#include "core/Time.h"

#include <cmath>
#include <cstdio>

#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "platform/system/System.h"

namespace {

// Brings a value above the wrap period back into (0, period]; an exact multiple
// stays at the period. A remainder is used rather than repeated subtraction so a
// huge step cannot stall the frame.
double wrapDown(double value)
{
    if (value > Time::WrapPeriod) {
        // 650 becomes 50. 600 leaves a remainder of 0 and is set to 300, the same place in the
        // cycle.
        value = std::fmod(value, Time::WrapPeriod);
        if (value == 0.0)
            value = Time::WrapPeriod;
    }
    return value;
}

// Brings a negative value into [0, period).
double wrapUp(double value)
{
    if (value < 0.0) {
        // fmod keeps the sign, so -310 becomes -10 and then 290.
        value = std::fmod(value, Time::WrapPeriod);
        if (value < 0.0)
            value += Time::WrapPeriod;
    }
    return value;
}

} // namespace

PerformanceCounter PerformanceCounter::system()
{
    return {[] { return static_cast<int64_t>(platform::system::performanceCounter()); },
            static_cast<int64_t>(platform::system::performanceFrequency)};
}

void Time::advance(double scale)
{
    accumulate(stepDelta(scale));
}

void Time::accumulate(double step)
{
    delta = step;
    time += step;
    wrappedTime = wrapDown(wrappedTime + step);
}

WorldTime::WorldTime(PerformanceCounter counter) : counter_(std::move(counter)) {}

int64_t WorldTime::ticksSince(int64_t counter) const
{
    // The subtraction is unsigned because a signed one could overflow. A counter that wraps at 32
    // bits is covered by the addition: from 4294967280 to 16 the difference is -4294967264, and
    // adding 2^32 gives 32 ticks.
    auto ticks = static_cast<int64_t>(static_cast<uint64_t>(counter) - static_cast<uint64_t>(lastCounter));
    if (ticks < 0)
        ticks += int64_t{1} << 32;
    return ticks;
}

double WorldTime::stepDelta(double scale)
{
    // The first step only sets the reference. Pending steps stay queued for the step after it.
    if (frequency == 0) {
        lastCounter = counter_.read();
        frequency = counter_.frequency;
        return 0.0;
    }
    double step = 0.0;
    // Pending steps replace the measurement: 5 of them give 0.2 s. lastCounter stays put, so the
    // next measured step also spans this frame.
    if (pendingSteps != 0) {
        step = pendingSteps * PendingStepLength;
        pendingSteps = 0;
    } else {
        const int64_t counter = counter_.read();
        step = static_cast<double>(ticksSince(counter)) / static_cast<double>(frequency);
        lastCounter = counter;
    }
    // lastCounter has already moved, so a longer stall is dropped, not made up later. 50 pending
    // steps give 2.0 and still pass.
    if (step > StallLimit)
        return 0.0;
    return step * scale;
}

double WorldTime::now(double scale)
{
    // Until the first step the counter has no reference point.
    if (frequency == 0)
        return 0.0;
    if (pendingSteps != 0) {
        const int32_t steps = pendingSteps;
        pendingSteps = 0;
        return time + steps * PendingStepLength * scale;
    }
    // lastCounter is left alone, so repeated calls all measure from the last step.
    return time + scale * static_cast<double>(ticksSince(counter_.read())) / static_cast<double>(frequency);
}

double FixedTime::stepDelta(double scale)
{
    // A rate that is not positive (only a damaged restore gives one) stands still.
    if (rate <= 0)
        return 0.0;
    return scale / rate;
}

double FixedTime::now(double scale)
{
    return time;
}

Time* GameTime::sourceClock() const
{
    switch (source) {
    case FollowWorld:
        return &world_;
    case FollowFixed:
        return &fixed_;
    default:
        return nullptr;
    }
}

double GameTime::stepDelta(double scale)
{
    // Pending steps are taken before the pause is looked at, so they move a paused clock too.
    if (pendingSteps != 0) {
        const int32_t steps = pendingSteps;
        pendingSteps = 0;
        return steps * scale * PendingStepLength;
    }
    if (paused)
        return 0.0;
    const Time* clock = sourceClock();
    return clock ? clock->delta : 0.0;
}

void GameTime::advance(double scale)
{
    const double step = stepDelta(scale);
    delta = step;
    time += step;
    // Negative pending steps can go below the start: 0.1 s less 5 steps stops at 0, while delta
    // keeps the full -0.2.
    if (time < 0.0)
        time = 0.0;
    wrappedTime = wrapUp(wrapDown(wrappedTime + step));
}

double GameTime::now(double scale)
{
    if (pendingSteps != 0 || paused)
        return 0.0;
    Time* clock = sourceClock();
    return clock ? clock->now(scale) : 0.0;
}

// The game clock is built first and only binds references to world and fixed, whose constructors
// have not run yet. It must not read them while being built.
ClockSet::ClockSet(const PerformanceCounter& counter) : game(world, fixed), world(counter), real(counter) {}

void ClockSet::step()
{
    world.advance(1.0);
    fixed.advance(1.0);
    game.advance(1.0);
    real.advance(1.0);
}

void ClockSet::restartWorldClock()
{
    world.delta = 0.0;
    // Frequency 0 sends the next stepDelta to its first-step branch. time is kept, so the clock
    // goes on from where it was.
    world.frequency = 0;
}

namespace {

// The saved fields of one clock.
struct ClockRecord {
    double time = 0.0;
    double wrappedTime = 0.0;
    double delta = 0.0;
    uint8_t paused = 0;
    int32_t pendingSteps = 0;

    // Times that are numbers and pending steps that fit one frame.
    bool usable() const
    {
        // delta is not checked because applyTo does not use it.
        return std::isfinite(time) && std::isfinite(wrappedTime) && pendingSteps >= -Time::MostPendingSteps &&
               pendingSteps <= Time::MostPendingSteps;
    }

    static ClockRecord of(const Time& clock)
    {
        return {clock.time, clock.wrappedTime, clock.delta, static_cast<uint8_t>(clock.paused ? 1 : 0),
                clock.pendingSteps};
    }

    // Restores the clock; its frequency and delta start again from 0.
    void applyTo(Time& clock) const
    {
        clock.time = time;
        clock.wrappedTime = wrappedTime;
        clock.paused = paused != 0;
        clock.pendingSteps = pendingSteps;
        clock.frequency = 0;
        clock.delta = 0.0;
    }
};

int writeRecord(DataStream& stream, const ClockRecord& record)
{
    int total = 0;
    // The && chain stops at the first failed field. A record takes 29 bytes: three doubles, one
    // byte and a 32-bit count.
    streamio::accumulate(total, streamio::write(stream, record.time)) &&
        streamio::accumulate(total, streamio::write(stream, record.wrappedTime)) &&
        streamio::accumulate(total, streamio::write(stream, record.delta)) &&
        streamio::accumulate(total, streamio::write(stream, record.paused)) &&
        streamio::accumulate(total, streamio::write(stream, record.pendingSteps));
    return total;
}

int readClockRecord(DataStream& stream, ClockRecord& record)
{
    int total = 0;
    streamio::accumulate(total, streamio::read(stream, record.time)) &&
        streamio::accumulate(total, streamio::read(stream, record.wrappedTime)) &&
        streamio::accumulate(total, streamio::read(stream, record.delta)) &&
        streamio::accumulate(total, streamio::read(stream, record.paused)) &&
        streamio::accumulate(total, streamio::read(stream, record.pendingSteps));
    return total;
}

} // namespace

int ClockSet::write(DataStream& stream) const
{
    int total = 0;
    // read must take the fields in this same order. Three records of 29 bytes and two 32-bit
    // values make the 95 of SavedSize.
    streamio::accumulate(total, writeRecord(stream, ClockRecord::of(game))) &&
        streamio::accumulate(total, streamio::write(stream, game.source)) &&
        streamio::accumulate(total, writeRecord(stream, ClockRecord::of(fixed))) &&
        streamio::accumulate(total, streamio::write(stream, fixed.rate)) &&
        streamio::accumulate(total, writeRecord(stream, ClockRecord::of(world)));
    return total;
}

int ClockSet::read(DataStream& stream)
{
    // Everything is read first so that a short or failing stream changes nothing.
    ClockRecord gameRecord;
    ClockRecord fixedRecord;
    ClockRecord worldRecord;
    int32_t source = 0;
    int32_t rate = 0;
    int total = 0;
    const bool complete = streamio::accumulate(total, readClockRecord(stream, gameRecord)) &&
                          streamio::accumulate(total, streamio::read(stream, source)) &&
                          streamio::accumulate(total, readClockRecord(stream, fixedRecord)) &&
                          streamio::accumulate(total, streamio::read(stream, rate)) &&
                          streamio::accumulate(total, readClockRecord(stream, worldRecord));
    if (!complete)
        return total;
    if (!gameRecord.usable() || !fixedRecord.usable() || !worldRecord.usable()) {
        engineLog().error("Can't restore the clocks: a saved clock is damaged");
        return -1;
    }
    gameRecord.applyTo(game);
    // A value naming neither clock is accepted; sourceClock then returns null and the game clock
    // moves by pending steps alone.
    game.source = source;
    fixedRecord.applyTo(fixed);
    fixed.rate = rate;
    worldRecord.applyTo(world);
    world.paused = false;
    return total;
}

CurrentTime::CurrentTime(double deltaOverride) : CurrentTime(engineClocks(), deltaOverride) {}

CurrentTime::CurrentTime(const ClockSet& clocks, double deltaOverride)
    : game{clocks.game.time, clocks.game.delta, 0.0},
      world{clocks.world.time, clocks.world.delta, 0.0},
      real{clocks.real.time, clocks.real.delta, 0.0}
{
    if (deltaOverride >= 0.0)
        game.delta = world.delta = real.delta = deltaOverride;
}

CurrentTime CurrentTime::withDelta(const CurrentTime& source, double delta)
{
    CurrentTime copy = source;
    if (delta >= 0.0)
        copy.game.delta = copy.world.delta = copy.real.delta = delta;
    return copy;
}

CurrentTime CurrentTime::clampDelta(const CurrentTime& source, double elapsed, double start)
{
    CurrentTime copy = source;
    // With elapsed 2.0, start 1.5 and a delta of 1.0 the game delta becomes 0.5. The world and
    // real deltas stay.
    const double limit = start > 0.0 ? elapsed - start : elapsed;
    if (limit < copy.game.delta)
        copy.game.delta = limit;
    return copy;
}

bool CurrentTime::beginSubSteps(double stepLength, double scale)
{
    const double step = stepLength * scale;
    for (Clock* clock : {&game, &world, &real}) {
        clock->delta *= scale;
        clock->remaining = 0.0;
        // A step that is not positive would never use the frame up: the frame is one sub-step.
        if (step > 0.0 && clock->delta > step) {
            // A delta of 0.1 with a step of 0.04 leaves 0.06 remaining, and time moves back by
            // 0.06 to the end of the first sub-step.
            clock->remaining = clock->delta - step;
            clock->time -= clock->remaining;
            clock->delta = step;
        }
    }
    return true;
}

bool CurrentTime::nextSubStep()
{
    bool more = false;
    for (Clock* clock : {&game, &world, &real}) {
        if (clock->remaining == 0.0)
            continue;
        more = true;
        // For a delta of 0.1 cut by 0.04, the second sub-step is 0.04 and the last 0.02. Taking
        // the whole rest makes remaining exactly 0, which ends the sub-steps of this clock with
        // time back at the frame's end.
        if (clock->remaining < clock->delta)
            clock->delta = clock->remaining;
        clock->remaining -= clock->delta;
        clock->time += clock->delta;
    }
    return more;
}

void formatTimestamp(int size, char* out)
{
    // A negative size would become a huge one in the cast below.
    if (size <= 0 || out == nullptr)
        return;
    const platform::system::LocalTime now = platform::system::localTime();
    std::snprintf(out, static_cast<std::size_t>(size), "%04i-%02i-%02i %02i-%02i-%02i", now.year, now.month, now.day,
                  now.hour, now.minute, now.second);
}
