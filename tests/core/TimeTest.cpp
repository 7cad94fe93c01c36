/*
 * Moves a hand-held tick counter forward and checks what a ClockSet makes of it: the measured
 * world and real clocks, the game clock that follows one of the others, and the fixed clock that
 * advances by its rate alone. Tests move the counter first and step afterwards, since a step
 * measures the ticks passed since the one before. Later tests write the clocks to a stream and
 * read them back, whole, cut short or damaged. The last ones take CurrentTime snapshots of the
 * clocks, limit their deltas and cut them into sub-steps, and check the timestamp text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <regex>
#include <vector>

#include "core/DataStream.h"
#include "core/Time.h"

namespace {

// At this rate 2^32 ticks are about 4.29 s, the amount the negative-difference test works with.
constexpr int64_t TicksPerSecond = 1'000'000'000;

// A ClockSet whose world and real clocks read a counter the test moves by hand.
class Clocks : public ::testing::Test {
protected:
    // The counter starts at 5 s rather than 0, so a first step that took the raw reading for
    // elapsed time would show up.
    Clocks() : counter_(std::make_shared<int64_t>(5'000'000'000)), clocks_(counterSource()) {}

    PerformanceCounter counterSource()
    {
        // The lambda holds its own share of the counter, so each ClockSet built from this source
        // sees the same ticks, and the counter lives as long as its last reader.
        return {[counter = counter_] { return *counter; }, TicksPerSecond};
    }
    // Adding 0.5 before the cast rounds to the nearest tick; plain truncation could lose one when
    // the product lands just below a whole number. This holds for zero or positive seconds only.
    void elapse(double seconds) { *counter_ += static_cast<int64_t>(seconds * TicksPerSecond + 0.5); }
    // The first step only starts the measuring.
    void start() { clocks_.step(); }
    void frame(double seconds)
    {
        elapse(seconds);
        clocks_.step();
    }

    // Must stay declared before clocks_: members are built in declaration order, and building
    // clocks_ copies this pointer through counterSource().
    std::shared_ptr<int64_t> counter_;
    ClockSet clocks_;
};

TEST_F(Clocks, FirstStepMeasuresNothingThenClocksFollowTheCounter)
{
    start();
    EXPECT_EQ(clocks_.world.delta, 0.0);
    EXPECT_EQ(clocks_.real.delta, 0.0);
    EXPECT_EQ(clocks_.game.delta, 0.0);
    // The fixed clock measures nothing, so it takes its full 1/40 s even on the first step.
    EXPECT_DOUBLE_EQ(clocks_.fixed.delta, 0.025);
    EXPECT_EQ(clocks_.world.frequency, TicksPerSecond);

    frame(0.1);
    EXPECT_DOUBLE_EQ(clocks_.world.delta, 0.1);
    EXPECT_DOUBLE_EQ(clocks_.real.delta, 0.1);
    EXPECT_DOUBLE_EQ(clocks_.game.delta, 0.1);
    EXPECT_DOUBLE_EQ(clocks_.game.time, 0.1);
    // Two steps of 0.025 s, the first one included; the 0.1 s on the counter plays no part.
    EXPECT_DOUBLE_EQ(clocks_.fixed.time, 0.05);
    EXPECT_DOUBLE_EQ(clocks_.fixed.wrappedTime, 0.05);
}

TEST_F(Clocks, StepsOverTwoSecondsDoNotAdvance)
{
    struct Case {
        double seconds;
        double expected;
    };
    // Two seconds is still taken whole. Anything longer gives 0 and is not cut down to 2.
    const Case cases[] = {{1.9, 1.9}, {2.0, 2.0}, {2.5, 0.0}, {60.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        // A new set per case lets time be compared with the delta directly, as nothing has been
        // added up before.
        ClockSet clocks(counterSource());
        clocks.step();
        elapse(c.seconds);
        clocks.step();
        EXPECT_DOUBLE_EQ(clocks.world.delta, c.expected);
        EXPECT_DOUBLE_EQ(clocks.world.time, c.expected);
        EXPECT_DOUBLE_EQ(clocks.real.delta, c.expected);
        EXPECT_DOUBLE_EQ(clocks.real.time, c.expected);
        EXPECT_DOUBLE_EQ(clocks.game.time, c.expected);
    }
}

TEST_F(Clocks, StallIsNotMadeUpByTheNextFrame)
{
    start();
    frame(3.0);
    // The dropped 3 s still move the point measured from. If they did not, this step would see 3.1
    // s, again over the limit, and give 0.
    frame(0.1);
    EXPECT_DOUBLE_EQ(clocks_.world.delta, 0.1);
    EXPECT_DOUBLE_EQ(clocks_.world.time, 0.1);
}

TEST_F(Clocks, NegativeCounterDifferenceGetsTwoToThe32Ticks)
{
    start();
    // The counter comes back 2^32 - 0.5 s worth of ticks lower.
    *counter_ -= (int64_t{1} << 32) - TicksPerSecond / 2;
    // The counter fell from 5,000,000,000 to 1,205,032,704. The difference is -3,794,967,296, and
    // adding 4,294,967,296 leaves 500,000,000 ticks, which is 0.5 s.
    clocks_.step();
    EXPECT_DOUBLE_EQ(clocks_.world.delta, 0.5);
    EXPECT_DOUBLE_EQ(clocks_.real.delta, 0.5);
}

TEST_F(Clocks, PausedGameClockStandsWhileOthersRun)
{
    start();
    frame(0.2);
    clocks_.game.paused = true;
    frame(0.3);
    EXPECT_EQ(clocks_.game.delta, 0.0);
    EXPECT_DOUBLE_EQ(clocks_.game.time, 0.2);
    EXPECT_DOUBLE_EQ(clocks_.world.time, 0.5);
    EXPECT_DOUBLE_EQ(clocks_.real.time, 0.5);
    // The fixed clock runs on too: three steps of 0.025 s.
    EXPECT_DOUBLE_EQ(clocks_.fixed.time, 0.075);
    // Asked while paused, the game clock answers 0, not the 0.2 s it stands at.
    EXPECT_EQ(clocks_.game.now(1.0), 0.0);

    clocks_.game.paused = false;
    // The 0.3 s that passed during the pause are not made up: 0.2 + 0.1 = 0.3.
    frame(0.1);
    EXPECT_DOUBLE_EQ(clocks_.game.delta, 0.1);
    EXPECT_DOUBLE_EQ(clocks_.game.time, 0.3);
}

TEST_F(Clocks, GameClockSource)
{
    start();
    // From here the game clock takes the fixed clock's delta, 1/40 s, however much the counter
    // moves.
    clocks_.game.source = GameTime::FollowFixed;
    frame(0.3);
    EXPECT_DOUBLE_EQ(clocks_.game.delta, 0.025);
    // The rate is used at each step, so a change shows in the very next one: 1/50 = 0.02 s.
    clocks_.fixed.rate = 50;
    frame(0.3);
    EXPECT_DOUBLE_EQ(clocks_.game.delta, 0.02);
    // A source that names no clock stops the game clock instead of falling back to one of the
    // others.
    clocks_.game.source = 7;
    frame(0.3);
    EXPECT_EQ(clocks_.game.delta, 0.0);
    EXPECT_EQ(clocks_.game.now(1.0), 0.0);
}

TEST_F(Clocks, RestartingTheWorldClockZeroesTheNextWorldAndGameStep)
{
    start();
    frame(0.1);
    elapse(1.5);
    // The 1.5 s already on the counter are lost to the world clock and to the game clock following
    // it. The real clock has its own starting point and still counts them.
    clocks_.restartWorldClock();
    EXPECT_EQ(clocks_.world.delta, 0.0);
    // After a restart this step only starts the measuring, like the very first one.
    clocks_.step();
    EXPECT_EQ(clocks_.world.delta, 0.0);
    EXPECT_EQ(clocks_.game.delta, 0.0);
    EXPECT_DOUBLE_EQ(clocks_.real.delta, 1.5);
    frame(0.2);
    EXPECT_DOUBLE_EQ(clocks_.world.delta, 0.2);
    // 0.1 s before the restart and 0.2 s after it: the restart clears the delta but keeps the
    // time.
    EXPECT_DOUBLE_EQ(clocks_.world.time, 0.3);
}

TEST_F(Clocks, NowBetweenSteps)
{
    // Before the first step nothing is measured, and asking does not disturb the first step.
    EXPECT_EQ(clocks_.world.now(1.0), 0.0);
    elapse(1.0);
    start();
    EXPECT_EQ(clocks_.world.delta, 0.0);

    frame(0.5);
    elapse(0.25);
    // The time at the last step plus what the counter has gained since: 0.5 + 0.25.
    EXPECT_DOUBLE_EQ(clocks_.world.now(1.0), 0.75);
    // The scale applies only to the part since the last step: 0.5 + 2 * 0.25 = 1.0.
    EXPECT_DOUBLE_EQ(clocks_.world.now(2.0), 1.0);
    EXPECT_DOUBLE_EQ(clocks_.game.now(1.0), 0.75);
    // The fixed clock has nothing to measure between steps, so it answers with its stepped time.
    EXPECT_DOUBLE_EQ(clocks_.fixed.now(1.0), clocks_.fixed.time);
    // Asking for the time between steps must not advance the clock.
    EXPECT_DOUBLE_EQ(clocks_.world.time, 0.5);
}

TEST_F(Clocks, PendingStepsReplaceOneMeasuredStep)
{
    start();
    clocks_.world.pendingSteps = 3;
    clocks_.game.pendingSteps = 2;
    // The counter has not moved, so both deltas come from the pending steps at 0.04 s each: 3 *
    // 0.04 = 0.12 and 2 * 0.04 = 0.08. The game clock's own count goes before the world delta it
    // would otherwise follow.
    clocks_.step();
    EXPECT_DOUBLE_EQ(clocks_.world.delta, 0.12);
    EXPECT_DOUBLE_EQ(clocks_.game.delta, 0.08);
    EXPECT_EQ(clocks_.world.pendingSteps, 0);
    EXPECT_EQ(clocks_.game.pendingSteps, 0);
    // The counts were used up by one step, so measuring is back at once.
    frame(0.1);
    EXPECT_DOUBLE_EQ(clocks_.world.delta, 0.1);
}

TEST_F(Clocks, WrappedTimeStaysWithinThePeriod)
{
    start();
    clocks_.world.wrappedTime = 299.9;
    clocks_.real.wrappedTime = 299.5;
    // The period is 300 s. The world clock reaches 300.1 and wraps to 0.1, while the real clock
    // reaches 299.7 and stays.
    frame(0.2);
    EXPECT_NEAR(clocks_.world.wrappedTime, 0.1, 1e-9);
    EXPECT_NEAR(clocks_.real.wrappedTime, 299.7, 1e-9);
    clocks_.real.wrappedTime = 299.5;
    frame(0.5);
    // Exactly 300 is kept; wrapping starts only above it.
    EXPECT_EQ(clocks_.real.wrappedTime, 300.0);

    // The game clock never stays negative: neither its time nor its wrapped time.
    clocks_.game.time = 0.1;
    clocks_.game.wrappedTime = 0.1;
    clocks_.game.pendingSteps = -10;
    // Ten steps back are -0.4 s, which would take both values from 0.1 to -0.3. The time stops at
    // 0, while the wrapped time goes round to 300 - 0.3 = 299.7.
    clocks_.step();
    EXPECT_DOUBLE_EQ(clocks_.game.delta, -0.4);
    EXPECT_EQ(clocks_.game.time, 0.0);
    EXPECT_NEAR(clocks_.game.wrappedTime, 299.7, 1e-9);
}

TEST_F(Clocks, HugeOrBrokenStepsDoNotHang)
{
    start();
    clocks_.game.pendingSteps = std::numeric_limits<int32_t>::max();
    clocks_.world.pendingSteps = std::numeric_limits<int32_t>::max();
    clocks_.fixed.rate = 0;
    // The pending count is worth about 85.9 million seconds. The world clock drops that as longer
    // than 2 s, the game clock takes it and must still wrap into the period, and a rate of 0 must
    // give a delta of 0 instead of dividing by it.
    clocks_.step();
    EXPECT_EQ(clocks_.world.delta, 0.0);
    EXPECT_EQ(clocks_.fixed.delta, 0.0);
    EXPECT_GT(clocks_.game.wrappedTime, 0.0);
    EXPECT_LE(clocks_.game.wrappedTime, 300.0);
}

// Copies the bytes out because the saved form has no padding: an int32_t at offset 25 is not
// aligned and must not be read through a cast pointer. The caller makes sure that offset +
// sizeof(T) lies within the stream.
template <class T>
T storedAt(const MemoryStream& stream, int offset)
{
    T value{};
    std::memcpy(&value, stream.data() + offset, sizeof(T));
    return value;
}

// Gives each field of a clock its own value, so two swapped fields cannot go unnoticed. The halves
// and quarters are exact in binary, which lets the tests compare with EXPECT_EQ.
void setRecord(Time& clock, double base, bool paused, int32_t pending)
{
    clock.time = base;
    clock.wrappedTime = base + 0.5;
    clock.delta = base + 0.25;
    clock.paused = paused;
    clock.pendingSteps = pending;
}

TEST_F(Clocks, SavedFormLayout)
{
    setRecord(clocks_.game, 11.0, true, 3);
    clocks_.game.source = 1;
    setRecord(clocks_.fixed, 22.0, false, -4);
    clocks_.fixed.rate = 60;
    setRecord(clocks_.world, 33.0, true, 5);
    setRecord(clocks_.real, 44.0, false, 0);

    MemoryStream stream;
    // A clock takes 8 + 8 + 8 + 1 + 4 = 29 bytes. The game and fixed clocks add a 4-byte number
    // each, the world clock adds none: 33 + 33 + 29 = 95. The real clock is not saved.
    EXPECT_EQ(clocks_.write(stream), ClockSet::SavedSize);
    // Has to stop the test on failure, because the reads below do not check the stream's length.
    ASSERT_EQ(stream.size(), 95);

    struct Record {
        int offset;
        double base;
        uint8_t paused;
        int32_t pending;
    };
    for (const Record& r : {Record{0, 11.0, 1, 3}, Record{33, 22.0, 0, -4}, Record{66, 33.0, 1, 5}}) {
        SCOPED_TRACE(r.offset);
        EXPECT_EQ(storedAt<double>(stream, r.offset), r.base);
        EXPECT_EQ(storedAt<double>(stream, r.offset + 8), r.base + 0.5);
        EXPECT_EQ(storedAt<double>(stream, r.offset + 16), r.base + 0.25);
        EXPECT_EQ(storedAt<uint8_t>(stream, r.offset + 24), r.paused);
        EXPECT_EQ(storedAt<int32_t>(stream, r.offset + 25), r.pending);
    }
    // The game clock's source follows its 29 bytes, and the fixed clock's rate follows at 33 + 29
    // = 62.
    EXPECT_EQ(storedAt<int32_t>(stream, 29), 1);
    EXPECT_EQ(storedAt<int32_t>(stream, 62), 60);
}

TEST_F(Clocks, RestoreGivesBackTheSavedClocksAndRestartsMeasuring)
{
    start();
    frame(0.5);
    setRecord(clocks_.game, 11.0, true, 3);
    clocks_.game.source = 1;
    setRecord(clocks_.fixed, 22.0, false, -4);
    clocks_.fixed.rate = 60;
    setRecord(clocks_.world, 33.0, true, 5);
    MemoryStream stream;
    ASSERT_EQ(clocks_.write(stream), 95);

    ClockSet restored(counterSource());
    restored.step();
    // Moves the shared counter and steps clocks_, not the restored set, which takes the 0.4 s in
    // its own step below.
    frame(0.4);
    restored.step();
    const double realTime = restored.real.time;
    // Writing leaves the position at the end of the data.
    stream.setPosition(0);
    EXPECT_EQ(restored.read(stream), 95);

    for (const Time* clock : {static_cast<const Time*>(&restored.game), static_cast<const Time*>(&restored.fixed),
                              static_cast<const Time*>(&restored.world)}) {
        // The saved deltas, such as 11.25, are not brought back, and the frequency is 0 until the
        // clock measures again.
        EXPECT_EQ(clock->delta, 0.0);
        EXPECT_EQ(clock->frequency, 0);
    }
    EXPECT_EQ(restored.game.time, 11.0);
    EXPECT_EQ(restored.game.wrappedTime, 11.5);
    EXPECT_TRUE(restored.game.paused);
    EXPECT_EQ(restored.game.pendingSteps, 3);
    EXPECT_EQ(restored.game.source, 1);
    EXPECT_EQ(restored.fixed.time, 22.0);
    EXPECT_EQ(restored.fixed.pendingSteps, -4);
    EXPECT_EQ(restored.fixed.rate, 60);
    EXPECT_EQ(restored.world.time, 33.0);
    EXPECT_EQ(restored.world.wrappedTime, 33.5);
    // The world clock was saved as paused but comes back running; only the game clock's pause
    // survives here.
    EXPECT_FALSE(restored.world.paused);
    EXPECT_EQ(restored.world.pendingSteps, 5);
    // The real clock runs on through a restore.
    EXPECT_EQ(restored.real.time, realTime);
    EXPECT_NE(restored.real.frequency, 0);

    // The world clock measures afresh: its pending steps wait for the step after.
    restored.world.pendingSteps = 0;
    restored.game.pendingSteps = 0;
    restored.game.paused = false;
    restored.game.source = GameTime::FollowWorld;
    frame(0.3);
    // The real clock counts the 0.3 s since the last step, while the world clock, and the game
    // clock following it, spend this step on starting over.
    restored.step();
    EXPECT_EQ(restored.world.delta, 0.0);
    EXPECT_EQ(restored.game.delta, 0.0);
    EXPECT_DOUBLE_EQ(restored.real.delta, 0.3);
}

TEST_F(Clocks, ShortSavedDataChangesNothing)
{
    setRecord(clocks_.game, 11.0, true, 3);
    setRecord(clocks_.fixed, 22.0, true, 4);
    clocks_.fixed.rate = 60;
    setRecord(clocks_.world, 33.0, true, 5);
    MemoryStream full;
    ASSERT_EQ(clocks_.write(full), 95);

    // The lengths cut the data inside a clock, right after one, and before the number that follows
    // it. At 33 the game clock is complete, yet it must not be taken over either: everything has
    // to be read before anything is assigned.
    for (int length : {0, 8, 28, 29, 33, 62, 66, 94}) {
        SCOPED_TRACE(length);
        MemoryStream cut;
        cut.write(full.data(), length);
        cut.setPosition(0);
        ClockSet target(counterSource());
        target.step();
        EXPECT_LT(target.read(cut), 0);
        EXPECT_EQ(target.game.time, 0.0);
        EXPECT_FALSE(target.game.paused);
        // One step at the default rate of 40. These are the values from before the read, and the
        // frequency below would be 0 had the world clock been restarted.
        EXPECT_EQ(target.fixed.time, 0.025);
        EXPECT_EQ(target.fixed.rate, 40);
        EXPECT_EQ(target.world.time, 0.0);
        EXPECT_EQ(target.world.frequency, TicksPerSecond);
    }
}

// A saved clock whose time is not a number, or whose pending steps would make
// one frame longer than the longest step (a game clock of 2^31 pending steps is
// a frame of 2.7 years, cut into billions of sub-steps), is refused whole.
TEST_F(Clocks, DamagedSavedClocksAreRefused)
{
    struct Case {
        const char* what;
        void (*damage)(ClockSet&);
        bool taken;
    };
    const Case cases[] = {
        {"game time not a number", [](ClockSet& c) { c.game.time = std::numeric_limits<double>::quiet_NaN(); }, false},
        {"world wrapped time infinite",
         [](ClockSet& c) { c.world.wrappedTime = std::numeric_limits<double>::infinity(); }, false},
        {"game pending steps past a frame", [](ClockSet& c) { c.game.pendingSteps = Time::MostPendingSteps + 1; },
         false},
        {"fixed pending steps far back", [](ClockSet& c) { c.fixed.pendingSteps = std::numeric_limits<int32_t>::min(); },
         false},
        {"game pending steps of the longest step", [](ClockSet& c) { c.game.pendingSteps = Time::MostPendingSteps; },
         true},
        {"world pending steps of the longest step back",
         [](ClockSet& c) { c.world.pendingSteps = -Time::MostPendingSteps; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClockSet saved(counterSource());
        setRecord(saved.game, 11.0, false, 0);
        c.damage(saved);
        MemoryStream stream;
        ASSERT_EQ(saved.write(stream), ClockSet::SavedSize);
        stream.setPosition(0);
        ClockSet target(counterSource());
        // A mark to tell the outcomes apart: a read that is taken replaces it with the saved 0, a
        // refused one leaves it.
        target.fixed.time = 0.5;
        EXPECT_EQ(target.read(stream), c.taken ? ClockSet::SavedSize : -1);
        EXPECT_EQ(target.game.time, c.taken ? 11.0 : 0.0);
        EXPECT_EQ(target.fixed.time, c.taken ? 0.0 : 0.5);
    }
}

TEST_F(Clocks, WriteStopsAtTheFirstFailure)
{
    // Fifty bytes hold the game clock's 33 but not the 33 of the fixed clock, so the failure comes
    // midway and must still be returned instead of a byte count.
    uint8_t buffer[50] = {};
    MemoryStream small(buffer, sizeof buffer);
    EXPECT_LT(clocks_.write(small), 0);
}

TEST_F(Clocks, SnapshotCopiesGameWorldAndRealClocks)
{
    start();
    clocks_.game.source = GameTime::FollowFixed;
    frame(0.1);
    frame(0.2);

    // A negative delta keeps each clock's own; zero or more replaces all three and leaves the
    // times alone.
    const CurrentTime now(clocks_, -1.0);
    // The game clock followed the fixed one for the last two steps: 2 * 0.025 s.
    EXPECT_DOUBLE_EQ(now.game.time, 0.05);
    EXPECT_DOUBLE_EQ(now.game.delta, 0.025);
    EXPECT_DOUBLE_EQ(now.world.time, 0.3);
    EXPECT_DOUBLE_EQ(now.world.delta, 0.2);
    EXPECT_DOUBLE_EQ(now.real.delta, 0.2);
    EXPECT_EQ(now.world.remaining, 0.0);

    const CurrentTime instant(clocks_, 0.0);
    EXPECT_DOUBLE_EQ(instant.world.time, 0.3);
    EXPECT_EQ(instant.game.delta, 0.0);
    EXPECT_EQ(instant.world.delta, 0.0);
    EXPECT_EQ(instant.real.delta, 0.0);

    const CurrentTime changed = CurrentTime::withDelta(now, 0.5);
    EXPECT_EQ(changed.game.delta, 0.5);
    EXPECT_EQ(changed.real.delta, 0.5);
    EXPECT_DOUBLE_EQ(changed.real.time, 0.3);
    EXPECT_DOUBLE_EQ(CurrentTime::withDelta(now, -1.0).world.delta, 0.2);
}

// Gives all three clocks the same frame; `time` is the moment the frame ends, not when it begins.
CurrentTime frameOf(double time, double delta)
{
    CurrentTime t;
    t.game = t.world = t.real = {time, delta, 0.0};
    return t;
}

TEST(CurrentTimeClampTest, TheGameDeltaIsLimitedToTheFadesTimePastItsStart)
{
    // elapsed, start -> game delta of a 0.04 s frame
    const struct {
        double elapsed, start, delta;
    } cases[] = {
        {1.0, 0.0, 0.04},    // long running, no start: unchanged
        {0.01, 0.0, 0.01},   // running for 0.01 s
        {0.03, -1.0, 0.03},  // no start (-1): the elapsed time alone
        {0.52, 0.5, 0.02},   // 0.02 s past a start at 0.5
        {0.6, 0.5, 0.04},    // well past its start
        {0.5, 0.5, 0.0},     // just starting
    };
    for (const auto& c : cases) {
        // The limit is elapsed minus start, as in 0.52 - 0.5 = 0.02. A negative start must not be
        // subtracted: 0.03 + 1 would leave the delta at 0.04 instead of 0.03.
        const CurrentTime clamped = CurrentTime::clampDelta(frameOf(3.0, 0.04), c.elapsed, c.start);
        EXPECT_NEAR(clamped.game.delta, c.delta, 1e-12) << c.elapsed << " " << c.start;
        EXPECT_EQ(clamped.world.delta, 0.04);
        EXPECT_EQ(clamped.real.delta, 0.04);
        EXPECT_EQ(clamped.game.time, 3.0);
    }
}

// The sub-steps of a snapshot, as the frame runs them.
std::vector<CurrentTime> subSteps(CurrentTime t, double length, double scale = 1.0)
{
    std::vector<CurrentTime> steps;
    EXPECT_TRUE(t.beginSubSteps(length, scale));
    // beginSubSteps already sets up the first step, so it is stored before the next is asked for.
    // The cap of 1000 ends the loop should nextSubStep never return false.
    do {
        steps.push_back(t);
    } while (t.nextSubStep() && steps.size() < 1000);
    return steps;
}

TEST(SubSteps, CutTheFrameIntoFullStepsAndARemainder)
{
    struct Case {
        double delta;
        double length;
        std::vector<double> deltas;
    };
    // An empty frame still runs one step of 0, and a length of zero or less leaves the frame
    // whole. A frame that divides evenly must not end in an extra empty step.
    const Case cases[] = {
        {0.12, 0.05, {0.05, 0.05, 0.02}},
        {0.03, 0.05, {0.03}},
        {0.10, 0.05, {0.05, 0.05}},
        {0.05, 0.05, {0.05}},
        {0.0, 0.05, {0.0}},
        {0.125, 0.03125, {0.03125, 0.03125, 0.03125, 0.03125}},
        {0.5, 0.0, {0.5}},
        {0.5, -0.1, {0.5}},
    };
    const double frameTime = 10.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delta << " by " << c.length);
        const auto steps = subSteps(frameOf(frameTime, c.delta), c.length);
        ASSERT_EQ(steps.size(), c.deltas.size());
        // Steps count up from the start of the frame: for 0.12 by 0.05 that is 9.88, then 9.93,
        // 9.98 and 10.
        double end = frameTime - c.delta;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            end += c.deltas[i];
            for (const CurrentTime::Clock* clock : {&steps[i].game, &steps[i].world, &steps[i].real}) {
                EXPECT_NEAR(clock->delta, c.deltas[i], 1e-12);
                EXPECT_NEAR(clock->time, end, 1e-12);
            }
        }
        EXPECT_DOUBLE_EQ(steps.back().world.time, frameTime);
        EXPECT_EQ(steps.back().world.remaining, 0.0);
    }
}

TEST(SubSteps, StepsThatDoNotDivideTheFrameStillEndAtItsTime)
{
    for (double fps : {30.0, 60.0, 70.0, 144.0}) {
        SCOPED_TRACE(fps);
        const auto steps = subSteps(frameOf(7.0, 0.1), 1.0 / fps);
        double sum = 0.0;
        for (const CurrentTime& step : steps) {
            EXPECT_LE(step.world.delta, 1.0 / fps);
            sum += step.world.delta;
        }
        EXPECT_GE(steps.size(), static_cast<std::size_t>(0.1 * fps));
        // At 144 a second, 14.4 steps means 15. Where the product is nearly whole, rounding may
        // add one tiny step, hence the room of two.
        EXPECT_LE(steps.size(), static_cast<std::size_t>(0.1 * fps) + 2);
        EXPECT_NEAR(sum, 0.1, 1e-12);
        EXPECT_DOUBLE_EQ(steps.back().world.time, 7.0);
    }
}

TEST(SubSteps, ScaleAppliesToTheFrameAndTheStep)
{
    const auto steps = subSteps(frameOf(4.0, 0.12), 0.05, 2.0);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_NEAR(steps[0].world.delta, 0.1, 1e-12);
    // The scaled frame is 0.24 s long and starts at 3.76, so the first step of 0.1 ends at 3.86.
    EXPECT_NEAR(steps[0].world.time, 3.86, 1e-12);
    EXPECT_NEAR(steps[2].world.delta, 0.04, 1e-12);
    EXPECT_DOUBLE_EQ(steps[2].world.time, 4.0);
}

TEST(SubSteps, ClockWithShorterFrameStandsOnceUsedUp)
{
    CurrentTime t = frameOf(10.0, 0.12);
    t.game = {5.0, 0.06, 0.0};
    // The world clock's 0.12 s set the number of steps; the game clock starts at 4.94 and has only
    // 0.06 s to give.
    const auto steps = subSteps(t, 0.05);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_NEAR(steps[0].game.delta, 0.05, 1e-12);
    EXPECT_NEAR(steps[0].game.time, 4.99, 1e-12);
    EXPECT_NEAR(steps[1].game.delta, 0.01, 1e-12);
    EXPECT_DOUBLE_EQ(steps[1].game.time, 5.0);
    // Used up: the game clock keeps its last delta while its time stands still.
    EXPECT_NEAR(steps[2].game.delta, 0.01, 1e-12);
    EXPECT_DOUBLE_EQ(steps[2].game.time, 5.0);
    EXPECT_DOUBLE_EQ(steps[2].world.time, 10.0);

    // A paused game clock has nothing to cut.
    t.game = {5.0, 0.0, 0.0};
    for (const CurrentTime& step : subSteps(t, 0.05)) {
        EXPECT_EQ(step.game.delta, 0.0);
        EXPECT_EQ(step.game.time, 5.0);
    }
}

TEST(Timestamp, FormatsLocalTimeAndCutsToTheBuffer)
{
    char full[32];
    // The filler shows a missing terminator as well as a write past the given size.
    std::memset(full, 'x', sizeof full);
    formatTimestamp(sizeof full, full);
    EXPECT_TRUE(std::regex_match(full, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2})"))) << full;

    char cut[16];
    std::memset(cut, 'x', sizeof cut);
    // The size includes the terminator, so nine characters remain and the text ends after the
    // first digit of the day.
    formatTimestamp(10, cut);
    EXPECT_EQ(std::strlen(cut), 9u);
    EXPECT_TRUE(std::regex_match(cut, std::regex(R"(\d{4}-\d{2}-\d)"))) << cut;
    EXPECT_EQ(cut[10], 'x');

    char untouched = 'x';
    // With a size of 0 not even the terminator may be written.
    formatTimestamp(0, &untouched);
    EXPECT_EQ(untouched, 'x');
}

} // namespace
