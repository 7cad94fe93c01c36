// The first-person view at the main character's eyes and the fixed view.

#include <gtest/gtest.h>

#include <cmath>

#include "core/Quaternion.h"
#include "core/Smoother.h"
#include "core/Time.h"
#include "input/CharacterViews.h"
#include "input/MainCharacter.h"
#include "tests/input/ViewDoubles.h"
#include "tests/support/LogWatch.h"

namespace {

using viewtest::expectVector;

// Sets the two times apart, because the eye height blends by game time while turning is smoothed
// by real time.
CurrentTime atTimes(double gameTime, double realTime)
{
    CurrentTime t;
    t.game.time = gameTime;
    t.real.time = realTime;
    return t;
}

class Views : public testing::Test {
protected:
    // Runs after every test, also one that an assertion ended early, and before the members are
    // destroyed.
    ~Views() override
    {
        fps.release();
        fixed.release();
    }

    // Hands out a pointer to the fixture's controller, so the result must not outlive the fixture.
    MainCharacter character() { return {true, 7, true, &controller}; }

    viewtest::RecordingController controller;
    FpsView fps;
    FixedView fixed;
    Matrix43 out;
};

TEST_F(Views, EyeHeightChangeBlendsOverGameTime)
{
    fps.reset(atTimes(10.0, 10.0), character());
    controller.eyeHeight = 1.1f;
    // The change is seen at this call and blended from the next on.
    fps.getViewMatrix(atTimes(10.0, 10.0), out, character());
    expectVector(out.translation(), {5.0f, 1.7f, 0.0f}, "at the change");

    struct Step {
        double game;
        double real;
        float height;
    };
    // The blend from 1.7 to 1.1 takes 0.2 s: halfway at 10.1 gives 1.4, three quarters at 10.15
    // gives 1.25. The second row repeats the game time with a later real time and must not move
    // the eye.
    for (const Step step : {Step{10.1, 10.1, 1.4f}, Step{10.1, 11.0, 1.4f}, Step{10.15, 11.1, 1.25f},
                            Step{10.3, 11.2, 1.1f}}) {
        fps.getViewMatrix(atTimes(step.game, step.real), out, character());
        EXPECT_NEAR(out.translation().y, step.height, 1e-4) << "game time " << step.game;
    }
    // Zero marks that no blend is running.
    EXPECT_EQ(fps.blendStart, 0.0f);
}

TEST_F(Views, ResetTakesTheEyeHeightOfTheMainController)
{
    fps.reset(atTimes(1.0, 1.0), character());
    EXPECT_FLOAT_EQ(fps.eyeHeight, 1.7f);
    EXPECT_FLOAT_EQ(fps.eyeTo, 1.7f);

    // Without a scene nothing changes; a scene without a character gives 0.
    fps.reset(atTimes(1.0, 1.0), MainCharacter{});
    EXPECT_FLOAT_EQ(fps.eyeHeight, 1.7f);
    // Here the height drops at once, with no blend from 1.7.
    fps.reset(atTimes(1.0, 1.0), MainCharacter{true, 0, false, nullptr});
    EXPECT_FLOAT_EQ(fps.eyeHeight, 0.0f);
    EXPECT_FLOAT_EQ(fps.eyeFrom, 0.0f);
}

TEST_F(Views, StaleMainCharacterIsReportedAndLeavesTheEye)
{
    fps.reset(atTimes(1.0, 1.0), character());
    fps.offset = {0.0f, 0.5f, 0.0f};
    testsupport::LogWatch log;
    // The number is still set but there is no controller behind it. The position counts as zero,
    // so the eye is at the kept height plus the offset: 1.7 + 0.5 = 2.2.
    fps.getViewMatrix(atTimes(2.0, 2.0), out, MainCharacter{true, 7, false, nullptr});
    EXPECT_TRUE(log.saw("Can't get main controller: Set main character first"));
    EXPECT_TRUE(log.asError("Can't get main controller: Set main character first"));
    expectVector(out.translation(), {0.0f, 2.2f, 0.0f}, "eye without the character's position");
}

TEST_F(Views, ForwardOffsetMovesAlongTheThirdRow)
{
    Matrix43 facing;
    // A quarter turn about the vertical, so that moving along the matrix's third row differs from
    // moving along the world's.
    facing.setRotationAxisAngle(static_cast<float>(M_PI / 2), 0.0f, 1.0f, 0.0f);
    fps.setOrientation(atTimes(1.0, 1.0), facing, character());
    fps.forwardOffset = 2.0f;
    fps.getViewMatrix(atTimes(1.0, 1.0), out, character());
    for (int i = 0; i < 3; ++i)
        expectVector(out.axis(i), facing.axis(i), "rotation of the facing matrix");
    expectVector(out.translation(), Vector{5.0f, 1.7f, 0.0f} + 2.0f * facing.axis(2), "eye");
}

TEST_F(Views, PointerTurnsTheFirstPersonView)
{
    fps.setOrientation(atTimes(1.0, 1.0), Matrix43::identity(), character());
    // 100 units of pointer movement make one radian, and a positive amount swings the forward
    // direction towards negative x.
    fps.turn(100.0f, 0.0f, atTimes(1.0, 2.0));
    // A turn by nothing, 58 s later in real time, lets the smoothing reach its target before the
    // view is read.
    fps.turn(0.0f, 0.0f, atTimes(1.0, 60.0));
    fps.getViewMatrix(atTimes(1.0, 60.0), out, character());
    expectVector(out.axis(2), {-std::sin(1.0f), 0.0f, std::cos(1.0f)}, "forward after one radian of yaw");
}

bool allFinite(const Matrix43& m)
{
    for (int i = 0; i < 4; ++i) {
        const Vector row = m.axis(i);
        if (!std::isfinite(row.x) || !std::isfinite(row.y) || !std::isfinite(row.z))
            return false;
    }
    return true;
}

TEST_F(Views, AFirstPersonViewNoCameraAimedTurnsFromTheIdentity)
{
    // Fresh, after a reset, and after a reset of a view whose input was emptied.
    fps.reset(atTimes(1.0, 1.0), MainCharacter{});
    fps.turn(100.0f, 5.0f, atTimes(1.0, 2.0));
    fps.getViewMatrix(atTimes(1.0, 60.0), out, MainCharacter{});
    EXPECT_TRUE(allFinite(out));
    // Finite numbers alone would let an all-zero matrix pass, so the forward row must have unit
    // length too.
    EXPECT_NEAR(out.axis(2).length(), 1.0f, 1e-4f);

    // Without a forward direction there is nothing to turn, so the reset has to put a usable
    // matrix back.
    fps.orientation.inputMatrix = {};
    fps.reset(atTimes(1.0, 61.0), MainCharacter{});
    fps.turn(-40.0f, 0.0f, atTimes(1.0, 62.0));
    fps.getViewMatrix(atTimes(1.0, 90.0), out, MainCharacter{});
    EXPECT_TRUE(allFinite(out));
}

TEST(TurnOrientation, AMatrixWithoutForwardDirectionIsKept)
{
    Matrix43 m{};
    SmoothQuaternion::Stage stage{};
    // Normalising a forward row of length zero would divide by zero and fill the matrix with NaN;
    // it must come back as it was.
    turnOrientation(m, stage, 30.0f, 10.0f, 1.0);
    EXPECT_TRUE(allFinite(m));
    EXPECT_EQ(m.axis(2).lengthSquared(), 0.0f);
}

TEST_F(Views, FixedViewWithoutDistanceSitsAtThePivot)
{
    Matrix43 m = Matrix43::identity();
    m.translation() = {1.0f, 2.0f, 3.0f};
    fixed.setFromMatrix(m, atTimes(0.0, 5.0));
    fixed.getViewMatrix(atTimes(0.0, 5.0), out);
    expectVector(out.translation(), {1.0f, 2.0f, 3.0f}, "eye at the pivot");

    fixed.distance = 4.0f;
    fixed.getViewMatrix(atTimes(0.0, 5.0), out);
    // The rotation is still the identity, so the eye moves from z = 3 to z = 7.
    expectVector(out.translation(), Vector{1.0f, 2.0f, 3.0f} + 4.0f * out.axis(2), "eye behind the pivot");
}

TEST_F(Views, FixedViewTurnsFromTheIdentity)
{
    fixed.getViewMatrix(atTimes(0.0, 1.0), out);
    for (int i = 0; i < 3; ++i)
        expectVector(out.axis(i), Matrix43::identity().axis(i), "identity at the start");
    // No matrix was ever set here, and game time stays at 0 throughout: the fixed view turns by
    // real time alone.
    fixed.turn(100.0f, 0.0f, atTimes(0.0, 2.0));
    fixed.turn(0.0f, 0.0f, atTimes(0.0, 60.0));
    fixed.getViewMatrix(atTimes(0.0, 60.0), out);
    expectVector(out.axis(2), {-std::sin(1.0f), 0.0f, std::cos(1.0f)}, "forward after one radian of yaw");
}

} // namespace
