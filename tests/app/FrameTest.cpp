// The frame's simulation sub-steps and the minimum simulation rate.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "app/MainLoop.h"
#include "core/IniFile.h"

namespace {

// A frame snapshot whose three clocks moved by `delta`, ending at 10 s.
CurrentTime frameOf(double delta)
{
    CurrentTime time;
    for (CurrentTime::Clock* clock : {&time.game, &time.world, &time.real}) {
        clock->time = 10.0;
        clock->delta = delta;
    }
    return time;
}

struct SubStepCase {
    double frameDelta;
    float rate;
    std::vector<double> deltas;
};

TEST(FrameSubSteps, CutTheFrameIntoStepsOfAtMostOneOverTheRate)
{
    const SubStepCase cases[] = {
        {0.12, 20.0f, {0.05, 0.05, 0.02}},
        {0.05, 20.0f, {0.05}},
        {0.0, 20.0f, {0.0}},
        {0.01, 20.0f, {0.01}},
        {0.1, 20.0f, {0.05, 0.05}},
        {2.5, 1.0f, {1.0, 1.0, 0.5}},
        {0.04, 60.0f, {1.0 / 60, 1.0 / 60, 0.04 - 2.0 / 60}},
    };
    for (const SubStepCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frameDelta << " s at rate " << c.rate);
        std::vector<double> deltas;
        std::vector<double> times;
        const int count = runSubSteps(frameOf(c.frameDelta), c.rate, [&](const CurrentTime& step) {
            deltas.push_back(step.game.delta);
            times.push_back(step.game.time);
            EXPECT_EQ(step.world.delta, step.game.delta);
            EXPECT_EQ(step.real.delta, step.game.delta);
        });
        ASSERT_EQ(count, static_cast<int>(c.deltas.size()));
        ASSERT_EQ(deltas.size(), c.deltas.size());
        for (std::size_t i = 0; i < deltas.size(); ++i)
            EXPECT_NEAR(deltas[i], c.deltas[i], 1e-9) << "sub-step " << i;
        // The last sub-step ends at the frame's time: nothing carries over.
        EXPECT_NEAR(times.back(), 10.0, 1e-9);
    }
}

TEST(FrameSubSteps, TheMinimumRateIsReadFromTheGameSectionAndIsAtLeastOne)
{
    const struct {
        const char* value;
        float rate;
    } cases[] = {{nullptr, 20.0f}, {"60", 60.0f}, {"0", 1.0f}, {"-4", 1.0f}, {"0.5", 1.0f}, {"2,5", 2.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        IniFile config;
        if (c.value)
            config.category("game").variable("min_simulation_fps", false).setText(c.value);
        readSimulationConfig(config);
        EXPECT_FLOAT_EQ(minimumSimulationRate(), c.rate);
    }
}

// An idle frame waits until the next timer, at most one sub-step; a drawn
// one waits out what is left of its frame where presenting did not pace it.
TEST(FrameIdle, AFrameWaitsForItsTimersWhenIdleAndOutItsFrameWhenDrawnUnpaced)
{
    constexpr double None = std::numeric_limits<double>::infinity();
    const struct {
        bool rendered;
        double frameLeft;
        bool eventsQueued;
        double nextTimerDue;
        float rate;
        double wait;
    } cases[] = {
        {false, 0.0, false, None, 20.0f, 0.05},               // idle: the next sub-step bounds the wait
        {false, 0.0, false, 0.03, 20.0f, 0.03},               // a timer due sooner
        {false, 0.0, false, 0.0, 20.0f, MinimumIdleWait},     // a timer due now waits the shortest wait
        {false, 0.0, false, 0.003, 20.0f, MinimumIdleWait},   // as does one due sooner than that
        {false, 0.0, false, 3.0, 1.0f, 1.0},
        {false, 0.0, false, None, 200.0f, MinimumIdleWait},   // a sub-step shorter than the shortest wait
        {false, 0.012, false, None, 20.0f, 0.05},             // an idle frame's wait is its timers'
        {true, 0.0, false, None, 20.0f, 0.0},                 // presenting paced the drawn frame
        {true, 0.012, false, None, 20.0f, 0.012},             // an unpaced one waits out its frame
        {true, 0.012, false, 0.001, 20.0f, 0.012},            // whatever its timers
        {true, -0.004, false, None, 20.0f, 0.0},              // a frame longer than the shortest
        {false, 0.0, true, None, 20.0f, 0.0},                 // queued script events run at once
        {true, 0.012, true, None, 20.0f, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rendered << c.eventsQueued << " " << c.frameLeft << " "
                                        << c.nextTimerDue << " " << c.rate);
        const FrameWait wait = idleWait(c.rendered, c.frameLeft, c.eventsQueued, c.nextTimerDue, c.rate);
        EXPECT_DOUBLE_EQ(wait.seconds, c.wait);
        if (wait.seconds > 0.0)
            EXPECT_EQ(wait.endsOnMessage, !c.rendered) << "a drawn frame's wait is served whole";
    }
}

TEST(FrameIdle, AWaitSleepsInSlicesOfAtLeastTheShortestWaitLookingForAMessageBeforeEach)
{
    const struct {
        double wait;
        int messageAt;  // the pump call that finds a message, 0 for none
        std::size_t sleeps;
        bool message;
    } cases[] = {
        {0.02, 0, 1, false}, {0.1, 0, 5, false}, {0.0399, 0, 1, false}, {0.1999, 0, 9, false},
        {1.0, 0, 50, false}, {0.004, 0, 1, false}, {0.05, 1, 0, true}, {0.1, 3, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wait << " s, message at pump " << c.messageAt);
        int pumps = 0;
        std::vector<double> sleeps;
        const bool message = waitForMessage(
            c.wait, [&] { return ++pumps == c.messageAt; }, [&](double seconds) { sleeps.push_back(seconds); });
        EXPECT_EQ(message, c.message);
        ASSERT_EQ(sleeps.size(), c.sleeps);
        EXPECT_EQ(pumps, static_cast<int>(c.sleeps) + (c.message ? 1 : 0));
        double slept = 0.0;
        for (double seconds : sleeps) {
            EXPECT_GE(seconds, std::min(c.wait, MinimumIdleWait) - 1e-12);
            slept += seconds;
        }
        if (!c.message)
            EXPECT_NEAR(slept, c.wait, 1e-9);
    }
}

// A second of an idle loop whose only work is a timer due every few
// milliseconds: each frame waits for it, and every sleep is a wake.
TEST(FrameIdle, AnIdleLoopWakesAtMostFiftyTimesASecondWhateverItsTimersPeriod)
{
    for (const double period : {0.0, 0.001, 0.003, 0.025, 0.07}) {
        SCOPED_TRACE(testing::Message() << "timer period " << period);
        double now = 0.0;
        double due = period;
        int wakes = 0;
        while (now < 1.0 - 1e-9) {
            while (due <= now && period > 0.0)
                due += period;
            const double wait = idleWait(false, 0.0, false, std::max(0.0, due - now), 20.0f).seconds;
            waitForMessage(wait, [] { return false; }, [&](double seconds) {
                now += seconds;
                ++wakes;
            });
        }
        EXPECT_LE(wakes, 50);
        EXPECT_GE(wakes, period < MinimumIdleWait ? 50 : 20);
    }
}

} // namespace
