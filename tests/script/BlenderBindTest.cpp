/*
 * Drives the envelope through Lua the way scripts do: they configure it with low, high, start,
 * finish and run, while the bound "advance" function plays the owner and moves its clock. Results
 * come back through the fixture's eval and number and are compared with worked values. The last
 * test hands a C++ object's own envelope to a script and checks that both sides see the same
 * state. An envelope gets a value only when it is advanced, so calling run alone does not make it
 * enabled.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Time.h"
#include "script/Blender.h"
#include "tests/script/ValueBindFixture.h"

namespace {

// An engine object that keeps an envelope and hands it to scripts in place, as
// sounds and scene blenders do.
struct FadingThing : bind::Lifetime {
    // Bound by reference below, so a script that changes thing.fade changes this member and not a
    // copy.
    BlenderHeader fade;
};

class BlenderBind : public valuebindtest::ValueBindTest {
protected:
    BlenderBind()
    {
        // The owner's side: one game-clock step of an envelope, answering its value.
        bind::function(L, "advance", [](BlenderHeader& blender, double delta) {
            // Only the game delta is set, since the envelope is advanced by game time. Update is
            // expected to return true for an idle envelope too.
            CurrentTime time;
            time.game.delta = delta;
            EXPECT_TRUE(blender.update(time));
            return blender.value;
        });
        bind::function(L, "startOf", [](const BlenderHeader& blender) { return blender.start; });
        bind::Class<FadingThing>(L, "FadingThing").reference("fade", &FadingThing::fade);
    }
};

TEST_F(BlenderBind, ScriptsCreateEnvelopes)
{
    ASSERT_EQ(run("b = Blender()"), "");
    EXPECT_EQ(eval("b:classof()"), "Blender");
    EXPECT_EQ(eval("b:enabled()"), "false");
    // Without a call to run the step has no effect: the value stays 0 and b stays disabled.
    EXPECT_EQ(eval("advance(b, 1)"), "0");
    // Each script owns its own envelope.
    ASSERT_EQ(run("other = Blender(); other:high(1); other:start(0, 0); other:run(); advance(other, 1)"), "");
    EXPECT_EQ(eval("other:enabled()"), "true");
    EXPECT_EQ(eval("b:enabled()"), "false");
}

TEST_F(BlenderBind, RiseHoldFallAndEnd)
{
    ASSERT_EQ(run("b = Blender(); b:low(0.2); b:high(1)"), "");
    EXPECT_EQ(eval("b:start(1, 2)"), "true");
    EXPECT_EQ(eval("b:run()"), "true");

    struct Step {
        double delta;
        float value;
        bool enabled;
    };
    // With low 0.2, high 1, start 1 s and blend 2 s, the steps end at 0.5, 1, 2, 3 and 4 s. At 2 s
    // half of the rise is done: 0.2 + 0.8 * 1 / 2 = 0.6. Before 1 s the envelope is running but
    // not yet enabled.
    const Step rise[] = {{0.5, 0.0f, false}, {0.5, 0.2f, true}, {1.0, 0.6f, true}, {1.0, 1.0f, true}, {1.0, 1.0f, true}};
    double elapsed = 0;
    for (const Step& step : rise) {
        elapsed += step.delta;
        EXPECT_FLOAT_EQ(number("advance(b, " + std::to_string(step.delta) + ")"), step.value) << elapsed;
        EXPECT_EQ(eval("b:enabled()"), step.enabled ? "true" : "false") << elapsed;
    }
    // Already running with a value: a second run changes nothing.
    EXPECT_EQ(eval("b:run()"), "false");
    // A step of 0 keeps the clock at 4 s, so this reads the held value without disturbing the
    // times below.
    EXPECT_FLOAT_EQ(number("advance(b, 0)"), 1.0f);

    // At elapsed 4 the finish time counts from now: the fall runs from 5 s to 5.5 s.
    EXPECT_EQ(eval("b:finish(1, 0.5)"), "true");
    // The steps end at 5, 5.125, 5.375, 5.625 and 6.625 s. At 5.125 s a quarter of the fall is
    // done: 1 - 0.8 * 0.125 / 0.5 = 0.8. Past 5.5 s the value rests at low, 0.2, and the envelope
    // is disabled.
    const Step fall[] = {{1.0, 1.0f, true}, {0.125, 0.8f, true}, {0.25, 0.4f, true}, {0.25, 0.2f, false},
                         {1.0, 0.2f, false}};
    for (const Step& step : fall) {
        elapsed += step.delta;
        EXPECT_FLOAT_EQ(number("advance(b, " + std::to_string(step.delta) + ")"), step.value) << elapsed;
        EXPECT_EQ(eval("b:enabled()"), step.enabled ? "true" : "false") << elapsed;
    }
}

TEST_F(BlenderBind, InstantStepAndStop)
{
    // A start of 0 with a blend of 0 skips the ramp, so the first small step already gives the
    // high value.
    ASSERT_EQ(run("b = Blender(); b:high(0.75); b:start(0, 0); b:run()"), "");
    EXPECT_FLOAT_EQ(number("advance(b, 0.01)"), 0.75f);
    EXPECT_EQ(eval("b:enabled()"), "true");
    ASSERT_EQ(run("b:stop()"), "");
    EXPECT_EQ(eval("b:enabled()"), "false");
    EXPECT_EQ(eval("advance(b, 1)"), "0");
    // Stopped, it can be run again from the start.
    EXPECT_EQ(eval("b:run()"), "true");
    EXPECT_FLOAT_EQ(number("advance(b, 0.01)"), 0.75f);
}

TEST_F(BlenderBind, ScriptTimesArriveAsFloats)
{
    ASSERT_EQ(run("b = Blender(); b:high(1); b:start(0.1, 0.3)"), "");
    // Compared exactly on purpose: 0.1f widened to double differs from the double 0.1, so this
    // holds only if the time passed through a float.
    EXPECT_EQ(number("startOf(b)"), static_cast<double>(0.1f));
}

TEST_F(BlenderBind, InvalidTimesAreRefused)
{
    struct Case {
        const char* call;
        const char* message;
    };
    const Case cases[] = {
        {"b:start(-1, 1)", "BlenderHeader: start must be more than 0"},
        {"b:start(1, -0.5)", "BlenderHeader: start blend must be positive or zero"},
        {"b:finish(-1, 1)", "BlenderHeader: end must be more than 0"},
        {"b:finish(1, -0.5)", "BlenderHeader: end blend must be positive or zero"},
    };
    for (const Case& c : cases) {
        // Created before the call so that it catches the message. Each case also gets a new
        // envelope, so no refused time carries over to the next.
        testsupport::LogWatch watch;
        ASSERT_EQ(run("b = Blender(); b:high(1)"), "");
        EXPECT_EQ(eval(c.call), "false") << c.call;
        EXPECT_TRUE(watch.asError(c.message)) << c.call;
    }
}

TEST_F(BlenderBind, OwnersHandTheirEnvelopeToScriptsInPlace)
{
    FadingThing thing;
    bind::setGlobal(L, "thing", &thing);
    ASSERT_EQ(run("local f = thing.fade; f:low(0.5); f:high(0.9); f:start(0, 1); f:run()"), "");
    EXPECT_FLOAT_EQ(thing.fade.low, 0.5f);
    EXPECT_FLOAT_EQ(thing.fade.high, 0.9f);
    EXPECT_TRUE(thing.fade.running);

    CurrentTime time;
    time.game.delta = 0.5;
    thing.fade.update(time);
    // Half of the 1 s blend is done: 0.5 + (0.9 - 0.5) * 0.5 = 0.7.
    EXPECT_FLOAT_EQ(thing.fade.value, 0.7f);
    EXPECT_EQ(eval("thing.fade:enabled()"), "true");
    ASSERT_EQ(run("thing.fade:stop()"), "");
    EXPECT_FALSE(thing.fade.isEnabled());
}

} // namespace
