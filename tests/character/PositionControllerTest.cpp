// The position controller: held inputs move the wanted offset at 150 steps a
// second within the limits, the model follows the smoothed offset in its base
// frame, and its record reads back byte for byte or is refused whole.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "character/PositionController.h"
#include "core/DataStream.h"
#include "core/Time.h"
#include "model/Model.h"
#include "tools/packwriter/TriggerWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A base frame turned a quarter about y and moved, so the axes are told apart.
Matrix43 turnedFrame()
{
    // A local x offset moves the model along world -z and a local z offset along world +x, so an
    // offset added without the base axes would show up in the wrong coordinate.
    Matrix43 frame;
    frame.axis(0) = {0.0f, 0.0f, -1.0f};
    frame.axis(1) = {0.0f, 1.0f, 0.0f};
    frame.axis(2) = {1.0f, 0.0f, 0.0f};
    frame.translation() = {10.0f, 2.0f, -4.0f};
    return frame;
}

// Drives a controller bound to a real model through simulated frames. The inputs set by a test
// stay held across run() calls until the test changes them, so successive runs add up.
class PositionControl : public ::testing::Test {
protected:
    // `seconds` of frames at 60 fps.
    void run(double seconds)
    {
        // Rounding guards against a product such as 59.999 being cut to 59 frames, which would
        // shift the expected distances.
        const int frames = static_cast<int>(std::lround(seconds * 60.0));
        for (int i = 0; i < frames; ++i) {
            time.game.delta = 1.0 / 60.0;
            time.game.time += time.game.delta;
            ASSERT_TRUE(controller->update(time));
        }
    }
    // The first stage holds the unsmoothed target, while offset.value is the smoothed result. The
    // stage list must not be empty here, since front() on an empty vector is undefined.
    Vector wanted() const { return controller->offset.stages.front().vector; }

    // The model comes before the controller so that it exists when the controller is built and is
    // destroyed after it. The world matrix has to be set before construction, because the
    // controller takes its base frame from the model at that moment.
    Model model{"lift"};
    std::unique_ptr<PositionController> controller = [this] {
        model.setWorldMatrix(turnedFrame());
        return std::make_unique<PositionController>(model);
    }();
    CurrentTime time;
};

TEST_F(PositionControl, StartsAtTheModelWithItsDefaults)
{
    EXPECT_EQ(controller->getType(), ModelController::PositionControllerType);
    EXPECT_EQ(controller->baseFrame, turnedFrame());
    EXPECT_EQ(controller->limits, (Vector{3.0f, 2.0f, 0.0f}));
    ASSERT_EQ(controller->offset.stages.size(), 3u);
    EXPECT_FLOAT_EQ(controller->offset.stages[0].tau, 0.3f);
    EXPECT_FLOAT_EQ(controller->offset.stages[2].tau, 0.5f);
    EXPECT_EQ(controller->offset.stages[1].time, -1.0);
    // The matrix starts as the turned frame, not as identity, so that any element getEyeOffset
    // left unwritten would fail the comparison.
    Matrix43 eye = turnedFrame();
    controller->getEyeOffset(eye);
    Matrix43 expected = Matrix43::identity();
    expected.translation() = {0.0f, -1.0f, 6.0f};
    EXPECT_EQ(eye, expected);
}

TEST_F(PositionControl, RightHeldOneSecondMovesThreeQuartersAndStopsAtTheLimit)
{
    controller->setRight(true);
    run(1.0);
    // 0.75 in 150 steps is 0.005 a step. A 60 fps frame spans 2.5 steps, so the half step has to
    // carry over: two whole steps a frame would reach just 0.6.
    EXPECT_NEAR(wanted().x, 0.75f, 1e-4f);
    EXPECT_EQ(wanted().y, 0.0f);
    run(5.0);
    // Six seconds would give 4.5 without the limit. The comparison is exact because the offset is
    // clamped to the limit itself.
    EXPECT_EQ(wanted().x, 3.0f);
    // Left alone with right still held: right wins.
    controller->setLeft(true);
    run(1.0);
    EXPECT_EQ(wanted().x, 3.0f);
    controller->setRight(false);
    run(1.0);
    // Left is still held from before, so releasing right lets it act: 3.0 - 0.75 = 2.25.
    EXPECT_NEAR(wanted().x, 2.25f, 1e-4f);
}

TEST_F(PositionControl, ForwardAndBackTogetherGoBack)
{
    controller->setForward(true);
    controller->setBack(true);
    run(1.0);
    EXPECT_NEAR(wanted().y, -0.75f, 1e-4f);
    run(4.0);
    // Five seconds at 0.75 a second would reach -3.75, so the y limit of 2 applies on the negative
    // side too.
    EXPECT_EQ(wanted().y, -2.0f);
    // Clearing the inputs stops the movement but does not bring the offset back to the centre.
    controller->resetControls();
    run(1.0);
    EXPECT_EQ(wanted().y, -2.0f);
}

TEST_F(PositionControl, TheModelFollowsTheSmoothedOffsetInTheBaseFrame)
{
    controller->setRight(true);
    run(1.0);
    const Vector smoothed = controller->offset.value;
    EXPECT_GT(smoothed.x, 0.0f);
    EXPECT_LT(smoothed.x, wanted().x) << "the offset lags behind what is asked";
    // The frame's first axis points along -z: the model moves that way.
    EXPECT_NEAR(model.world.translation().x, 10.0f, 1e-5f);
    // Local x maps to world -z, so the base z of -4 drops by the smoothed x. Once smoothing
    // settles at the wanted 0.75, z ends at -4.75.
    EXPECT_NEAR(model.world.translation().z, -4.0f - smoothed.x, 1e-5f);
    EXPECT_EQ(model.world.axis(0), turnedFrame().axis(0));
    controller->setRight(false);
    run(10.0);
    EXPECT_NEAR(model.world.translation().z, -4.75f, 1e-3f);
}

TEST_F(PositionControl, ZeroLimitsPinTheModelToTheBaseFrame)
{
    controller->setLimits({0.0f, 0.0f, 0.0f});
    controller->setRight(true);
    controller->setForward(true);
    run(2.0);
    EXPECT_EQ(wanted(), (Vector{0.0f, 0.0f, 0.0f}));
    // The whole matrix is compared exactly: with a zero offset, not even rounding may move the
    // model away from its base frame.
    EXPECT_EQ(model.world, turnedFrame());
}

TEST_F(PositionControl, MoveToReplacesTheBaseFrameAndStopKeepsTheStages)
{
    Matrix43 target = Matrix43::identity();
    target.translation() = {1.0f, 0.0f, 1.0f};
    controller->moveTo(target, time);
    // Prefilled with the old frame, so the translation check below can tell an untouched part from
    // one copied out of the target.
    Matrix43 orientation = turnedFrame();
    controller->getOrientation(orientation);
    EXPECT_EQ(orientation.axis(0), target.axis(0));
    EXPECT_EQ(orientation.translation(), turnedFrame().translation()) << "only the 3×3 part is written";
    controller->stop();
    controller->setBack(true);
    run(1.0);
    EXPECT_EQ(controller->offset.stages.size(), 3u);
    // The new base has identity axes and a y of 0, so the world y equals the smoothed y offset
    // with nothing to add.
    EXPECT_NEAR(model.world.translation().y, controller->offset.value.y, 1e-6f);
    EXPECT_LT(model.world.translation().y, 0.0f);
}

Bytes savedRecord(PositionController& controller)
{
    MemoryStream stream;
    EXPECT_GT(controller.write(stream), 0);
    // The bytes are copied out because the stream, which is local, ends with this function.
    return Bytes(stream.data(), stream.data() + stream.size());
}

int loadRecord(PositionController& controller, const Bytes& bytes)
{
    MemoryStream stream;
    stream.write(bytes.data(), static_cast<int>(bytes.size()));
    // Writing leaves the position at the end, so it must go back to the start before the read.
    stream.setPosition(0);
    return controller.read(stream);
}

// Most fields get distinct nonzero values, so that a field dropped or swapped by a read and write
// shows in the byte comparison. Index 9 of the frame is the x translation, after the nine axis
// values.
packwriter::PositionControllerRecord fixture()
{
    packwriter::PositionControllerRecord record;
    record.frame[9] = 5.0f;
    record.limits = {1.5f, 0.5f, 0.25f};
    record.offset.leading = {1, 2, 3, 4, 5, 6, 7, 8};
    record.offset.value = {0.25f, -0.125f, 0.0f};
    record.offset.stages[0].value = {0.5f, -0.25f, 0.0f};
    record.offset.stages[2].value = record.offset.value;
    record.reserved = {1, 0, 0, 0, 0, 0, 0, 0xDEADBEEF};
    return record;
}

TEST_F(PositionControl, ARecordReadsBackByteForByte)
{
    const Bytes stored = packwriter::positionControllerRecord(fixture());
    controller->setForward(true);
    EXPECT_EQ(loadRecord(*controller, stored), static_cast<int>(stored.size()));
    EXPECT_EQ(controller->forward, 0) << "reading clears the inputs";
    EXPECT_EQ(controller->limits, (Vector{1.5f, 0.5f, 0.25f}));
    EXPECT_EQ(controller->baseFrame.translation().x, 5.0f);
    EXPECT_EQ(controller->reserved[7], 0xDEADBEEFu);
    EXPECT_EQ(savedRecord(*controller), stored);
}

TEST_F(PositionControl, ARunningControllerWritesWhatItReadsBack)
{
    controller->setRight(true);
    run(0.5);
    const Bytes first = savedRecord(*controller);
    Model other{"other"};
    PositionController copy(other);
    ASSERT_EQ(loadRecord(copy, first), static_cast<int>(first.size()));
    EXPECT_EQ(copy.baseFrame, controller->baseFrame);
    EXPECT_EQ(copy.offset.value, controller->offset.value);
    EXPECT_EQ(copy.offset.stages[0].vector, wanted());
    // Stage times restart after a read; everything else is kept.
    const Bytes again = savedRecord(copy);
    // The first record may differ from the second in its stage times, so byte equality is asked of
    // the second and third, and the first is compared by size.
    PositionController third(other);
    ASSERT_EQ(loadRecord(third, again), static_cast<int>(again.size()));
    EXPECT_EQ(savedRecord(third), again);
    ASSERT_EQ(again.size(), first.size());
}

TEST_F(PositionControl, EveryTruncationIsRefusedAndChangesNothing)
{
    const Bytes stored = packwriter::positionControllerRecord(fixture());
    controller->setRight(true);
    run(0.5);
    // The snapshot is taken from a controller that has already moved, so a failed read that reset
    // it to defaults would be noticed as well as one that stored half a record.
    const Bytes before = savedRecord(*controller);
    for (std::size_t cut = 0; cut < stored.size(); ++cut) {
        const Bytes part(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_LT(loadRecord(*controller, part), 0) << "cut at " << cut;
        ASSERT_EQ(savedRecord(*controller), before) << "cut at " << cut;
    }
}

TEST_F(PositionControl, ARecordWithoutStagesLeavesTheOffsetStill)
{
    packwriter::PositionControllerRecord record = fixture();
    record.offset.stages.clear();
    const Bytes stored = packwriter::positionControllerRecord(record);
    ASSERT_EQ(loadRecord(*controller, stored), static_cast<int>(stored.size()));
    controller->setRight(true);
    run(1.0);
    // With no stage to feed it, the value stays as loaded although right is held. The model still
    // gets base plus offset: 5.0 + 0.25 = 5.25. wanted() cannot be used here because there is no
    // first stage.
    EXPECT_EQ(controller->offset.value, (Vector{0.25f, -0.125f, 0.0f}));
    EXPECT_EQ(model.world.translation().x, 5.25f);
}

} // namespace
