// The free observer camera: placement, turning, pitch limit, flight with its
// damping rules and the frame-rate independent smoothing.

#include <gtest/gtest.h>

#include <cmath>

#include "core/GameCore.h"
#include "core/Time.h"
#include "input/ObserverView.h"
#include "tests/input/ViewDoubles.h"

namespace {

using viewtest::expectVector;

CurrentTime atRealTime(double realTime)
{
    CurrentTime t;
    t.real.time = realTime;
    return t;
}

// Placed as at device initialisation; the first step at real time 100.
class Observer : public testing::Test {
protected:
    Observer()
    {
        view.place(3.0f, 0.0f, atRealTime(0.0));
        view.getViewMatrix(atRealTime(100.0), out);
    }

    ObserverView view;
    Matrix43 out;
};

TEST(ObserverUnplaced, EyeLiesTheDistanceBehindThePosition)
{
    ObserverView view;
    Matrix43 out;
    view.getViewMatrix(atRealTime(10.0), out);
    expectVector(out.translation(), {0.0f, 0.0f, 3.0f}, "eye");
    view.zoom(10.0f, atRealTime(5.0));
    view.getViewMatrix(atRealTime(20.0), out);
    // 8 × 10 × 0.1 × 0.01 added to the distance.
    EXPECT_NEAR(view.distance, 3.08, 1e-6);
    expectVector(out.translation(), {0.0f, 0.0f, 3.08f}, "zoomed eye");
}

TEST_F(Observer, PlaceLooksDownMinusZFromBehind)
{
    expectVector(out.axis(2), {0.0f, 0.0f, -1.0f}, "forward");
    expectVector(out.axis(1), {0.0f, 1.0f, 0.0f}, "up");
    expectVector(out.translation(), {0.0f, 0.0f, -3.0f}, "position");
    EXPECT_TRUE(view.flags & ObserverView::FreeMode);
}

TEST_F(Observer, SameTimeStepKeepsThePendingInput)
{
    view.getViewMatrix(atRealTime(100.05), out);
    const Matrix43 before = out;
    view.turn(100.0f, 0.0f, atRealTime(90.0));
    view.getViewMatrix(atRealTime(100.05), out);
    EXPECT_EQ(out, before);
    EXPECT_FLOAT_EQ(view.pendingYaw, 100.0f);
    view.getViewMatrix(atRealTime(100.10), out);
    EXPECT_FLOAT_EQ(view.pendingYaw, 0.0f);
    EXPECT_NE(out.axis(2), before.axis(2));
}

TEST_F(Observer, OldInputTurnsWithoutSmoothing)
{
    // The input is more than a second old at the step: weights 1.
    view.turn(100.0f, 0.0f, atRealTime(98.0));
    view.getViewMatrix(atRealTime(100.05), out);
    expectVector(out.axis(2), {std::sin(1.0f), 0.0f, -std::cos(1.0f)}, "forward after one radian of yaw");
}

TEST_F(Observer, PitchStopsAtItsLimit)
{
    view.turn(0.0f, 100000.0f, atRealTime(90.0));
    view.getViewMatrix(atRealTime(100.05), out);
    EXPECT_DOUBLE_EQ(view.pitch, -1.56);
    EXPECT_NEAR(out.axis(2).y, std::sin(-1.56), 1e-4);
    view.turn(0.0f, -400000.0f, atRealTime(90.0));
    view.getViewMatrix(atRealTime(100.10), out);
    EXPECT_DOUBLE_EQ(view.pitch, 1.56);
}

TEST_F(Observer, ForwardMovesAgainstTheThirdRow)
{
    view.setMoveFlag(ObserverView::MoveForward, true, atRealTime(90.0));
    // A long gap counts as 0.1 s: 8 units/s × 0.1 s. The eye reaches the
    // target at the next step.
    view.getViewMatrix(atRealTime(101.0), out);
    expectVector(view.targetPosition, {0.0f, 0.0f, -2.2f}, "target after forward");
    expectVector(out.translation(), {0.0f, 0.0f, -3.0f}, "eye after forward");
    view.flags |= ObserverView::Fast;
    view.getViewMatrix(atRealTime(102.0), out);
    expectVector(view.targetPosition, {0.0f, 0.0f, 1.8f}, "target after fast forward");
    expectVector(out.translation(), {0.0f, 0.0f, -2.2f}, "eye after fast forward");
}

TEST_F(Observer, RecentInputSmoothsThePosition)
{
    view.getViewMatrix(atRealTime(100.5), out);
    view.setMoveFlag(ObserverView::MoveRight, true, atRealTime(100.5));
    view.getViewMatrix(atRealTime(100.55), out);
    // The target moves 8 × 0.05 = 0.4 to the right per step; the eye follows
    // 1 − e^(−0.5) of the way to the target of the step before.
    expectVector(view.targetPosition, {-0.4f, 0.0f, -3.0f}, "target");
    view.getViewMatrix(atRealTime(100.60), out);
    const float moved = 0.4f * static_cast<float>(1.0 - std::exp(-0.5));
    expectVector(out.translation(), {-moved, 0.0f, -3.0f}, "smoothed");
    expectVector(view.targetPosition, {-0.8f, 0.0f, -3.0f}, "target");
}

struct MoveStep {
    uint32_t bit;
    bool on;
    float forward;  // movement along −(third row) per 0.1 s at speed 1
    float side;     // movement along the first row per 0.1 s at speed 1
    bool damped;
};

TEST_F(Observer, ForwardAndBackTogetherMoveSlowly)
{
    view.normalSpeed = 10.0f;
    const MoveStep steps[] = {
        {ObserverView::MoveForward, true, 1.0f, 0.0f, false},
        {ObserverView::MoveBack, true, 0.2f, 0.0f, true},
        {ObserverView::MoveLeft, true, 0.2f, -0.2f, true},
        {ObserverView::MoveForward, false, -0.2f, -0.2f, true},
        // Both released: the sideways movement stays slow.
        {ObserverView::MoveBack, false, 0.0f, -0.2f, true},
        {ObserverView::MoveLeft, false, 0.0f, 0.0f, false},
        {ObserverView::MoveLeft, true, 0.0f, -1.0f, false},
    };
    double time = 101.0;
    int index = 0;
    for (const MoveStep& step : steps) {
        view.setMoveFlag(step.bit, step.on, atRealTime(time - 5.0));
        const Vector before = view.targetPosition;
        view.getViewMatrix(atRealTime(time), out);
        const Vector moved = view.targetPosition - before;
        EXPECT_NEAR(dot(moved, -out.axis(2)), step.forward, 1e-4) << "step " << index;
        EXPECT_NEAR(dot(moved, out.axis(0)), step.side, 1e-4) << "step " << index;
        EXPECT_EQ((view.flags & ObserverView::Damped) != 0, step.damped) << "step " << index;
        time += 1.0;
        ++index;
    }
}

TEST(ObserverEditor, EditorModeFliesHorizontally)
{
    const Matrix43 lookingDown{{Vector{1.0f, 0.0f, 0.0f}, Vector{0.0f, 0.7071068f, -0.7071068f},
                                Vector{0.0f, -0.7071068f, -0.7071068f}, Vector{0.0f, 5.0f, 0.0f}}};
    struct Case {
        int32_t cameraMode;
        float height;
    };
    for (const Case c : {Case{0, 5.0f + 0.8f * 0.7071068f}, Case{cameramode::Editor, 5.0f}}) {
        int32_t& mode = GameCore::instance().cameraMode();
        const int32_t saved = mode;
        mode = c.cameraMode;
        ObserverView view;
        view.setPose(lookingDown);
        view.setMoveFlag(ObserverView::MoveForward, true, atRealTime(0.0));
        Matrix43 out;
        view.getViewMatrix(atRealTime(100.0), out);
        mode = saved;
        EXPECT_NEAR(view.targetPosition.y, c.height, 1e-4) << "camera mode " << c.cameraMode;
        EXPECT_NEAR(std::hypot(view.targetPosition.x, view.targetPosition.z), c.cameraMode == 0 ? 0.8f * 0.7071068f : 0.8f,
                    1e-4)
            << "camera mode " << c.cameraMode;
    }
}

TEST_F(Observer, ResetTimingActsLikeALongGap)
{
    view.getViewMatrix(atRealTime(100.3), out);
    view.turn(50.0f, 0.0f, atRealTime(100.3));
    view.resetTiming();
    EXPECT_EQ(view.pendingYaw, 0.0f);
    view.setMoveFlag(ObserverView::MoveBack, true, atRealTime(50.0));
    view.getViewMatrix(atRealTime(100.35), out);
    // dt counts 0.1 s after the reset.
    expectVector(view.targetPosition, {0.0f, 0.0f, -3.8f}, "after back");
}

// Times kept from a later run (a restart of the clock): the step back moves
// nothing and the view stays a view; the steps after it go on from there.
TEST_F(Observer, AClockThatWentBackGivesNoStep)
{
    view.setMoveFlag(ObserverView::MoveRight, true, atRealTime(100.0));
    view.getViewMatrix(atRealTime(100.5), out);
    const Matrix43 before = out;
    const Vector target = view.targetPosition;
    view.getViewMatrix(atRealTime(1.0), out);
    ASSERT_TRUE(out.finite());
    EXPECT_EQ(out, before);
    expectVector(view.targetPosition, target, "target after the step back");
    view.getViewMatrix(atRealTime(1.1), out);
    ASSERT_TRUE(out.finite());
    // 8 × 0.1 to the right (along −x for a view down −z).
    expectVector(view.targetPosition, target + Vector{-0.8f, 0.0f, 0.0f}, "target after the next step");
}

} // namespace
