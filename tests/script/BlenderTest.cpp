/*
 * Tests the envelope directly in C++: its timing, the shape of its ramps, refused settings,
 * restarting and the stored binary form. Each test sets low and high first, then start or finish,
 * then calls run, and moves the clock with the step helper. That order matters because setStart
 * takes over the current low value and coefficient when it builds the ramp. The worked values
 * follow elapsed time, which is the sum of the deltas passed to step.
 */
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "core/DataStream.h"
#include "core/Time.h"
#include "script/Blender.h"
#include "tests/support/LogWatch.h"

namespace {

// Advances the envelope by one game-clock step.
float step(BlenderHeader& blender, double delta)
{
    CurrentTime time;
    time.game.delta = delta;
    EXPECT_TRUE(blender.update(time));
    return blender.value;
}

BlenderHeader envelope(float low, float high)
{
    BlenderHeader blender;
    blender.low = low;
    blender.high = high;
    return blender;
}

} // namespace

TEST(BlenderTest, FreshEnvelopeIsIdle)
{
    BlenderHeader blender;
    EXPECT_FALSE(blender.isEnabled());
    EXPECT_FLOAT_EQ(step(blender, 1.0), 0.0f);
    // The clock stands still while the envelope is not running, so idle time does not count
    // towards a later start.
    EXPECT_EQ(blender.elapsed, 0.0);
}

TEST(BlenderTest, RiseHoldAndFall)
{
    BlenderHeader blender = envelope(0.2f, 1.0f);
    ASSERT_TRUE(blender.setStart(1, 2));
    ASSERT_TRUE(blender.run());

    EXPECT_FLOAT_EQ(step(blender, 0.5), 0.0f);  // 0.5 s
    // Run has been accepted, but the start at 1 s is not reached, so running and enabled differ
    // here.
    EXPECT_FALSE(blender.isEnabled());
    EXPECT_FLOAT_EQ(step(blender, 0.5), 0.2f);  // 1 s
    EXPECT_TRUE(blender.isEnabled());
    EXPECT_FLOAT_EQ(step(blender, 1.0), 0.6f);  // 2 s
    EXPECT_FLOAT_EQ(step(blender, 1.0), 1.0f);  // 3 s
    EXPECT_FLOAT_EQ(step(blender, 1.0), 1.0f);  // 4 s

    // The finish time counts from now while running.
    ASSERT_TRUE(blender.setFinish(1, 0.5));
    // The clock stands at 4 s, so a finish time of 1 is stored as 4 + 1 = 5.
    EXPECT_DOUBLE_EQ(blender.end, 5.0);
    // Setting a finish on the running envelope replaces the start of 1 by -1, yet the reached
    // value is held until the fall begins.
    EXPECT_DOUBLE_EQ(blender.start, -1.0);
    EXPECT_FLOAT_EQ(step(blender, 0.5), 1.0f);   // 4.5 s
    EXPECT_FLOAT_EQ(step(blender, 0.5), 1.0f);   // 5 s
    // Half of the 0.5 s fall is done: 1 - 0.8 * 0.25 / 0.5 = 0.6.
    EXPECT_FLOAT_EQ(step(blender, 0.25), 0.6f);  // 5.25 s
    EXPECT_TRUE(blender.running);
    // The step passes the end of the fall at 5.5 s, so the value lands on low and does not
    // overshoot it. Running is cleared in the same step.
    EXPECT_FLOAT_EQ(step(blender, 0.5), 0.2f);  // 5.75 s
    EXPECT_FALSE(blender.running);
    EXPECT_FLOAT_EQ(step(blender, 1.0), 0.2f);
}

TEST(BlenderTest, InstantStepToHigh)
{
    BlenderHeader blender = envelope(0.0f, 0.8f);
    ASSERT_TRUE(blender.setStart(0, 0));
    // A blend time of 0 has no finite rate, so the ramp holds -1 here and the next step jumps
    // straight to high.
    EXPECT_EQ(blender.fadeIn.rate, -1.0);
    ASSERT_TRUE(blender.run());
    EXPECT_FLOAT_EQ(step(blender, 0.01), 0.8f);
}

TEST(BlenderTest, FallToZeroEndsWithoutJumpingBack)
{
    BlenderHeader blender = envelope(0.0f, 1.0f);
    ASSERT_TRUE(blender.setStart(0, 0));
    // Set before run, the finish stays at 1 s and the start at 0 still applies, unlike a finish
    // set while running.
    ASSERT_TRUE(blender.setFinish(1, 0.5));
    ASSERT_TRUE(blender.run());
    EXPECT_FLOAT_EQ(step(blender, 0.5), 1.0f);
    EXPECT_FLOAT_EQ(step(blender, 0.5), 1.0f);  // the fall begins
    EXPECT_FLOAT_EQ(step(blender, 0.5), 0.0f);  // and is complete
    EXPECT_FALSE(blender.running);
    // The start at 0 s is long past and its blend is instant, so a further step must not lift the
    // ended envelope from 0 back to 1.
    EXPECT_FLOAT_EQ(step(blender, 0.5), 0.0f);
}

TEST(BlenderTest, CoefficientShapesTheRamp)
{
    // Coefficient 2: exponent 0.5 makes the middle steeper.
    BlenderHeader blender = envelope(0.0f, 1.0f);
    blender.coefficient = 2.0f;
    ASSERT_TRUE(blender.setStart(0, 4));
    ASSERT_TRUE(blender.run());
    // A quarter of the way the distance from the middle is 0.5 on a scale of -1 to 1. Raised to
    // 0.5 it is about 0.707, which gives (1 - 0.707) / 2 = 0.146 instead of the linear 0.25. The
    // value at 3 s mirrors this around 0.5.
    EXPECT_NEAR(step(blender, 1.0), (1.0f - std::sqrt(0.5f)) / 2.0f, 1e-6f);
    EXPECT_NEAR(step(blender, 1.0), 0.5f, 1e-6f);
    EXPECT_NEAR(step(blender, 1.0), (1.0f + std::sqrt(0.5f)) / 2.0f, 1e-6f);
}

TEST(BlenderTest, InvalidCoefficientGivesALinearRamp)
{
    testsupport::LogWatch log;
    BlenderHeader blender = envelope(0.0f, 1.0f);
    blender.coefficient = 25.0f;
    // The false result reports the coefficient, but the ramp is still set up with exponent 1, so
    // run succeeds and 1 s of 4 gives 0.25.
    EXPECT_FALSE(blender.setStart(0, 4));
    EXPECT_TRUE(log.asError(
        "Try to set invalid BlenderFade function coefficient support only [0..0.2..1..20]. Down to 1."));
    EXPECT_FLOAT_EQ(blender.fadeIn.exponent, 1.0f);
    ASSERT_TRUE(blender.run());
    EXPECT_FLOAT_EQ(step(blender, 1.0), 0.25f);
}

TEST(BlenderTest, InvalidTimesAreRefused)
{
    struct Case {
        // Selects the setter under test: setFinish when true, setStart when false.
        bool finish;
        double time;
        double blend;
        const char* message;
    };
    const Case cases[] = {
        {false, -1, 1, "BlenderHeader: start must be more than 0"},
        {false, 1, -1, "BlenderHeader: start blend must be positive or zero"},
        {true, -1, 1, "BlenderHeader: end must be more than 0"},
        {true, 1, -0.5, "BlenderHeader: end blend must be positive or zero"},
    };
    for (const Case& c : cases) {
        testsupport::LogWatch log;
        BlenderHeader blender = envelope(0.1f, 0.9f);
        const bool result = c.finish ? blender.setFinish(c.time, c.blend) : blender.setStart(c.time, c.blend);
        EXPECT_FALSE(result) << c.message;
        EXPECT_TRUE(log.asError(c.message));
        // The time is stored before the test; the coefficient defaults to 1.
        EXPECT_DOUBLE_EQ(c.finish ? blender.end : blender.start, c.time);
        EXPECT_FLOAT_EQ(blender.coefficient, 1.0f);
    }
}

TEST(BlenderTest, RunStopAndRestart)
{
    BlenderHeader blender = envelope(0.0f, 1.0f);
    ASSERT_TRUE(blender.setStart(0, 2));
    ASSERT_TRUE(blender.run());
    EXPECT_FLOAT_EQ(step(blender, 1.0), 0.5f);
    EXPECT_FALSE(blender.run());  // already running with a value
    EXPECT_DOUBLE_EQ(blender.elapsed, 1.0);

    // Restart continues from the current value.
    blender.restart();
    EXPECT_DOUBLE_EQ(blender.elapsed, 0.0);
    EXPECT_FLOAT_EQ(blender.low, 0.5f);
    // Must come after restart, because the ramp copies low into fadeIn.from. One of 2 s then gives
    // 0.5 + 0.5 * 0.5 = 0.75.
    ASSERT_TRUE(blender.setStart(0, 2));
    EXPECT_FLOAT_EQ(blender.fadeIn.from, 0.5f);
    EXPECT_FLOAT_EQ(step(blender, 1.0), 0.75f);

    blender.stop();
    EXPECT_FALSE(blender.running);
    // Stop clears the value as well as the running flag, and run is accepted again.
    EXPECT_FLOAT_EQ(blender.value, 0.0f);
    EXPECT_TRUE(blender.run());
}

TEST(BlenderTest, StoredFormIs81Bytes)
{
    BlenderHeader blender = envelope(0.25f, 0.75f);
    // Not the default of 1, so a coefficient lost in writing or reading would show.
    blender.coefficient = 3.0f;
    ASSERT_TRUE(blender.setStart(0.5, 1));
    ASSERT_TRUE(blender.setFinish(2, 1));
    ASSERT_TRUE(blender.run());
    step(blender, 1.0);

    MemoryStream stream;
    ASSERT_EQ(blender.write(stream), BlenderHeader::StoredSize);
    ASSERT_EQ(stream.size(), 81);
    float value = 0;
    // Pins the layout: the value is at byte 40, the one-byte running flag at 44 and the
    // coefficient in the last four bytes, 77 to 80. The flag leaves the coefficient at an odd
    // offset, which is why it is copied out with memcpy.
    std::memcpy(&value, stream.data() + 40, 4);
    EXPECT_FLOAT_EQ(value, blender.value);
    EXPECT_EQ(stream.data()[44], 1);
    float coefficient = 0;
    std::memcpy(&coefficient, stream.data() + 77, 4);
    EXPECT_FLOAT_EQ(coefficient, 3.0f);

    stream.setPosition(0);
    BlenderHeader back;
    ASSERT_EQ(back.read(stream), 81);
    EXPECT_EQ(back.running, blender.running);
    EXPECT_DOUBLE_EQ(back.fadeOut.rate, blender.fadeOut.rate);
    EXPECT_FLOAT_EQ(back.fadeIn.exponent, blender.fadeIn.exponent);
    EXPECT_DOUBLE_EQ(back.end, blender.end);
    EXPECT_DOUBLE_EQ(back.elapsed, blender.elapsed);
    // The copy goes on exactly like the original.
    for (double delta : {0.5, 0.5, 0.4, 0.7})
        EXPECT_FLOAT_EQ(step(back, delta), step(blender, delta));

    // One byte short of the full record: read must answer with a negative number and not with the
    // bytes it got.
    MemoryStream cut(stream.data(), 80);
    BlenderHeader partial;
    EXPECT_LT(partial.read(cut), 0);
}
