// Timers driven from Lua: periods, loops, handlers and the script classes.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "core/Time.h"
#include "script/Timer.h"
#include "script/TimerBind.h"
#include "script/bind/Bind.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/FrameTime.h"
#include "tests/support/LogWatch.h"

namespace {

using testsupport::frameTime;

using namespace scripttest;
using testsupport::LogWatch;

// Handlers that record what they are called for in the global "seen".
constexpr const char* TimerScripts =
    "seen = {}\n"
    "function rec(text) seen[#seen + 1] = text end\n"
    "function onTick(t) rec('action ' .. t:id()) end\n"
    "function onEnd(t) rec('release ' .. t:id()) end\n"
    "function stopSelf(t) rec('action ' .. t:id()); t:stop() end\n"
    "function stopInRelease(t) rec('release ' .. t:id()); t:stop() end\n"
    "function deleteSelf(t) rec('delete ' .. tostring(timers:delete(t:id()))) end\n"
    "function restartSelf(t) rec('action ' .. t:id()); t:set(2.0) end\n"
    "function spawn(t) rec('spawn'); timers:create('child', 0.1):setEvent(onAction, 'onTick') end\n"
    "function nest(t) rec('nest'); if not nested then nested = true; nestedUpdate() end end\n"
    "function make(name, period, loop, action, release)\n"
    "  local t = timers:create(name, period)\n"
    "  t.loop = loop\n"
    "  if action then t:setEvent(onAction, action) end\n"
    "  if release then t:setEvent(onRelease, release) end\n"
    "  return t\n"
    "end\n";

class Timers : public ScriptTest {
protected:
    void SetUp() override
    {
        // The handlers name the global "timers" only when they are called, so the script can be
        // loaded before that global is set. The registration has to come before the line that
        // fetches it from timersAPI.
        start({{"timers", TimerScripts, ""}});
        registerTimerScript(state(), api);
        ASSERT_EQ(run("timers = timersAPI:getGlobal()"), "");
    }

    std::string seen() { return eval("table.concat(seen, ',')"); }
    // One update with the same delta on the game and real clocks.
    void step(double delta) { timers.update(frameTime(delta, delta)); }

    // Both sets come before api, which keeps a pointer to this one and reaches the scene set
    // through a callback. That callback gives null until a test sets sceneLoaded.
    TimerCore timers{engine()};
    TimerCore sceneTimers{engine()};
    bool sceneLoaded = false;
    TimerCoreAPI api{&timers, [this] { return sceneLoaded ? &sceneTimers : nullptr; }};
};

TEST_F(Timers, OneShotFiresOnceAndIsRemovedInTheSameUpdate)
{
    ASSERT_EQ(run("make('once', 0.5, false, 'onTick', 'onEnd')"), "");
    // Two steps make 0.4, still under the period; the third makes 0.6 and brings action, release
    // and removal in one go.
    step(0.2);
    step(0.2);
    EXPECT_EQ(seen(), "");
    EXPECT_EQ(eval("timers:count()"), "1");
    step(0.2);
    EXPECT_EQ(seen(), "action once,release once");
    EXPECT_EQ(eval("timers:count()"), "0");
    EXPECT_EQ(eval("timers:test('once')"), "false");
}

TEST_F(Timers, LoopFiresOncePerElapsedPeriod)
{
    ASSERT_EQ(run("t = make('loop', 0.1, true, 'onTick', 'onEnd')"), "");
    // Three whole periods fit into 0.35, so the handler runs three times, and the remaining 0.05
    // is carried over to the next update.
    step(0.35);
    EXPECT_EQ(seen(), "action loop,action loop,action loop");
    EXPECT_NEAR(std::stod(eval("t.elapsed")), 0.05, 1e-6);
    step(0.04);
    EXPECT_EQ(seen(), "action loop,action loop,action loop");
    // The period is held as a 32-bit float: 0.1 is a little more than 0.1.
    step(0.02);
    EXPECT_EQ(seen(), "action loop,action loop,action loop,action loop");
    EXPECT_EQ(eval("timers:count()"), "1");
}

TEST_F(Timers, StopFromTheOwnHandlerReleasesOnce)
{
    ASSERT_EQ(run("make('s', 0.1, true, 'stopSelf', 'onEnd')"), "");
    // Three periods are due, but the stop in the first call ends the loop, so neither a second
    // action nor a second release follows.
    step(0.35);
    EXPECT_EQ(seen(), "action s,release s");
    EXPECT_EQ(eval("timers:count()"), "0");
}

TEST_F(Timers, StoppedTimersReleaseOnce)
{
    struct Case {
        const char* what;
        const char* code;
    };
    // In the last row the release handler of y stops y once more, which must not call that handler
    // again.
    const Case cases[] = {
        {"delete by name", "timers:delete('x')"},
        {"stop", "t:stop()"},
        {"stop twice", "t:stop(); t:stop()"},
        {"stop inside the release handler", "t2 = make('y', 1, false, nil, 'stopInRelease'); t2:stop(); t:stop()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(run("seen = {}; t = make('x', 1, false, 'onTick', 'onEnd')"), "");
        ASSERT_EQ(run(c.code), "");
        EXPECT_EQ(eval("t.period"), "-1");
        const std::string released = seen();
        // Equal positions from both ends mean at most one occurrence. They are also equal when the
        // text is absent, so the next check is needed as well.
        EXPECT_EQ(released.find("release x"), released.rfind("release x"));
        EXPECT_NE(released.find("release x"), std::string::npos);
        // Still there until the next removal pass, which calls no handler again.
        EXPECT_EQ(eval("timers:test('x')"), "true");
        // Far beyond the period of 1, so a stopped timer that still counted would call its action
        // here.
        step(5.0);
        EXPECT_EQ(seen(), released);
        EXPECT_EQ(eval("timers:count()"), "0");
    }
    EXPECT_EQ(eval("#seen"), "2");  // the last case: "release y" once, "release x" once
}

TEST_F(Timers, ZeroPeriodFiresOnceAtTheNextUpdate)
{
    LogWatch log;
    ASSERT_EQ(run("make('z', 0, false, 'onTick', 'onEnd')"), "");
    EXPECT_TRUE(log.saw("Try to launch infinite timer loop [z] wrong period = 0.000000"));
    // A period of zero is replaced by 1 with an elapsed time already beyond it, which makes the
    // timer due even when the next update adds no time.
    EXPECT_EQ(eval("timers:get('z').period"), "1");
    step(0.0);
    EXPECT_EQ(seen(), "action z,release z");
    EXPECT_EQ(eval("timers:count()"), "0");
}

TEST_F(Timers, SystemTimerCountsWhileTheGameIsPaused)
{
    // Shared, because the clock holds its own copy of the reading function and the test must still
    // move the value. At 1000 ticks per second, adding 300 means 0.3 seconds.
    auto counter = std::make_shared<int64_t>(1000);
    ClockSet clocks({[counter] { return *counter; }, 1000});
    clocks.step();
    clocks.game.paused = true;
    ASSERT_EQ(run("timers:create_system('sys', 0.5):setEvent(onAction, 'onTick')\n"
                  "game = make('game', 0.5, false, 'onTick')"),
              "");
    // Two rounds make 0.6 seconds of real time, enough for the system timer, while the paused game
    // clock adds nothing to the other.
    for (int i = 0; i < 2; ++i) {
        *counter += 300;
        clocks.step();
        timers.update(CurrentTime(clocks, -1.0));
    }
    EXPECT_EQ(seen(), "action sys");
    EXPECT_EQ(eval("game.elapsed"), "0");
    clocks.game.paused = false;
    *counter += 500;
    clocks.step();
    // The game timer now has exactly its period of 0.5, and that is enough to fire: reaching the
    // period counts, not passing it.
    timers.update(CurrentTime(clocks, -1.0));
    EXPECT_EQ(seen(), "action sys,action game");
}

TEST_F(Timers, NextDueIsTheTimeLeftOfTheSoonestRunningTimer)
{
    EXPECT_EQ(timers.nextDue(), std::numeric_limits<double>::infinity());
    // The stopped timer was given the shortest period, so it would win if it were not left out.
    ASSERT_EQ(run("make('slow', 3.0, false); make('soon', 1.0, true); make('stopped', 0.5, false):stop()"), "");
    EXPECT_DOUBLE_EQ(timers.nextDue(), 1.0);
    step(0.25);
    EXPECT_DOUBLE_EQ(timers.nextDue(), 0.75);
    ASSERT_EQ(run("timers:get('soon'):stop()"), "");
    // The slow timer has used 0.25 of its 3 seconds.
    EXPECT_DOUBLE_EQ(timers.nextDue(), 2.75);
    ASSERT_EQ(run("make('due', 0.0, false)"), "");
    // This timer is overdue from the start; the time left is held at zero and never negative.
    EXPECT_EQ(timers.nextDue(), 0.0);
}

TEST_F(Timers, NamesAreUniqueAndLookupsReportMisses)
{
    ASSERT_EQ(run("a = timers:create('a', 1, 'first')"), "");
    {
        LogWatch log;
        // A name in use is refused with nil, and the timer that holds it keeps its period and user
        // data.
        EXPECT_EQ(eval("timers:create('a', 5)"), "nil");
        EXPECT_TRUE(log.saw("Cannot create timer [a]. This identifier already in use"));
        EXPECT_EQ(eval("a.period .. ' ' .. a.user_data"), "1 first");
    }
    {
        LogWatch log;
        EXPECT_EQ(eval("timers:test('none')"), "false");
        EXPECT_TRUE(log.texts().empty());
    }
    {
        LogWatch log;
        EXPECT_EQ(eval("timers:get('none')"), "nil");
        EXPECT_TRUE(log.saw(" Cannot find timer [none]"));
    }
    {
        LogWatch log;
        EXPECT_EQ(eval("timers:delete('none')"), "false");
        EXPECT_TRUE(log.saw(" Cannot delete timer [none]. Timer with requested name not found"));
    }
    {
        LogWatch log;
        // A nil name still returns an object on which id() can be called, and the error text is
        // what that call gives.
        EXPECT_EQ(eval("timers:create(nil, 1):id()"), "ERROR TIMER!!!");
        EXPECT_TRUE(log.saw("Can't find timer with NULL name."));
        EXPECT_TRUE(log.saw("Can't create timer with NULL name!!!"));
    }
}

TEST_F(Timers, DeletingFromTheOwnHandlerIsRefused)
{
    LogWatch log;
    ASSERT_EQ(run("make('x', 0.1, false, 'deleteSelf', 'onEnd')"), "");
    step(0.2);
    // The refused delete returns false to the script, and the timer then ends in the normal way,
    // since it does not loop.
    EXPECT_EQ(seen(), "delete false,release x");
    EXPECT_TRUE(log.saw("Timer Core remove_element(): Timer 'x' CAN'T delete inside self event handler [deleteSelf]"));
}

TEST_F(Timers, RemovalInsideTheOwnHandlerWaitsForALaterPass)
{
    // Lets a handler start an update while it is running. The script's "nested" flag stops this
    // after one level, or the handler would call itself without end.
    bind::function(state(), "nestedUpdate", [this] { timers.update(frameTime(0.0, 0.0)); });
    LogWatch log;
    ASSERT_EQ(run("make('n', 0.1, false, 'nest', 'onEnd')"), "");
    step(0.2);
    EXPECT_TRUE(log.saw("Timer Core remove(): Timer 'n' CAN'T delete inside self event handler: "
                        "\r\n\r\nSCRIPT RECURSION????"));
    // The timer is still due during the inner update, so its action runs a second time. The inner
    // pass may not remove it while its handler is active; by the end of the outer update it is
    // gone, released once.
    EXPECT_EQ(seen(), "nest,nest,release n");
    EXPECT_EQ(eval("timers:count()"), "0");
}

TEST_F(Timers, SetRestartsAndReplacesTheUserData)
{
    ASSERT_EQ(run("t = timers:create('r', 1, 'data')"), "");
    step(0.5);
    EXPECT_EQ(eval("t.elapsed .. ' ' .. t.user_data"), "0.5 data");
    // Without a second argument the user data is cleared, not kept.
    ASSERT_EQ(run("t:set(2.0)"), "");
    EXPECT_EQ(eval("t.elapsed .. ' ' .. t.period .. ' [' .. t.user_data .. ']'"), "0 2 []");
    ASSERT_EQ(run("t:set(3, 'new')"), "");
    EXPECT_EQ(eval("t.period .. ' ' .. t.user_data"), "3 new");
}

TEST_F(Timers, RestartFromALoopHandlerStartsFromZero)
{
    ASSERT_EQ(run("t = make('rs', 0.1, true, 'restartSelf')"), "");
    step(0.35);
    // One call, not three: the restart also drops the 0.25 left over from the step, so the new
    // period of 2 starts at zero.
    EXPECT_EQ(seen(), "action rs");
    EXPECT_EQ(eval("t.elapsed .. ' ' .. t.period"), "0 2");
}

TEST_F(Timers, TimersCreatedByAHandlerRunInTheSamePass)
{
    ASSERT_EQ(run("make('p', 0.1, false, 'spawn')"), "");
    // The child is created during the walk over the timers and still gets the full 0.2 of this
    // update, more than its period of 0.1. Adding a timer must therefore not upset a walk in
    // progress.
    step(0.2);
    EXPECT_EQ(seen(), "spawn,action child");
    EXPECT_EQ(eval("timers:count()"), "0");
}

TEST_F(Timers, HandlersAreSetOnce)
{
    ASSERT_EQ(run("t = timers:create('e', 1)"), "");
    EXPECT_EQ(eval("t:setEvent(onAction, 'onTick')"), "true");
    LogWatch log;
    EXPECT_EQ(eval("t:setEvent(onAction, 'onEnd')"), "false");
    EXPECT_TRUE(log.saw("Can't set event struct TimerItem::[e].onAction = [onEnd]: Already assigned to [onTick]"));
    // The refused call leaves the first handler in place; an event without a handler reads as
    // empty text, not nil.
    EXPECT_EQ(eval("t:getEvent(onAction)"), "onTick");
    EXPECT_EQ(eval("t:getEvent(onRelease)"), "");
}

TEST_F(Timers, ScriptClassesAndTheirProperties)
{
    EXPECT_EQ(eval("timersAPI:classof()"), "TimerCoreAPI");
    EXPECT_EQ(eval("timers:classof()"), "TimerCore");
    ASSERT_EQ(run("t = timers:create('p', 1.5)"), "");
    EXPECT_EQ(eval("t:classof()"), "Timer");
    // Read-only properties ignore writes.
    ASSERT_EQ(run("t.period = 9; t.elapsed = 9; t.user_data = 'x'"), "");
    EXPECT_EQ(eval("t.period .. ' ' .. t.elapsed .. ' [' .. t.user_data .. ']'"), "1.5 0 []");
    ASSERT_EQ(run("t.loop = true; timers.debug = true"), "");
    // Read from the C++ side to show that the script writes to the timer itself and not to a copy.
    EXPECT_TRUE(timers.at(0).loop);
    EXPECT_TRUE(timers.debug);
    EXPECT_EQ(eval("t.loop"), "true");
}

TEST_F(Timers, SceneTimersNeedAScene)
{
    {
        LogWatch log;
        // With no scene the callback gives null, which becomes nil in the script together with two
        // messages.
        EXPECT_EQ(eval("timersAPI:get()"), "nil");
        EXPECT_TRUE(log.asError("Can't get timers interface: Create scene first"));
        EXPECT_TRUE(log.saw("Can't use scene timers: Create scene first"));
    }
    sceneLoaded = true;
    ASSERT_EQ(run("timersAPI:get():create('inScene', 1)"), "");
    EXPECT_EQ(sceneTimers.count(), 1u);
    EXPECT_EQ(timers.count(), 0u);
    // Empties the set without the error lines that releaseAll writes for timers still held.
    sceneTimers.deleteAll();
}

TEST_F(Timers, AScriptHoldingADeletedTimerGetsAnError)
{
    ASSERT_EQ(run("t = make('gone', 0.1, false)"), "");
    step(0.2);
    EXPECT_EQ(eval("timers:count()"), "0");
    // The Lua variable outlives the timer, so a call through it must end in a script error and not
    // touch freed memory. Searching backwards from position 0 checks just the start of the result,
    // whatever the message says.
    EXPECT_EQ(eval("t:id()").rfind("error: ", 0), 0u);
}

} // namespace
