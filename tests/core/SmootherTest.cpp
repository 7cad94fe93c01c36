/*
 * Checks the scalar, vector and quaternion smoothers, and the matrix turn that writes its result
 * into a quaternion stage. A smoother is a chain: input enters at stage 0, update lets the later
 * stages follow their predecessors by an exponential step, and the last stage becomes the value.
 * Tests feed the chain through setTarget or setInput, or by writing stage 0 directly, then compare
 * it with weights worked out by hand. Saving is checked at byte offsets, loading also with cut
 * data. Destroying a smoother that still has stages logs an error, so tests empty theirs with
 * resize(0, 0, 0) first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "core/DataStream.h"
#include "core/Smoother.h"
#include "tests/support/LogWatch.h"

namespace {

// The quaternion holds the half angle, so tests get the angle back as 2 * atan2(y, w). That
// inverse holds only for turns about Y, where x and z are zero.
Quaternion aboutY(float angle)
{
    return {0.0f, std::sin(angle / 2), 0.0f, std::cos(angle / 2)};
}

// Copies the bytes out instead of casting the pointer, so the offset needs no alignment for T. The
// caller must keep offset + sizeof(T) within the stream.
template <class T>
T at(const MemoryStream& stream, int offset)
{
    T value{};
    std::memcpy(&value, stream.data() + offset, sizeof(T));
    return value;
}

TEST(SmoothScalar, StagesFollowWithTheirTimeConstants)
{
    SmoothScalar s;
    // The time constants rise by the step: 0.5, 1.0 and 1.5 for stages 0 to 2.
    s.resize(3, 0.5f, 0.5f);
    s.reset(2.0, 0.0f);
    EXPECT_EQ(s.value, 0.0f);

    s.stages[0].value = 10.0f;
    s.stages[0].time = 3.0;
    s.update(3.0);
    // Stage 1 (tau 1.0) moves by 1 - exp(-1 / 1.0); stage 2 (tau 1.5) follows the moved stage 1.
    const double w1 = 1.0 - std::exp(-1.0);
    // A stage's time is blended with the same weight as its value: w1 is about 0.632, so stage 1
    // ends at time 2.632 and not at 3.0. Stage 2 therefore sees only 0.632 elapsed, which gives w2
    // of about 0.344 and a value of about 2.17.
    const double t1 = 2.0 * (1.0 - w1) + 3.0 * w1;
    const double w2 = 1.0 - std::exp(-(t1 - 2.0) / 1.5);
    EXPECT_NEAR(s.stages[1].value, 10.0 * w1, 1e-5);
    EXPECT_NEAR(s.stages[1].time, t1, 1e-6);
    EXPECT_NEAR(s.stages[2].value, 10.0 * w1 * w2, 1e-5);
    EXPECT_EQ(s.value, s.stages[2].value);
    s.resize(0, 0, 0);
}

TEST(SmoothScalar, EdgeCases)
{
    SmoothScalar none;
    // With no stages there is nothing to copy from, so update must leave a value set from outside
    // as it is.
    none.value = 4.0f;
    none.update(10.0);
    EXPECT_EQ(none.value, 4.0f);

    SmoothScalar one;
    one.resize(1, 0.3f, 0.0f);
    one.reset(1.0, 2.0f);
    // A lone stage has no predecessor to follow; update just passes its value to the output,
    // whatever its time constant.
    one.stages[0] = {0.3f, 9.0f, 1.5f};
    one.update(1.5);
    EXPECT_EQ(one.value, 9.0f);
    one.resize(0, 0, 0);

    // A predecessor that is not later than the stage leaves it where it is.
    SmoothScalar two;
    two.resize(2, 0.2f, 0.1f);
    two.stages[0] = {0.2f, 5.0f, 1.0f};
    two.stages[1] = {0.3f, 1.0f, 1.0f};
    two.update(1.0);
    EXPECT_EQ(two.stages[1].value, 1.0f);
    // Now the stage is ahead of its predecessor, 2.0 against 1.0. The elapsed time would be
    // negative, and neither value nor time may run backwards.
    two.stages[1].time = 2.0;
    two.update(2.0);
    EXPECT_EQ(two.stages[1].value, 1.0f);
    EXPECT_EQ(two.stages[1].time, 2.0);

    // A zero time constant follows at once.
    two.stages[1].tau = 0.0f;
    two.stages[0].time = 3.0;
    two.update(3.0);
    EXPECT_EQ(two.value, 5.0f);
    two.resize(0, 0, 0);
}

TEST(Smoothers, ResizeKeepsStagesAndSetsTimeConstants)
{
    SmoothVector v;
    v.resize(2, 0.1f, 0.2f);
    v.stages[1].vector = {1, 2, 3};
    v.stages[1].time = 7.0;
    // Growing from two stages to four recomputes the time constants of old stages too, as 1.0 + i
    // * 0.5, while their contents and times survive. Added stages start at zero.
    v.resize(4, 1.0f, 0.5f);
    ASSERT_EQ(v.stages.size(), 4u);
    const float taus[] = {1.0f, 1.5f, 2.0f, 2.5f};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(v.stages[i].tau, taus[i]);
    EXPECT_EQ(v.stages[1].vector, (Vector{1, 2, 3}));
    EXPECT_EQ(v.stages[1].time, 7.0);
    EXPECT_EQ(v.stages[3].vector, Vector{});
    EXPECT_EQ(v.stages[3].time, 0.0);
    // A negative count empties the chain just as zero does.
    v.resize(-3, 0, 0);
    EXPECT_TRUE(v.stages.empty());

    // Two constants are given for three stages; the one without an entry gets 0, which means it
    // follows without lag.
    const float given[] = {0.2f, 0.3f};
    SmoothQuaternion q(3, given);
    ASSERT_EQ(q.stages.size(), 3u);
    EXPECT_EQ(q.stages[0].tau, 0.2f);
    EXPECT_EQ(q.stages[1].tau, 0.3f);
    EXPECT_EQ(q.stages[2].tau, 0.0f);
    EXPECT_EQ(q.value, identityQuaternion());
    EXPECT_EQ(q.startTime, 0.0);
    q.resize(0, 0, 0);
}

TEST(Smoothers, DestroyingWithStagesLeftIsReported)
{
    struct Case {
        const char* message;
        // The smoother lives inside the lambda, so its destructor has run by the time make returns
        // and while the log watch still exists. The lambdas capture nothing, which is what lets
        // them convert to a plain function pointer.
        void (*make)(int count);
    };
    const Case cases[] = {
        {"Release quad smooth before destructor call", [](int n) { SmoothQuaternion s(n); }},
        {"Release vector smoother before destructor call",
         [](int n) {
             SmoothVector s;
             s.resize(n, 0.1f, 0.1f);
         }},
        {"Release float smooth before destructor",
         [](int n) {
             SmoothScalar s;
             s.resize(n, 0.1f, 0.1f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        testsupport::LogWatch released;
        c.make(0);
        EXPECT_FALSE(released.saw(c.message));
        // A fresh watch for the second run keeps the count-0 result apart from the count-2 one.
        testsupport::LogWatch left;
        c.make(2);
        EXPECT_TRUE(left.saw(c.message));
        EXPECT_TRUE(left.asError(c.message));
    }
}

TEST(SmoothQuaternion, LagsBehindItsInputAndConverges)
{
    SmoothQuaternion s(3);
    s.resize(3, 0.0f, 0.2f);
    // setTarget puts the whole chain at rest: value, start time and each stage take the given
    // orientation and time, so later motion comes from setInput alone.
    s.setTarget(identityQuaternion(), 1.0);
    EXPECT_EQ(s.value, identityQuaternion());
    EXPECT_EQ(s.startTime, 1.0);
    for (const auto& stage : s.stages) {
        EXPECT_EQ(stage.orientation, identityQuaternion());
        EXPECT_EQ(stage.time, 1.0);
    }

    const Quaternion target = aboutY(1.0f);
    s.setInput(target, 1.1);
    // Until update runs, the value is the raw input. The update below replaces it with the lagging
    // last stage.
    EXPECT_EQ(s.value, target);
    // Row 2 of the input matrix is the forward axis, which a turn by a about Y takes to (sin a, 0,
    // cos a).
    EXPECT_NEAR(s.inputMatrix[2].x, std::sin(1.0f), 1e-6f);
    EXPECT_NEAR(s.inputMatrix[2].z, std::cos(1.0f), 1e-6f);
    s.update(1.1);
    // Stage 1 (tau 0.2) moved 1 - exp(-0.5) of the way; the output lags further.
    const float w1 = 1.0f - std::exp(-0.5f);
    // The target is 1 radian away, so the angle reached equals the weight itself: 0.1 elapsed over
    // tau 0.2 gives 1 - exp(-0.5), about 0.393.
    const float angle1 = 2.0f * std::atan2(s.stages[1].orientation.y, s.stages[1].orientation.w);
    EXPECT_NEAR(angle1, w1, 1e-4f);
    const float output = 2.0f * std::atan2(s.value.y, s.value.w);
    EXPECT_GT(output, 0.0f);
    EXPECT_LT(output, angle1);
    EXPECT_EQ(s.value, s.stages[2].orientation);

    for (double t = 1.2; t < 10.0; t += 0.1) {
        // Stage 0 keeps its orientation but must get a newer time. The followers step by the time
        // difference to their predecessor, so a fixed time would let them stall short of the
        // target.
        s.stages[0].time = t;
        s.update(t);
    }
    // In float the interpolation stops once neighbouring stages are within about 1e-3 radians.
    EXPECT_NEAR(2.0f * std::atan2(s.value.y, s.value.w), 1.0f, 3e-3f);
    s.resize(0, 0, 0);
}

TEST(SmoothQuaternion, ResetRestartsStageTimesAtTheNextUpdate)
{
    SmoothQuaternion s(2);
    s.resize(2, 0.1f, 0.1f);
    s.value = aboutY(0.5f);
    s.reset(3.0);
    // reset copies the value into the stages but marks the times with -1 as not yet known; the 3.0
    // passed in shows up in neither the start time nor the stages.
    EXPECT_EQ(s.startTime, -1.0);
    for (const auto& stage : s.stages) {
        EXPECT_EQ(stage.orientation, aboutY(0.5f));
        EXPECT_EQ(stage.time, -1.0);
    }
    // The first update after a reset puts its own time in place of the -1 marks, stage 0 included.
    // No time has then elapsed, so the orientation stays put instead of jumping over a gap of nine
    // seconds.
    s.update(8.0);
    EXPECT_EQ(s.startTime, 8.0);
    EXPECT_EQ(s.stages[0].time, 8.0);
    EXPECT_EQ(s.stages[1].time, 8.0);
    EXPECT_EQ(s.value, aboutY(0.5f));

    // With no stages an update leaves the value alone.
    SmoothQuaternion empty;
    empty.value = aboutY(0.2f);
    empty.update(1.0);
    EXPECT_EQ(empty.value, aboutY(0.2f));
    s.resize(0, 0, 0);
}

TEST(SmoothQuaternion, SavedFormAndRestore)
{
    SmoothQuaternion s;
    s.resize(2, 0.25f, 0.5f);
    s.setTarget(aboutY(0.4f), 2.0);
    s.setInput(aboutY(0.6f), 2.5);
    s.update(2.5);

    MemoryStream stream;
    // Layout: start time (8), three matrix rows of three floats (36), value (16), stage count (4),
    // then 32 bytes a stage, 128 in all. A change here breaks data saved earlier.
    ASSERT_EQ(s.save(stream), 8 + 36 + 16 + 4 + 2 * 32);
    EXPECT_EQ(at<double>(stream, 0), 2.0);
    EXPECT_EQ(at<float>(stream, 8 + 8), s.inputMatrix[0].z);
    EXPECT_EQ(at<float>(stream, 44 + 4), s.value.y);
    EXPECT_EQ(at<uint32_t>(stream, 60), 2u);
    // Stages begin at byte 64. Within one, the time constant is at 0, the orientation at 4, four
    // zero bytes at 20 and the time at 24.
    const int stage1 = 64 + 32;
    EXPECT_EQ(at<float>(stream, stage1), 0.75f);
    EXPECT_EQ(at<float>(stream, stage1 + 4 + 4), s.stages[1].orientation.y);
    EXPECT_EQ(at<uint32_t>(stream, stage1 + 20), 0u);
    EXPECT_EQ(at<double>(stream, stage1 + 24), s.stages[1].time);

    SmoothQuaternion restored;
    stream.setPosition(0);
    ASSERT_EQ(restored.load(stream), stream.size());
    EXPECT_EQ(restored.value, s.value);
    EXPECT_EQ(restored.inputMatrix, s.inputMatrix);
    // Saved times are not taken over: start and stage times come back as -1, so the next update
    // sets them from its own clock.
    EXPECT_EQ(restored.startTime, -1.0);
    ASSERT_EQ(restored.stages.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(restored.stages[i].tau, s.stages[i].tau);
        // Each stage restarts from the saved value, not from its own saved orientation. Stage 0
        // was saved at 0.6 radians and comes back at the lagging output.
        EXPECT_EQ(restored.stages[i].orientation, s.value);
        EXPECT_EQ(restored.stages[i].time, -1.0);
    }
    restored.resize(0, 0, 0);
    s.resize(0, 0, 0);
}

TEST(SmoothQuaternion, ShortDataChangesNothing)
{
    SmoothQuaternion s;
    s.resize(2, 0.25f, 0.5f);
    s.setTarget(aboutY(0.4f), 2.0);
    MemoryStream full;
    ASSERT_GT(s.save(full), 0);
    s.resize(0, 0, 0);

    // The cuts fall inside the start time (7), after the matrix (44), before and inside the count
    // (60, 63), after the count (64), one byte short of the first stage's end (95) and one short
    // of the whole.
    for (int length : {0, 7, 44, 60, 63, 64, 95, full.size() - 1}) {
        SCOPED_TRACE(length);
        MemoryStream cut;
        cut.write(full.data(), length);
        cut.setPosition(0);
        // The target starts with one stage, so the checks can tell that a failed load neither
        // clears nor resizes what was there.
        SmoothQuaternion target(1);
        EXPECT_LT(target.load(cut), 0);
        EXPECT_EQ(target.stages.size(), 1u);
        EXPECT_EQ(target.value, identityQuaternion());
        EXPECT_EQ(target.startTime, 0.0);
        target.resize(0, 0, 0);
    }

    // A damaged count larger than the data is refused the same way.
    MemoryStream damaged;
    // The first 60 bytes are intact up to the count, so only the count, with no stage data behind
    // it, can cause the refusal.
    damaged.write(full.data(), 60);
    const uint32_t count = 0xFFFFFFFFu;
    damaged.write(&count, 4);
    damaged.setPosition(0);
    SmoothQuaternion target;
    EXPECT_LT(target.load(damaged), 0);
    EXPECT_TRUE(target.stages.empty());
}

TEST(SmoothVector, FollowsAndTreatsZeroTimesAsUnset)
{
    SmoothVector v;
    v.resize(2, 0.0f, 0.5f);
    v.setTarget({1, 1, 1}, 4.0);
    EXPECT_EQ(v.value, (Vector{1, 1, 1}));

    v.stages[0].vector = {3, 1, 1};
    v.stages[0].time = 4.5;
    v.update(4.5);
    const float w = 1.0f - std::exp(-1.0f);
    // Elapsed 0.5 over tau 0.5 gives a weight of about 0.632, so x goes from 1 to about 2.264 on
    // its way to 3.
    EXPECT_NEAR(v.value.x, 1.0f + 2.0f * w, 1e-5f);
    EXPECT_EQ(v.value.y, 1.0f);

    // Unset times read as the update's own time: no movement.
    v.resetTimes();
    v.stages[0].vector = {9, 9, 9};
    const Vector before = v.stages[1].vector;
    v.update(6.0);
    EXPECT_EQ(v.stages[1].vector, before);
    EXPECT_EQ(v.stages[1].time, 6.0);
    // Here 0 means unset, where the quaternion smoother uses -1. Stage 0 keeps its stored 0, as
    // the update's time only stands in for it during the calculation.
    EXPECT_EQ(v.stages[0].time, 0.0);
    v.resize(0, 0, 0);
}

TEST(SmoothVector, SavedFormAndRestore)
{
    SmoothVector v;
    v.leading = {1, 2, 3, 4, 5, 6, 7, 8};
    v.resize(2, 0.1f, 0.2f);
    v.setTarget({1, 2, 3}, 5.0);
    MemoryStream stream;
    // Layout: eight leading bytes, value (12), count (4), then 24 bytes a stage with the time
    // constant at 0, the vector at 4 and the time at 16. Stage 1 thus starts at byte 48.
    ASSERT_EQ(v.save(stream), 8 + 12 + 4 + 2 * 24);
    EXPECT_EQ(at<uint8_t>(stream, 7), 8);
    EXPECT_EQ(at<float>(stream, 8 + 4), 2.0f);
    EXPECT_EQ(at<uint32_t>(stream, 20), 2u);
    EXPECT_FLOAT_EQ(at<float>(stream, 24 + 24), 0.3f);
    EXPECT_EQ(at<float>(stream, 24 + 24 + 12), 3.0f);
    EXPECT_EQ(at<double>(stream, 24 + 24 + 16), 5.0);

    SmoothVector restored;
    stream.setPosition(0);
    ASSERT_EQ(restored.load(stream), stream.size());
    EXPECT_EQ(restored.leading, v.leading);
    EXPECT_EQ(restored.value, (Vector{1, 2, 3}));
    ASSERT_EQ(restored.stages.size(), 2u);
    EXPECT_EQ(restored.stages[1].vector, (Vector{1, 2, 3}));
    EXPECT_FLOAT_EQ(restored.stages[1].tau, 0.3f);
    // The saved 5.0 is dropped for 0, the unset mark, so the next update supplies the time.
    EXPECT_EQ(restored.stages[0].time, 0.0);
    EXPECT_EQ(restored.stages[1].time, 0.0);

    // Of the 72 bytes, 47 stops one short of the first stage's end and 71 one short of the
    // second's.
    for (int length : {0, 8, 20, 24, 47, stream.size() - 1}) {
        SCOPED_TRACE(length);
        MemoryStream cut;
        cut.write(stream.data(), length);
        cut.setPosition(0);
        SmoothVector target;
        target.value = {7, 7, 7};
        EXPECT_LT(target.load(cut), 0);
        EXPECT_EQ(target.value, (Vector{7, 7, 7}));
        EXPECT_TRUE(target.stages.empty());
    }
    restored.resize(0, 0, 0);
    v.resize(0, 0, 0);
}

// Returns the largest departure from unit length or from a right angle among the three rows, the
// pairs being 0-1, 1-2 and 2-0. A pure rotation gives about 0.
float rowError(const Matrix43& m)
{
    float error = 0.0f;
    for (int i = 0; i < 3; ++i) {
        error = std::max(error, std::fabs(m.axis(i).length() - 1.0f));
        error = std::max(error, std::fabs(dot(m.axis(i), m.axis((i + 1) % 3))));
    }
    return error;
}

TEST(TurnOrientation, YawAndClampedPitch)
{
    struct Case {
        float yaw;
        float pitch;
        Vector forward;
    };
    const float pitchAngle = 0.25f;
    // One input unit is 0.01 radians, and yaw turns the negative way: 50 gives -0.5. Only pitch is
    // clamped; positive pitch tips the forward axis down, so its y becomes negative.
    const Case cases[] = {
        {0.0f, 0.0f, {0, 0, 1}},
        {50.0f, 0.0f, {std::sin(-0.5f), 0, std::cos(-0.5f)}},
        {0.0f, 10.0f, {0, -std::sin(0.1f), std::cos(0.1f)}},
        // The pitch input is clamped to 25: 0.25 radians.
        {0.0f, 100.0f, {0, -std::sin(pitchAngle), std::cos(pitchAngle)}},
        {0.0f, -100.0f, {0, std::sin(pitchAngle), std::cos(pitchAngle)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.yaw << ", " << c.pitch);
        Matrix43 m = Matrix43::identity();
        SmoothQuaternion::Stage stage{0.4f, {}, 0.0};
        turnOrientation(m, stage, c.yaw, c.pitch, 12.5);
        EXPECT_NEAR(m.axis(2).x, c.forward.x, 1e-5f);
        EXPECT_NEAR(m.axis(2).y, c.forward.y, 1e-5f);
        EXPECT_NEAR(m.axis(2).z, c.forward.z, 1e-5f);
        // A level side axis shows that the turn has brought in no roll.
        EXPECT_NEAR(m.axis(0).y, 0.0f, 1e-6f);
        EXPECT_LT(rowError(m), 1e-5f);
        EXPECT_EQ(stage.time, 12.5);
        EXPECT_EQ(stage.tau, 0.4f);
        Quaternion fromResult;
        quaternionFromMatrix(m, fromResult);
        // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1;
        // hence the absolute value.
        EXPECT_NEAR(std::fabs(dot(fromResult, stage.orientation)), 1.0f, 1e-5f);
    }
}

TEST(TurnOrientation, PitchTowardsVerticalIsDroppedButYawApplies)
{
    // Forward axis already 0.97 towards straight down.
    const float tilt = std::asin(0.97f);
    Matrix43 m = Matrix43::identity();
    m.setRotationAxisAngle(tilt, 1, 0, 0);
    ASSERT_NEAR(m.axis(2).y, -0.97f, 1e-5f);
    SmoothQuaternion::Stage stage;
    // The tilt is about 1.325 radians, and another 0.25 would carry it past the vertical at 1.571.
    // The pitch part is left out, while the yaw of -0.3 still turns the horizontal remainder.
    turnOrientation(m, stage, 30.0f, 25.0f, 1.0);
    EXPECT_NEAR(m.axis(2).y, -0.97f, 1e-4f);
    const float horizontal = std::sqrt(1.0f - 0.97f * 0.97f);
    EXPECT_NEAR(m.axis(2).x, horizontal * std::sin(-0.3f), 1e-4f);
    EXPECT_NEAR(m.axis(2).z, horizontal * std::cos(-0.3f), 1e-4f);

    // Pitching back up is allowed.
    turnOrientation(m, stage, 0.0f, -25.0f, 2.0);
    EXPECT_GT(m.axis(2).y, -0.97f);
}

} // namespace
