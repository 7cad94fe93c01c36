// Camera sequences played by a camera's stack blender on an injected clock: the
// rise, hold and end of one command, the cross-fade of two, the dissolve from a
// screenshot, the seeded shakes, and the end of a sequence.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/Random.h"
#include "input/InputCore.h"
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

// A pose whose matrix has no inverse (one made at run time: the readers refuse
// it) is reported like a missing one, and the camera's view stays finite.
TEST_F(CameraBlend, APoseWhoseMatrixHasNoInverseIsReportedAndTheViewStaysFinite)
{
    auto pose = std::make_unique<Q7Pose_Camera>();
    pose->setName("flat");
    pose->matrix = Matrix43::identity();
    pose->matrix.axis(1) = {};
    scene->waypointData->add(std::move(pose));
    LogWatch log;
    play("[1 flat]");
    double now = 0.0;
    runTo(now, 0.5);
    EXPECT_TRUE(log.saw("Camera [flat]: the pose's matrix has no inverse"));
    EXPECT_TRUE(camera().matrix.finite());
    EXPECT_TRUE(camera().viewMatrix.finite());
}

TEST_F(CameraBlend, TheHeadWordReadsTheBaseUntilARestoreGivesItsOwn)
{
    camera().setMatrix(looking({1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, -1.0f}), at(0.0));
    play("[1 head]");
    double now = 0.0;
    runTo(now, 0.25);
    EXPECT_TRUE(near(camera().matrix.translation(), {1.0f, 2.0f, 3.0f}, 1e-4f));
}


// The view a sequence gives the camera: position, looking direction (minus the
// Z row), up (the Y row) and the zoom handed to it (0: none).
struct ExpectedView {
    Vector position;
    Vector forward;
    Vector up;
    float zoom;
};

constexpr float Half = 0.70710678f;

// The camera's field of view under a zoom factor, in degrees.
float zoomedFov(float defaultFov, float zoom)
{
    if (zoom <= 0.0f)
        return defaultFov;
    return 2.0f * std::atan(std::tan(defaultFov * 3.14159265f / 360.0f) / zoom) * 57.2957795f;
}

// The same sequences with a point "hero" at (0, 0, -10) facing +X, the target
// and centre of the links.
class CameraModifiers : public CameraBlend {
protected:
    void SetUp() override
    {
        CameraBlend::SetUp();
        auto hero = std::make_unique<Q7Pose_Point>();
        hero->setName("hero");
        hero->matrix = looking({0.0f, 0.0f, -10.0f}, {1.0f, 0.0f, 0.0f});
        scene->waypointData->add(std::move(hero));
    }

    void expectView(const ExpectedView& view)
    {
        const Matrix43& m = camera().matrix;
        EXPECT_TRUE(near(m.translation(), view.position, 2e-3f))
            << m.translation().x << ", " << m.translation().y << ", " << m.translation().z;
        const Vector forward = -m.axis(2);
        EXPECT_TRUE(near(forward, view.forward.normalized(), 2e-3f)) << forward.x << ", " << forward.y << ", " << forward.z;
        EXPECT_TRUE(near(m.axis(1), view.up.normalized(), 2e-3f))
            << m.axis(1).x << ", " << m.axis(1).y << ", " << m.axis(1).z;
        EXPECT_NEAR(camera().fov, zoomedFov(camera().defaultFov(), view.zoom), 1e-2f);
    }

    // Plays the text from the still start view up to `until` in quarter seconds.
    void playFromStart(const char* text, double until)
    {
        camera().stackBlender().clear(at(0.0));
        camera().setMatrix(start, at(0.0));
        play(text);
        double now = 0.0;
        runTo(now, until);
    }
};

// One item at full weight, 1.5 s into "1[5 gate ...]": the pose "gate" at
// (10, 0, 0) looking along -Z, changed by each modifier.
TEST_F(CameraModifiers, EachModifierOfOneItem)
{
    const Vector up{0.0f, 1.0f, 0.0f};
    const Vector ahead{0.0f, 0.0f, -1.0f};
    struct Case {
        const char* text;
        ExpectedView view;
    };
    const Case cases[] = {
        {"1[5 gate]", {{10, 0, 0}, ahead, up, 0.0f}},
        // Two units forward, along minus the Z row.
        {"1[5 gate z200]", {{10, 0, -2}, ahead, up, 0.0f}},
        {"1[5 gate p100,50]", {{11, 0.5f, 0}, ahead, up, 0.0f}},
        // The Y row turns about the Z row by 90 degrees.
        {"1[5 gate t90]", {{10, 0, 0}, ahead, {-1, 0, 0}, 0.0f}},
        // Yaw about the Y row turns the view to -X; pitch (minus the second angle
        // about the X row) turns it down.
        {"1[5 gate r90]", {{10, 0, 0}, {-1, 0, 0}, up, 0.0f}},
        {"1[5 gate r0,90]", {{10, 0, 0}, {0, -1, 0}, {0, 0, -1}, 0.0f}},
        // About a centre five units ahead: the camera circles it and keeps it in view.
        {"1[5 gate r90 @500]", {{15, 0, -5}, {-1, 0, 0}, up, 0.0f}},
        // About the hero's point (0, 0, -10).
        {"1[5 gate r90 @hero:0]", {{10, 0, -20}, {-1, 0, 0}, up, 0.0f}},
        {"1[5 gate f50]", {{10, 0, 0}, ahead, up, 1.5f}},
        // Looking at the hero, and at a point 10 units above it.
        {"1[5 gate *hero:0]", {{10, 0, 0}, {-1, 0, -1}, up, 0.0f}},
        {"1[5 gate *hero:1000]", {{10, 0, 0}, {-1, 1, -1}, {1, 2, 1}, 0.0f}},
        // Look-at after the pan: the panned camera looks at the target.
        {"1[5 gate p0,1000 *hero:0]", {{10, 10, 0}, {-1, -1, -1}, {-1, 2, -1}, 0.0f}},
        // Straight down at a point below: the X row stays, Y turns forward.
        {"1[5 gate *gate:-1000]", {{10, 0, 0}, {0, -1, 0}, {0, 0, -1}, 0.0f}},
        // A target at the camera's own point gives no direction: the view stays.
        {"1[5 gate *gate:0]", {{10, 0, 0}, ahead, up, 0.0f}},
        // On the hero, as it faces (+X), then a unit forward.
        {"1[5 link *hero:0]", {{0, 0, -10}, {1, 0, 0}, up, 0.0f}},
        {"1[5 link *hero:0 z100]", {{1, 0, -10}, {1, 0, 0}, up, 0.0f}},
        // On the hero, turned along the line from the centre (the gate) to it:
        // looking back at the gate.
        {"1[5 trace *hero:0 @gate]", {{0, 0, -10}, {1, 0, 1}, up, 0.0f}},
        // From a centre straight below: looking down, the hero's X row (+Z) made up.
        {"1[5 trace *hero:0 @hero:-1000]", {{0, 0, -10}, {0, -1, 0}, {1, 0, 0}, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        playFromStart(c.text, 1.5);
        expectView(c.view);
    }
}

// Two items cross-fading at weight 0.5: "1[1 a] 2[1 b]" holds a until 2 s, then
// b rises over 2 s while a falls, so 3 s in each weighs half.
TEST_F(CameraModifiers, CrossFadeOfItemsWithDifferentModifiers)
{
    const Vector up{0.0f, 1.0f, 0.0f};
    const Vector ahead{0.0f, 0.0f, -1.0f};
    struct Case {
        const char* text;
        ExpectedView view;
    };
    const Case cases[] = {
        // Half the zoom of the first, half the pan of the second.
        {"1[1 gate z200] 2[1 gate p100]", {{10.5f, 0, -1}, ahead, up, 0.0f}},
        // Half way between the poses, moved forward two units along the blended Z row.
        {"1[1 gate z200] 2[1 tower z200]", {{5 + 2 * Half, 5, -2 * Half}, {1, 0, -1}, up, 0.0f}},
        {"1[1 gate r90] 2[1 gate]", {{10, 0, 0}, {-1, 0, -1}, up, 0.0f}},
        {"1[1 gate t90] 2[1 gate]", {{10, 0, 0}, ahead, {-1, 1, 0}, 0.0f}},
        // Field of view: half of the first one's 0.5 over the plain 1.
        {"1[1 gate f50] 2[1 gate]", {{10, 0, 0}, ahead, up, 1.25f}},
        {"1[1 gate f50] 2[1 gate f100]", {{10, 0, 0}, ahead, up, 1.75f}},
        // The centre half way between the first's own point and the second's
        // point five units ahead: 45 degrees about (10, 0, -2.5).
        {"1[1 gate] 2[1 gate r90 @500]", {{10 + 2.5f * Half, 0, -2.5f + 2.5f * Half}, {-1, 0, -1}, up, 0.0f}},
        // Half way from looking ahead to looking at the hero (45 degrees away).
        {"1[1 gate] 2[1 gate *hero:0]", {{10, 0, 0}, {-0.38268343f, 0, -0.92387953f}, up, 0.0f}},
        {"1[1 gate *hero:0] 2[1 gate]", {{10, 0, 0}, {-0.38268343f, 0, -0.92387953f}, up, 0.0f}},
        // Both look: at the point half way between their targets.
        {"1[1 gate *hero:0] 2[1 gate *tower:0]", {{10, 0, 0}, {-10, 5, -5}, {2, 5, 1}, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        playFromStart(c.text, 3.0);
        ASSERT_EQ(camera().stackBlender().items.size(), 2u);
        ASSERT_FLOAT_EQ(camera().stackBlender().items[1].weight(), 0.5f);
        expectView(c.view);
    }
}

// Every frame of a sequence moves and turns the camera a little: no item's
// modifiers appear or vanish at once when its weight starts to rise or the one
// before it leaves.
TEST_F(CameraModifiers, SequencesMoveWithoutJumps)
{
    const char* const texts[] = {
        "1[1 gate z200] 2[1 gate p100]",  "1[1 gate r90] 2[1 tower]",       "1[1 gate] 2[1 gate r90 @500]",
        "1[1 gate r90 @500] 2[1 gate]",   "1[1 gate r90 @500] 2[1 gate r90 @1000]",
        "1[1 gate] 2[1 gate *hero:0]",    "1[1 gate *hero:0] 2[1 gate]",   "1[1 gate *hero:0] 2[1 tower *hero:0]",
        "2[1 gate f50] 2[1 gate]",        "2[1 gate] 2[1 gate f300]",      "1[1 gate r90 @hero:0] 2[1 tower]",
    };
    const double step = 0.05;
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        playFromStart(text, 0.0);
        double now = 0.0;
        Matrix43 before = camera().matrix;
        float fovBefore = camera().fov;
        float largestMove = 0.0f, largestTurn = 0.0f, largestFov = 0.0f;
        while (stackRunning() && now < 10.0) {
            runTo(now, now + step, step);
            const Matrix43& m = camera().matrix;
            largestMove = std::max(largestMove, (m.translation() - before.translation()).length());
            largestTurn = std::max({largestTurn, (m.axis(1) - before.axis(1)).length(), (m.axis(2) - before.axis(2)).length()});
            largestFov = std::max(largestFov, std::fabs(camera().fov - fovBefore));
            before = m;
            fovBefore = camera().fov;
        }
        EXPECT_FALSE(stackRunning());
        // Ten units in a second at most, in twenty frames; a quarter turn in
        // twenty frames is 0.08 per frame.
        EXPECT_LT(largestMove, 1.2f);
        EXPECT_LT(largestTurn, 0.2f);
        EXPECT_LT(largestFov, 5.0f);
    }
}

// A new sequence over a running one starts from a still shot of the present
// view: the modifiers of the item it replaces are not applied a second time.
TEST_F(CameraModifiers, ACrossFadeOverTheStillShotStartsFromThePresentView)
{
    struct Case {
        const char* first;
        const char* second;
        ExpectedView view;  // half way through the second's two-second rise
    };
    const Vector up{0.0f, 1.0f, 0.0f};
    const Case cases[] = {
        // The still looks along -X; "gate r0" along -Z: half way, 45 degrees.
        {"1[5 gate r90]", "2[5 gate r0]", {{10, 0, 0}, {-1, 0, -1}, up, 0.0f}},
        {"1[5 gate t90]", "2[5 gate t0]", {{10, 0, 0}, {0, 0, -1}, {-1, 1, 0}, 0.0f}},
        {"1[5 gate z200]", "2[5 gate z0]", {{10, 0, -1}, {0, 0, -1}, up, 0.0f}},
        {"1[5 gate p200]", "2[5 gate p0]", {{11, 0, 0}, {0, 0, -1}, up, 0.0f}},
        {"1[5 gate f100]", "2[5 gate f0]", {{10, 0, 0}, {0, 0, -1}, up, 1.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        playFromStart(c.first, 1.5);
        double now = 1.5;
        play(c.second, now);
        runTo(now, 2.5);
        expectView(c.view);
    }
}

// An item whose pose is missing shows the view the sequence started from: a
// cross-fade to it goes back there.
TEST_F(CameraModifiers, AnItemWithoutItsPoseShowsTheBaseView)
{
    camera().setMatrix(looking({0.0f, 0.0f, 20.0f}, {0.0f, 0.0f, -1.0f}), at(0.0));
    LogWatch log;
    play("1[1 gate] 2[1 nowhere]");
    double now = 0.0;
    runTo(now, 3.0);
    EXPECT_TRUE(log.saw("Can't find camera with name [nowhere]"));
    expectView({{5, 0, 10}, {0, 0, -1}, {0, 1, 0}, 0.0f});
}

// "!" makes the item's view the sequence's base: a later "current" starts
// from it, and the input views take it over.
TEST_F(CameraModifiers, TheAnchorMakesTheItemsViewTheBase)
{
    const Vector up{0.0f, 1.0f, 0.0f};
    playFromStart("1[1 !gate] 1[1 current z100]", 3.5);
    expectView({{10, 0, -1}, {0, 0, -1}, up, 0.0f});
    Matrix43 observer;
    GameCore::instance().input().observerView.getViewMatrix(at(3.5), observer);
    EXPECT_TRUE(near(observer.translation(), {10, 0, 0}, 1e-3f));

    // Without it "current" is the view the sequence started from.
    playFromStart("1[1 gate] 1[1 current z100]", 3.5);
    expectView({{0, 0, -1}, {0, 0, -1}, up, 0.0f});
}

// A rising field of view narrows from the game's own towards the item's, never
// wider than either.
TEST_F(CameraModifiers, ARisingFieldOfViewLiesBetweenTheDefaultAndTheItems)
{
    struct Case {
        double at;
        float zoom;
    };
    // "4[5 gate f100]": weight = t / 4, zoom 1 + weight.
    const Case cases[] = {{0.25, 1.0625f}, {1.0, 1.25f}, {2.0, 1.5f}, {4.0, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        playFromStart("4[5 gate f100]", c.at);
        EXPECT_NEAR(camera().fov, zoomedFov(camera().defaultFov(), c.zoom), 1e-2f);
    }
}

// Views whose projection or inverse would not be finite, so that the saved
// camera would not read back: a fov factor past any lens (forty digits, read
// as infinity) is held at the narrowest field, logged once; a trace from a
// centre straight below its target still has an X row. Each camera's save
// reads back.
TEST_F(CameraModifiers, ViewsPastAnyLensOrStraightAlongUpStillSaveAndRestore)
{
    struct Case {
        std::string text;
        bool held;
    };
    const Case cases[] = {
        {"1[5 trace *hero:0 @hero:-1000]", false},
        {"4[5 gate f" + std::string(40, '9') + "]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogWatch log;
        playFromStart(c.text.c_str(), 4.0);
        EXPECT_EQ(camera().fov, c.held ? CameraCore::MinFov : camera().defaultFov());
        EXPECT_TRUE(camera().matrix.finite());
        const std::vector<std::string> texts = log.texts();
        EXPECT_EQ(static_cast<std::size_t>(std::count_if(texts.begin(), texts.end(), [](const std::string& line) {
                      return line.find("field of view") != std::string::npos;
                  })),
                  c.held ? 1u : 0u);

        MemoryStream saved;
        const int written = camera().write(saved);
        ASSERT_GT(written, 0);
        Scene other("other");
        CameraCore back(&other, "fresh");
        saved.setPosition(0);
        EXPECT_EQ(back.read(saved), written);
        other.release();
    }
}

} // namespace
