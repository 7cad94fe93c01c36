// Camera sequences played by a camera's stack blender on an injected clock: the
// rise, hold and end of one command, the cross-fade of two, the dissolve from a
// screenshot, the seeded shakes, and the end of a sequence.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Random.h"
#include "render/RenderCore.h"
#include "render/StillFrameRenderer.h"
#include "scene/Q7Pose.h"
#include "scene/WaypointData.h"
#include "scene/camera/CameraStack.h"
#include "scene/camera/CameraStackBlender.h"
#include "tests/scene/CameraFixture.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using cameratest::CameraTest;
using cameratest::looking;
using cameratest::near;
using testsupport::LogWatch;

// The still-frame items the blender shows and deletes.
class RecordingStillFrames : public StillFrameRenderer {
public:
    struct Show {
        std::string item, image;
        StillFrameItemLook look;
    };
    bool on() override { return true; }
    bool rootVisible() override { return true; }
    void render(bool) override {}
    bool allocateVertexBuffer() override { return true; }
    void releaseDeviceResources() override {}
    bool restoreTextures() override { return true; }
    void releaseAll() override {}
    bool showImage(const char* item, const char* image, const StillFrameItemLook& look) override
    {
        shows.push_back({item, image, look});
        return true;
    }
    bool hasItem(const char* item) override { return false; }
    void deleteItem(const char* item) override { deleted.push_back(item); }

    std::vector<Show> shows;
    std::vector<std::string> deleted;
};

class CameraBlend : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        RenderCore& render = GameCore::instance().render();
        savedStillFrames = render.stillFrameRenderer();
        render.setStillFrameRenderer(&stillFrames);
        scene->waypointData = std::make_unique<WaypointDataInstance>();
        addCameraPose("gate", {10.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f});
        addCameraPose("tower", {0.0f, 10.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
        start = looking({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f});
        camera().setMatrix(start, at(0.0));
    }

    void TearDown() override
    {
        camera().stackBlender().clear(at(0.0));
        GameCore::instance().render().setStillFrameRenderer(savedStillFrames);
        CameraTest::TearDown();
    }

    // A camera pose at `position` facing `forward` (a pose faces along its Z row).
    void addCameraPose(const char* name, const Vector& position, const Vector& forward)
    {
        auto pose = std::make_unique<Q7Pose_Camera>();
        pose->setName(name);
        Matrix43 m = looking(position, forward);
        m.axis(2) = -m.axis(2);
        pose->matrix = m;
        scene->waypointData->add(std::move(pose));
    }

    void play(const char* text, double time = 0.0)
    {
        CameraStack stack;
        ASSERT_TRUE(stack.parse(text));
        ASSERT_TRUE(stack.execute(camera().stackBlender(), at(time)));
    }

    // Steps the camera to game time `until` in steps of `step`.
    void runTo(double& now, double until, double step = 0.25)
    {
        while (now + 1e-9 < until) {
            now += step;
            camera().update(at(now, step));
        }
    }

    bool stackRunning() const
    {
        return (GameCore::instance().stateFlags() & stateflags::CameraStackActive) != 0;
    }

    RecordingStillFrames stillFrames;
    StillFrameRenderer* savedStillFrames = nullptr;
    Matrix43 start;
};

TEST_F(CameraBlend, OneCommandRisesHoldsAndEndsAtOnce)
{
    play("2[3 gate]");
    EXPECT_TRUE(stackRunning());
    EXPECT_EQ(GameCore::instance().effectiveCameraMode(), cameramode::Player);
    double now = 0.0;
    runTo(now, 1.0);
    // Half way through the two-second rise: half way along.
    EXPECT_TRUE(near(camera().matrix.translation(), {5.0f, 0.0f, 0.0f}, 1e-3f));
    runTo(now, 2.0);
    EXPECT_TRUE(near(camera().matrix.translation(), {10.0f, 0.0f, 0.0f}, 1e-3f));
    EXPECT_TRUE(near(camera().matrix.axis(2), {0.0f, 0.0f, 1.0f}, 1e-3f));
    runTo(now, 4.75);
    EXPECT_TRUE(stackRunning());
    EXPECT_TRUE(near(camera().matrix.translation(), {10.0f, 0.0f, 0.0f}, 1e-3f));
    scripttest::LogFlagsScope logCamera(debugflags::CameraLog);
    LogWatch log;
    runTo(now, 5.0);
    EXPECT_FALSE(stackRunning());
    EXPECT_TRUE(camera().stackBlender().empty());
    EXPECT_TRUE(log.saw("Set camera mode to [Movie]. Now camera in [Movie]"));
}

TEST_F(CameraBlend, TheSecondCommandRisesWhileTheFirstFallsWithItsCurve)
{
    play("1[2 gate] 3:2[2 tower]");
    CameraStackBlender& blender = camera().stackBlender();
    ASSERT_EQ(blender.items.size(), 2u);
    // The first item falls with the second command's curve, which rises with it.
    EXPECT_FLOAT_EQ(blender.items[0].blender.fadeOut.exponent, 0.5f);
    EXPECT_FLOAT_EQ(blender.items[1].blender.fadeIn.exponent, 0.5f);
    double now = 0.0;
    runTo(now, 2.75);
    EXPECT_FALSE(blender.items[1].active) << "waits behind the first";
    EXPECT_TRUE(near(camera().matrix.translation(), {10.0f, 0.0f, 0.0f}, 1e-3f));
    runTo(now, 4.5);
    const float w = blender.items[1].weight();
    EXPECT_GT(w, 0.0f);
    EXPECT_LT(w, 1.0f);
    const Vector expected = Vector::lerp({10.0f, 0.0f, 0.0f}, {0.0f, 10.0f, 0.0f}, w);
    EXPECT_TRUE(near(camera().matrix.translation(), expected, 1e-3f));
    runTo(now, 6.0);
    EXPECT_TRUE(near(camera().matrix.translation(), {0.0f, 10.0f, 0.0f}, 1e-3f));
    EXPECT_EQ(blender.items.size(), 1u) << "the first left the front once stopped";
    runTo(now, 8.0);
    EXPECT_FALSE(stackRunning());
}

TEST_F(CameraBlend, ACutDissolvesFromTheScreenshotAndAStopTakesTheDissolveAlong)
{
    play("2[10 gate]");
    double now = 0.0;
    runTo(now, 1.0);
    play("b1[3 tower]", now);
    ASSERT_EQ(camera().stackBlender().items.size(), 1u) << "a cut empties every running item";
    runTo(now, 2.0);
    EXPECT_TRUE(near(camera().matrix.translation(), {0.0f, 10.0f, 0.0f}, 1e-3f)) << "cut at once";
    ASSERT_GE(stillFrames.shows.size(), 3u);
    for (const auto& show : stillFrames.shows) {
        EXPECT_EQ(show.item, "camera_blend");
        EXPECT_EQ(show.image, "procScreenShot");
        EXPECT_FLOAT_EQ(show.look.colour[0], 0.5f * show.look.colour[3]);
        EXPECT_FLOAT_EQ(show.look.colour[2], 0.5f * show.look.colour[3]);
        EXPECT_FLOAT_EQ(show.look.width, 1024.0f);
        EXPECT_FLOAT_EQ(show.look.height, 768.0f);
    }
    EXPECT_FLOAT_EQ(stillFrames.shows.front().look.colour[3], 1.0f);
    EXPECT_LT(stillFrames.shows.back().look.colour[3], 1.0f) << "fading out over T";
    EXPECT_TRUE(stillFrames.deleted.empty());
    runTo(now, 2.25);
    EXPECT_EQ(stillFrames.deleted, std::vector<std::string>{"camera_blend"}) << "deleted when it ended";

    // A sequence cut mid-dissolve leaves no screenshot frozen on the screen.
    stillFrames.deleted.clear();
    play("b2[2 gate]", now);
    runTo(now, now + 0.5);
    ASSERT_TRUE(stillFrames.deleted.empty());
    camera().stackBlender().clear(at(now));
    EXPECT_EQ(stillFrames.deleted, std::vector<std::string>{"camera_blend"});
    EXPECT_FALSE(stackRunning());
}

TEST_F(CameraBlend, ANewSequenceWhileOneRunsContinuesFromTheCurrentView)
{
    play("2[5 gate]");
    double now = 0.0;
    runTo(now, 1.0);
    const Vector from = camera().matrix.translation();
    play("2[1 tower]", now);
    runTo(now, 1.25);
    // A quarter second into a two-second cross-fade: barely away from where it was.
    EXPECT_LT((camera().matrix.translation() - from).length(), 2.0f);
    runTo(now, 3.0);
    EXPECT_TRUE(near(camera().matrix.translation(), {0.0f, 10.0f, 0.0f}, 1e-3f));
    runTo(now, 4.0);
    EXPECT_FALSE(stackRunning()) << "the still shot under the new sequence ends with it";
}

TEST_F(CameraBlend, ShakesTurnAboutTheCameraAxisBySeededAmounts)
{
    randomGenerator().seed(11);
    const float r = randomFloat();
    randomGenerator().seed(11);
    play("[2 gate $z10]");
    double now = 0.0;
    runTo(now, 0.25);
    const Matrix43& m = camera().matrix;
    // Z stays; X turns about it by (2r - 1) times ten degrees.
    EXPECT_TRUE(near(m.axis(2), {0.0f, 0.0f, 1.0f}, 1e-4f));
    const float wanted = (2.0f * r - 1.0f) * 10.0f * cameracommand::DegreeToRadian;
    EXPECT_NE(wanted, 0.0f);
    EXPECT_NEAR(std::atan2(m.axis(0).y, m.axis(0).x), wanted, 1e-4f);
}

TEST_F(CameraBlend, MissingPosesAreReportedAndTheSequenceGoesOn)
{
    LogWatch log;
    play("[1 nowhere]");
    double now = 0.0;
    runTo(now, 0.25);
    EXPECT_TRUE(log.saw("Can't find camera with name [nowhere]"));
    EXPECT_TRUE(stackRunning());
    runTo(now, 1.5);
    EXPECT_FALSE(stackRunning());
}

TEST_F(CameraBlend, TheHeadWordReadsTheBaseUntilARestoreGivesItsOwn)
{
    camera().setMatrix(looking({1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, -1.0f}), at(0.0));
    play("[1 head]");
    double now = 0.0;
    runTo(now, 0.25);
    EXPECT_TRUE(near(camera().matrix.translation(), {1.0f, 2.0f, 3.0f}, 1e-4f));
}

} // namespace
