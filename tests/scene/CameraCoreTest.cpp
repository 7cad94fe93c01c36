// A scene camera: its start, field of view and projection, screen points and
// rays, the viewport's aspect, the source it follows per camera mode, action
// items, effects, depth of field, the mirror and its stored form.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "input/InputCore.h"
#include "scene/camera/CameraAuto.h"
#include "scene/camera/CameraStack.h"
#include "scene/camera/CameraStackBlender.h"
#include "tests/scene/CameraFixture.h"
#include "tests/scene/StreamBytes.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/CameraWriter.h"

namespace {

using cameratest::CameraTest;
using cameratest::looking;
using cameratest::near;
using objecttest::TestObject;
using testsupport::LogWatch;

constexpr float Pi = std::numbers::pi_v<float>;

TEST_F(CameraTest, ANewCameraStandsAtMinusTwentyLookingAlongXWithTheDefaultFov)
{
    const CameraCore& c = camera();
    EXPECT_EQ(c.matrix.translation(), (Vector{-20.0f, 0.0f, 0.0f}));
    // The camera looks along its negative third axis, so an axis of -X means a view towards +X.
    EXPECT_EQ(c.matrix.axis(2), (Vector{-1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(c.source, camerasource::FollowMode);
    EXPECT_EQ(c.screenAction, -1);
    // 1025 / 768 is below 1.6: 60 degrees, with the fixed 1.25 aspect.
    EXPECT_FLOAT_EQ(c.fov, 60.0f);
    // The scale is one over the tangent of half the angle: 60 degrees gives 1 / tan(30) = 1.732,
    // and the vertical scale 1.732 * 1.25 = 2.165.
    EXPECT_FLOAT_EQ(c.scaleX, 1.0f / std::tan(Pi / 6.0f));
    EXPECT_FLOAT_EQ(c.scaleY, c.scaleX * 1.25f);
    EXPECT_FLOAT_EQ(c.projection[0], c.scaleX);
    EXPECT_FLOAT_EQ(c.projection[5], c.scaleY);

    // The default angle is taken from the display settings during construction, so they must
    // change before the second camera is made. 1280 / 800 is exactly 1.6, the first aspect that
    // gets 70 degrees.
    GameCore::instance().video().settingsInForce().width = 1280;
    GameCore::instance().video().settingsInForce().height = 800;
    CameraCore wide(scene.get(), "wide");
    EXPECT_FLOAT_EQ(wide.fov, 70.0f);

    // Its near box stands by its start matrix, so the record of a new camera reads.
    EXPECT_TRUE(wide.nearBox.usable());
    MemoryStream saved;
    ASSERT_GT(wide.write(saved), 0);
    // Writing leaves the position at the end, so the stream is rewound before it is read.
    saved.setPosition(0);
    CameraCore back(scene.get(), "back");
    EXPECT_EQ(back.read(saved), saved.size());
}

TEST_F(CameraTest, PointsProjectOntoTheVirtualScreenAndBehindPastTwentyThousand)
{
    CameraCore& c = camera();
    // With the identity matrix the camera stands at the origin and looks along -Z, so a point's
    // depth is its negated z.
    c.setMatrix(Matrix43::identity(), at(1.0));
    struct Case {
        Vector point;
        float x, y;
    };
    // The virtual screen's centre is (512, 384). A point at depth zero has no projection and gets
    // the centre plus 20000 on both axes, hence 20512 and 20384, whichever side it lies on.
    const Case cases[] = {
        {{0.0f, 0.0f, -10.0f}, 512.0f, 384.0f},
        // Beside the camera: the centre pushed off, no division by zero.
        {{1.0f, 0.0f, 0.0f}, 20512.0f, 20384.0f},
        {{0.0f, 3.0f, 0.0f}, 20512.0f, 20384.0f},
    };
    for (const Case& k : cases) {
        float x = 0.0f, y = 0.0f;
        c.projectToScreen(k.point, x, y);
        EXPECT_FLOAT_EQ(x, k.x);
        EXPECT_FLOAT_EQ(y, k.y);
    }
    float x = 0.0f, y = 0.0f;
    c.projectToScreen({1.0f, 1.0f, 5.0f}, x, y);
    EXPECT_GT(x, 20000.0f);
    EXPECT_GT(y, 20000.0f);
    // The same offsets in front of the camera land right of and above the centre, since screen y
    // grows downwards.
    c.projectToScreen({1.0f, 1.0f, -5.0f}, x, y);
    EXPECT_GT(x, 512.0f);
    EXPECT_LT(y, 384.0f);
}

TEST_F(CameraTest, ScreenRaysLeadBackOntoTheirPoints)
{
    CameraCore& c = camera();
    // A turned and shifted view makes the round trip depend on the whole matrix; with the
    // identity, a mistake in the axes or the position could go unnoticed.
    c.setMatrix(looking({3.0f, 2.0f, -1.0f}, {1.0f, -0.3f, 0.5f}), at(1.0));
    const float points[][2] = {{512.0f, 384.0f}, {0.0f, 0.0f}, {1023.0f, 767.0f}, {100.0f, 600.0f}, {900.0f, 20.0f}};
    for (const auto& p : points) {
        Vector origin, direction;
        c.screenRay(p[0], p[1], origin, direction);
        EXPECT_NEAR(direction.length(), 1.0f, 1e-5f);
        EXPECT_TRUE(near(origin, c.matrix.translation()));
        float x = 0.0f, y = 0.0f;
        // The distance of 7 is arbitrary, as every point in front of the camera on the ray
        // projects to the same screen position.
        c.projectToScreen(origin + direction * 7.0f, x, y);
        EXPECT_NEAR(x, p[0], 0.01f);
        EXPECT_NEAR(y, p[1], 0.01f);
    }
}

TEST(CameraViewport, AFixedAspectNarrowsOtherDisplays)
{
    struct Case {
        int32_t width, height;
        bool fixed;
        gfx::Rect expected;
    };
    // At 1920 x 1080 the width becomes 1080 * 1.25 = 1350, with (1920 - 1350) / 2 = 285 left free
    // on each side. At 1024 x 1024 the height becomes 1024 / 1.25 = 819.2, cut to 819, and the top
    // margin 102.5, cut to 102. 1280 x 1024 has the aspect of 1.25 already and stays whole, as
    // does any display when the aspect isn't fixed.
    const Case cases[] = {
        {1920, 1080, true, {285, 0, 285 + 1350, 1080}},
        {1280, 1024, true, {0, 0, 1280, 1024}},
        {1024, 1024, true, {0, 102, 1024, 102 + 819}},
        {1920, 1080, false, {0, 0, 1920, 1080}},
    };
    for (const Case& c : cases) {
        const gfx::Rect out = CameraCore::fitAspectRatio({0, 0, c.width, c.height}, c.width, c.height, c.fixed);
        EXPECT_EQ(out.left, c.expected.left) << c.width << "x" << c.height;
        EXPECT_EQ(out.top, c.expected.top);
        EXPECT_EQ(out.right, c.expected.right);
        EXPECT_EQ(out.bottom, c.expected.bottom);
    }
}

TEST_F(CameraTest, WithoutZoomTheUpdateBringsTheDefaultFovBack)
{
    CameraCore& c = camera();
    c.setFov(at(1.0), 30.0f);
    EXPECT_FLOAT_EQ(c.fov, 30.0f);
    // Half of 30 degrees is Pi / 12, so setFov renews the scales at once, without waiting for an
    // update.
    EXPECT_FLOAT_EQ(c.scaleX, 1.0f / std::tan(Pi / 12.0f));
    // An angle set by hand lasts until the next update, so a caller who wants to keep it must set
    // it again after each one.
    c.update(at(1.0, 0.1));
    EXPECT_FLOAT_EQ(c.fov, 60.0f);
}

TEST_F(CameraTest, StillFramesKeepTheFirstPersonViewButNotTheStackBlender)
{
    GameCore& core = GameCore::instance();
    CameraCore& c = camera();
    core.cameraMode() = cameramode::Game;
    c.update(at(1.0, 0.1));
    // The stored source stays FollowMode while effectiveSource() gives what the mode resolves to.
    // The two must be told apart, since only the stored one is changed when a still frame pins the
    // view.
    EXPECT_EQ(c.source, camerasource::FollowMode);
    EXPECT_EQ(c.effectiveSource(), camerasource::FirstPerson);
    core.cameraMode() = cameramode::Stillframe;
    c.update(at(1.1, 0.1));
    // The effective source of the previous update was first person, so the still frame stores it
    // and the view holds even though the mode has changed.
    EXPECT_EQ(c.source, camerasource::FirstPerson);

    // From the stack blender (Player) to a still frame: back to following the mode.
    core.cameraMode() = 5;
    c.update(at(1.2, 0.1));
    // Raised only after an update in mode 5, so the next update finds an active stack without
    // items and logs it; the camera carries on with the blender as its source.
    core.stateFlags() |= stateflags::CameraStackActive;
    {
        LogWatch log;
        c.update(at(1.3, 0.1));
        EXPECT_TRUE(log.saw("INVALID CAMERA BLENDER STATE: STACK IS EMPTY AT UPDATE START"));
    }
    EXPECT_EQ(c.effectiveSource(), camerasource::StackBlender);
    core.stateFlags() &= ~stateflags::CameraStackActive;
    core.cameraMode() = cameramode::Stillframe;
    c.update(at(1.4, 0.1));
    EXPECT_EQ(c.source, camerasource::FollowMode);
    // The previous source was the stack blender, which a still frame does not hold. FollowMode
    // then resolves to the camera's own still view.
    EXPECT_EQ(c.effectiveSource(), camerasource::OwnStill);
}

TEST_F(CameraTest, ActionItemsNearerTheAimWinAndHiddenOnesNever)
{
    CameraCore& c = camera();
    c.setMatrix(Matrix43::identity(), at(1.0));
    TestObject near("near"), far("far"), other("other");
    // An action item packs the object handle with the action's index from bit 24 up: index 3 adds
    // 0x03000000, and index 0 leaves the bare handle.
    const uint32_t nearItem = near.handle().value() | (3u << 24);
    // The screen centre is the aim outside cursor modes; order does not matter.
    c.testActionItem(far, 0, {3.0f, 0.0f, -10.0f});
    // The best item is offered between two worse ones, so neither the first nor the last offer
    // wins by its place.
    c.testActionItem(near, 3, {0.5f, 0.0f, -10.0f});
    c.testActionItem(other, 1, {4.0f, 1.0f, -10.0f});
    EXPECT_EQ(c.pendingActionItem, nearItem);
    // The line of sight test must use the mask for action items, as another mask could let
    // different objects hide them.
    EXPECT_EQ(physics.masks.back(), CameraCore::ActionOcclusionMask);
    // Outside the frustum, it is not even scored.
    c.testActionItem(other, 2, {0.0f, 0.0f, 10.0f});
    EXPECT_EQ(c.pendingActionItem, nearItem);
    // An update moves the pending item to current and empties pending, so items have to be offered
    // again before every update to stay current.
    c.update(at(1.0, 0.1));
    EXPECT_EQ(c.currentActionItem, nearItem);
    EXPECT_EQ(c.pendingActionItem, 0u);

    // A wall 3 units away hides a point 10 away: the current item stays hovered
    // while nothing new is offered, and leaves at the next update.
    physics.wall = 3.0f;
    c.testActionItem(far, 0, {0.0f, 0.0f, -10.0f});
    EXPECT_EQ(c.pendingActionItem, 0u);
    c.update(at(1.1, 0.1));
    EXPECT_EQ(c.currentActionItem, 0u);
    // Within half a unit of the hit it still counts.
    physics.wall = 9.6f;
    c.testActionItem(far, 0, {0.0f, 0.0f, -10.0f});
    EXPECT_EQ(c.pendingActionItem, far.handle().value());

    // In a cursor mode the cursor is the aim.
    physics.wall = 1e9f;
    GameCore::instance().cameraMode() = cameramode::Editor;
    // The cursor sits far right of the centre, so the point at x = 4 is now nearer the aim than
    // the one at x = 0.5, reversing the order found above.
    GameCore::instance().input().virtualDevices.cursor.x = 1000.0f;
    GameCore::instance().input().virtualDevices.cursor.y = 384.0f;
    // The item accepted just before was never taken by an update and would otherwise compete with
    // the two offered next.
    c.pendingActionItem = 0;
    c.testActionItem(near, 3, {0.5f, 0.0f, -10.0f});
    c.testActionItem(other, 1, {4.0f, 0.0f, -10.0f});
    EXPECT_EQ(c.pendingActionItem, other.handle().value() | (1u << 24));
}

TEST_F(CameraTest, EffectsByNameAndTheCrazyProjectionMovesWhileStill)
{
    CameraCore& c = camera();
    // The name matches regardless of case, here "Crazy" and below "NONE".
    EXPECT_TRUE(c.setEffect("Crazy"));
    EXPECT_EQ(c.effect, CameraEffect::Crazy);
    c.update(at(1.0, 0.1));
    const std::array<float, 16> first = c.projection;
    // Only the time differs between the two updates, so the change in the projection comes from
    // the effect and not from a moved camera.
    c.update(at(2.0, 0.1));
    EXPECT_NE(c.projection, first);
    // This entry carries the negated depth into w; the effect has to leave it alone or the
    // perspective division would break.
    EXPECT_FLOAT_EQ(c.projection[11], -1.0f);
    EXPECT_TRUE(c.setEffect("NONE"));
    c.update(at(3.0, 0.1));
    // The frustum's projection serves as the plain one, and without an effect the camera's
    // projection equals it again.
    EXPECT_EQ(c.projection, c.frustum.projection);

    LogWatch log;
    EXPECT_FALSE(c.setEffect("wobble"));
    // Every name in the list is followed by a comma and a space, the last one too, so the text
    // ends in ", ]".
    EXPECT_TRUE(log.saw("Can't set effect: invalid name: possible names is [none, crazy, ]"));
    EXPECT_EQ(c.effect, CameraEffect::None);
}

TEST(CameraDepthOfField, LimitsFromTheFocusAndTheZoom)
{
    struct Case {
        float focus, zoom;
        float a0, a1, b0, b1;
        float nearLimit, farLimit;
    };
    // The near limit is a0 + a1 * F * F and the far limit b0 + b1 * t * t, where t equals the
    // focus F without zoom. The first row gives 0.5 + 0.01 * 400 = 4.5 and 2 + 0.05 * 400 = 22. In
    // the last row t is 10 * 2 / 3, so the far limit is 9 * 44.44 = 400, while the near limit
    // still uses the unzoomed focus: 1 + 100 = 101.
    const Case cases[] = {
        {20.0f, 0.0f, 0.5f, 0.01f, 2.0f, 0.05f, 4.5f, 22.0f},
        // A far limit below the focus becomes 1.1 times the focus.
        {20.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 22.0f},
        // t = F (F - z) / (z + F): 10 * 5 / 15.
        {10.0f, 5.0f, 0.0f, 0.0f, 0.0f, 9.0f, 0.0f, 100.0f},
        // A negative ratio is lifted by 1: (10 - 20) / 30 + 1 = 2 / 3.
        {10.0f, 20.0f, 1.0f, 1.0f, 0.0f, 9.0f, 101.0f, 400.0f},
    };
    for (const Case& k : cases) {
        // Slot 1 holds the focus going in, slots 4 to 7 the coefficients; slots 0 and 2 start at
        // zero and receive the near and far limits.
        std::array<float, 8> block{0.0f, k.focus, 0.0f, 0.0f, k.a0, k.a1, k.b0, k.b1};
        computeDepthOfField(block, k.zoom);
        EXPECT_FLOAT_EQ(block[0], k.nearLimit);
        EXPECT_NEAR(block[2], k.farLimit, 1e-3f);
    }
}

// Sets up a main character at the origin and a fixed view that is moved along Z, so that the focus
// written by an update can be compared with a known distance. The block of eight floats is shared
// through GameCore, and the tests read the result there.
class CameraFocus : public CameraTest {
protected:
    void SetUp() override
    {
        // The base comes first because the scene used below is set up by it.
        CameraTest::SetUp();
        VideoSettings& display = GameCore::instance().video().settingsInForce();
        display.ppDepth = 1;
        display.details = 2;
        // The limits and the focus start at zero, so a value found there later was written by an
        // update. The coefficients are those of the first row of the limits test.
        GameCore::instance().depthOfField() = {0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.01f, 2.0f, 0.05f};
        hero = std::make_unique<TestObject>("hero");
        hero->world = std::make_unique<Matrix43>(Matrix43::identity());
        scene->mainCharacterHandle = hero->handle();
        GameCore::instance().cameraMode() = 4;  // the fixed view feeds the camera
        // No distance is added behind the given position, so the z passed to standAt is the
        // distance to the character.
        fixed().distance = 0.0f;
    }

    FixedView& fixed() { return GameCore::instance().input().fixedView; }
    // Places the view at z on the Z axis, facing the origin, and runs one update, after which
    // focus() is current. Calls build on each other, because the smoothing remembers earlier
    // distances, and their times must rise.
    void standAt(float z, double time)
    {
        fixed().setFromMatrix(looking({0.0f, 0.0f, z}, {0.0f, 0.0f, -1.0f}), at(time));
        camera().update(at(time, 0.1));
    }
    float focus() { return GameCore::instance().depthOfField()[1]; }

    void TearDown() override
    {
        // The character goes before the base takes down the scene it was entered in.
        hero.reset();
        CameraTest::TearDown();
    }

    std::unique_ptr<TestObject> hero;
};

TEST_F(CameraFocus, FirstPersonAlwaysFocusesAtTwenty)
{
    GameCore::instance().cameraMode() = cameramode::Game;
    camera().update(at(1.0, 0.1));
    const std::array<float, 8>& block = GameCore::instance().depthOfField();
    EXPECT_FLOAT_EQ(block[1], 20.0f);
    // 400 is the focus of 20 squared, so the limits come out as 4.5 and 22. The character's
    // distance plays no part in first person.
    EXPECT_FLOAT_EQ(block[0], 0.5f + 400.0f * 0.01f);
    EXPECT_FLOAT_EQ(block[2], 2.0f + 0.05f * 400.0f);
}

TEST_F(CameraFocus, TheHeadIsFocusedWithinTheLimitsAndAJumpRestartsTheSmoothing)
{
    standAt(50.0f, 1.0);
    EXPECT_FLOAT_EQ(focus(), 20.0f) << "clamped to dof_maximum_focus_distance";
    // From 20 to 5 is far more than the 0.25 that smoothing bridges, so the result is exactly 5
    // and not a value in between.
    standAt(5.0f, 2.0);
    EXPECT_FLOAT_EQ(focus(), 5.0f) << "a jump starts afresh";
    // A move of exactly 0.25 keeps smoothing: the focus lags behind.
    standAt(5.25f, 2.1);
    EXPECT_GT(focus(), 5.0f);
    EXPECT_LT(focus(), 5.25f);
    // Further than 0.25: the new distance at once.
    standAt(5.51f, 2.2);
    EXPECT_FLOAT_EQ(focus(), 5.51f);
    // A hidden character keeps the smoothed focus.
    hero->shown = false;
    // The distance of 9 is not measured for a hidden character, and 20 is neither that nor the
    // 5.51 from before.
    standAt(9.0f, 2.3);
    EXPECT_FLOAT_EQ(focus(), 20.0f) << "the jump emptied the smoother: the maximum";
}

TEST_F(CameraTest, TheMirrorReflectsAboutTheWaterAndComesBack)
{
    CameraCore& c = camera();
    const Matrix43 view = looking({1.0f, 5.0f, 2.0f}, {0.0f, -1.0f, -1.0f});
    c.setMatrix(view, at(1.0));
    c.setupReflection({0.0f, 2.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, at(1.0));
    // The water lies at y = 2, so a height of 5 is mirrored to 2 * 2 - 5 = -1, while x and z stay.
    EXPECT_TRUE(near(c.matrix.translation(), {1.0f, -1.0f, 2.0f}));
    // The view direction flips only along the normal of the water, here y.
    EXPECT_TRUE(near(c.matrix.axis(2), {view.axis(2).x, -view.axis(2).y, view.axis(2).z}));
    EXPECT_NEAR(dot(c.matrix.axis(0), c.matrix.axis(1)), 0.0f, 1e-5f);
    // The view from before the mirror is kept here, and endReflection puts it back, so each setup
    // needs its end before the normal view is used again.
    EXPECT_EQ(c.savedMatrix, view);
    c.endReflection(at(1.0));
    EXPECT_EQ(c.matrix, view);
}

TEST_F(CameraTest, NearShapesLieWithinTheFogEnd)
{
    CameraCore& c = camera();
    c.setMatrix(Matrix43::identity(), at(1.0));
    cameraClipConfig().clipFar = 100.0f;
    IntersectionSphere close, distant;
    // Both centres lie past the limit of 100, but with a radius of 2 the first sphere reaches back
    // to 99 and counts, while the second only reaches 101 and doesn't.
    buildSphereAt(close.sphere, {0.0f, 0.0f, -101.0f}, 2.0f);
    buildSphereAt(distant.sphere, {0.0f, 0.0f, -103.0f}, 2.0f);
    EXPECT_TRUE(c.isNearShape(close));
    EXPECT_FALSE(c.isNearShape(distant));
    // The camera's own frustum must pass as well, so the test has to cope with shapes other than
    // spheres.
    EXPECT_TRUE(c.isNearShape(c.frustum));
}

TEST_F(CameraTest, TheStoredFormComesBackByteForByte)
{
    CameraCore& c = camera();
    c.setMatrix(looking({1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, -1.0f}), at(1.0));
    c.sphereRadius = 0.7f;
    // Index 3 in the upper byte and 5 as the handle value, so both parts of the packed item are
    // non-zero in the stored form.
    c.pendingActionItem = 0x03000005u;
    c.autoCamera().flags = 0x22u;
    c.autoCamera().poseA.setName("auto_a");
    CameraStack stack;
    ASSERT_TRUE(stack.parse("1:2[2 current p10,20] b0.5[head $x]"));
    stack.execute(c.stackBlender(), at(1.0));
    c.update(at(1.1, 0.1));
    // Without any stack items the list would be stored empty, and the comparison below would say
    // nothing about them.
    ASSERT_FALSE(c.stackBlender().items.empty());

    MemoryStream first;
    const int written = c.write(first);
    ASSERT_GT(written, 0);
    // write returns the number of bytes it put out, and read the number it took; both must agree
    // with the stream's size.
    EXPECT_EQ(written, first.size());

    Scene other("other");
    CameraCore back(&other, "fresh");
    first.setPosition(0);
    EXPECT_EQ(back.read(first), written);
    // The stored name replaces the one given to the constructor.
    EXPECT_STREQ(back.name(), "default");
    EXPECT_EQ(back.matrix, c.matrix);
    EXPECT_EQ(back.stackBlender().items.size(), c.stackBlender().items.size());
    EXPECT_EQ(back.autoCamera().flags, 0x22u);
    MemoryStream second;
    // Writing the restored camera again covers the stored fields that aren't compared one by one
    // above.
    EXPECT_EQ(back.write(second), written);
    ASSERT_EQ(second.size(), first.size());
    EXPECT_EQ(std::memcmp(first.data(), second.data(), static_cast<std::size_t>(written)), 0);

    // A cut stream fails with the first negative result.
    MemoryStream cut(const_cast<uint8_t*>(first.data()), written / 2);
    CameraCore partial(&other, "partial");
    EXPECT_LT(partial.read(cut), 0);
    c.stackBlender().clear(at(2.0));
    other.release();
}

// A camera saved in a sequence cut mid-dissolve, with an automatic camera that
// has chosen its poses and visibility states.
packwriter::CameraRecordSpec busyCamera()
{
    using namespace packwriter;
    CameraRecordSpec spec;
    spec.name = "balcony";
    // The twelve floats are three axes followed by the position, so index 9 is its x. Likewise 10
    // and 11 below are y and z in the item's final matrix and the blender's base.
    spec.matrix[9] = 4.0f;
    spec.effect = 1;
    // Index 1 in the upper byte, handle value 2.
    spec.pendingActionItem = 0x01000002u;
    spec.nearBox = pvsBox({0.0f, 0.0f, -1.5f}, {0.3f, 0.3f, 0.9f});
    spec.sphereRadius = 0.7f;
    CameraItemSpec dissolving{.active = 1, .dissolveItem = "camera_blend"};
    dissolving.command = {.flags = 0x3DD, .word = "gate_cam", .hold = 3.0f};
    dissolving.dissolve.running = 1;
    dissolving.dissolve.value = 0.5f;
    dissolving.envelope.running = 1;
    dissolving.envelope.end = 3.0;
    dissolving.lookAt = 1;
    dissolving.finalMatrix[10] = 7.0f;
    spec.blender.baseMatrix[11] = 2.0f;
    // One item in mid-dissolve and one plain item, so the reader has to find where a filled item
    // ends to get the second one right.
    spec.blender.items = {dissolving, {.command = {.word = "current"}}};
    spec.autoCamera.flags = 0x22u;
    spec.autoCamera.groupName = "hall";
    spec.autoCamera.candidateGroup = "yard";
    spec.autoCamera.look.stages = {{0.5f, {1.0f, 2.0f, 3.0f}, 0.0}, {0.7f, {1.0f, 2.0f, 3.0f}, 0.0}};
    spec.autoCamera.index = 2;
    spec.autoCamera.kind = 1;
    spec.autoCamera.chosenA.maxRange = 40.0f;
    // Two areas, one portal whose list has one entry, and one area for the camera; the counts
    // differ where possible, so swapped lists would show.
    spec.pvs = {.allVisible = 0, .valid = 1, .areas = {{1, {}}, {0, {}}}, .portals = {{1, {0}}}, .cameraAreas = {1}};
    spec.source = 5;
    spec.lastModeSource = 5;
    return spec;
}

TEST_F(CameraTest, ASavedCameraFromItsWriterRestoresEveryPart)
{
    const packwriter::Bytes record = packwriter::cameraRecord(busyCamera());
    auto in = scenetest::streamOf(record);
    Scene other("other");
    CameraCore back(&other, "fresh");
    // Taking exactly the record's length shows that reader and writer agree on the layout to the
    // last byte.
    ASSERT_EQ(back.read(*in), static_cast<int>(record.size()));
    EXPECT_STREQ(back.name(), "balcony");
    EXPECT_EQ(back.matrix.translation(), (Vector{4.0f, 0.0f, 0.0f}));
    // The effect is stored as a number, and 1 stands for Crazy.
    EXPECT_EQ(back.effect, CameraEffect::Crazy);
    EXPECT_EQ(back.pendingActionItem, 0x01000002u);
    EXPECT_FLOAT_EQ(back.sphereRadius, 0.7f);
    CameraStackBlender& blender = back.stackBlender();
    // The 2.0 put into element 11 comes back as z, and 7.0 in element 10 of the item's final
    // matrix as y, so the order of axes and position is kept.
    EXPECT_EQ(blender.restoredBase.translation(), (Vector{0.0f, 0.0f, 2.0f}));
    ASSERT_EQ(blender.items.size(), 2u);
    const CameraItem& first = blender.items[0];
    EXPECT_TRUE(first.active);
    EXPECT_STREQ(first.effectItemName, "camera_blend");
    EXPECT_TRUE(first.effectBlender.running);
    EXPECT_FLOAT_EQ(first.effectBlender.value, 0.5f);
    EXPECT_STREQ(first.command.word, "gate_cam");
    EXPECT_FLOAT_EQ(first.command.hold, 3.0f);
    EXPECT_TRUE(first.blender.running);
    EXPECT_EQ(first.blender.end, 3.0);
    EXPECT_TRUE(first.lookAt);
    EXPECT_EQ(first.finalMatrix.translation(), (Vector{0.0f, 7.0f, 0.0f}));
    EXPECT_STREQ(blender.items[1].command.word, "current");
    const CameraAuto& automatic = back.autoCamera();
    EXPECT_EQ(automatic.flags, 0x22u);
    EXPECT_EQ(automatic.groupName, "hall");
    EXPECT_EQ(automatic.candidateGroup, "yard");
    EXPECT_EQ(automatic.lookSmoother.stages.size(), 2u);
    EXPECT_EQ(automatic.index, 2);
    EXPECT_EQ(automatic.kind, 1);
    EXPECT_FLOAT_EQ(automatic.chosenA.maxRange, 40.0f);
    EXPECT_EQ(back.pvs.areaStates.size(), 2u);
    ASSERT_EQ(back.pvs.portalStates.size(), 1u);
    EXPECT_EQ(back.pvs.portalStates[0].list.count(), 1);
    EXPECT_EQ(back.pvs.cameraAreas.count(), 1);
    EXPECT_EQ(back.source, 5u);

    // Written again, the same bytes but for the stored projection and frustum,
    // which the camera builds itself.
    MemoryStream out;
    // The equal size is asserted first, which keeps the byte loop below within both buffers.
    ASSERT_EQ(back.write(out), static_cast<int>(record.size()));
    const packwriter::Bytes again = scenetest::bytesOf(out);
    // Byte offsets into the record: 64 bytes for the sixteen floats of the projection and 284 for
    // the frustum. They depend on the size of everything stored before them, so a change to the
    // layout has to move them too.
    constexpr std::size_t ProjectionAt = 352, ProjectionEnd = 416, FrustumAt = 648, FrustumEnd = 932;
    for (std::size_t i = 0; i < record.size(); ++i) {
        if ((i >= ProjectionAt && i < ProjectionEnd) || (i >= FrustumAt && i < FrustumEnd))
            continue;
        ASSERT_EQ(again[i], record[i]) << "byte " << i;
    }
    blender.clear(at(2.0));
    other.release();
}

TEST_F(CameraTest, DamagedSavedCamerasFailBeforeTheyAllocate)
{
    using packwriter::Bytes;
    using packwriter::CameraRecordSpec;
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        Bytes (*record)();
    };
    const Case cases[] = {
        {"stack items past the data",
         [] {
             CameraRecordSpec spec = busyCamera();
             // Announces some 16.7 million items where two follow, so the count has to be held
             // against the remaining data before room is made for it.
             spec.blender.itemCount = 0x00FFFFFFu;
             return packwriter::cameraRecord(spec);
         }},
        {"smoother stages past the data",
         [] {
             CameraRecordSpec spec = busyCamera();
             // The largest 32-bit count, for which even a byte size worked out in 32 bits would
             // wrap round to a smaller number.
             spec.autoCamera.flyer.stageCount = 0xFFFFFFFFu;
             return packwriter::cameraRecord(spec);
         }},
        {"cut in the sources",
         [] {
             Bytes record = packwriter::cameraRecord(busyCamera());
             // Two bytes short at the very end, so nearly the whole record reads well before the
             // failure, which must still be reported as a negative result.
             record.resize(record.size() - 2);
             return record;
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        auto in = scenetest::streamOf(test.record());
        Scene other("other");
        CameraCore back(&other, "fresh");
        EXPECT_LT(back.read(*in), 0);
        back.stackBlender().clear(at(2.0));
        other.release();
    }
}

// A record whose camera would project, cast rays or walk the areas with values
// that are not numbers is refused whole: the camera keeps what it had.
TEST_F(CameraTest, SavedCamerasWithValuesThatAreNotFiniteAreRefusedAndChangeNothing)
{
    using packwriter::CameraRecordSpec;
    constexpr float Inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        void (*damage)(CameraRecordSpec&);
    };
    // Each row damages one part of a record that is otherwise good, so no other check can hide a
    // missing one. Two rows hold finite numbers: an axis of zero length, and one of 1e-30 whose
    // square underflows to zero in a float. Neither can be divided by its length to become a unit
    // axis, so checking for finite values alone isn't enough.
    const Case cases[] = {
        {"matrix", [](CameraRecordSpec& spec) { spec.matrix[9] = std::nanf(""); }},
        {"view matrix", [](CameraRecordSpec& spec) { spec.viewMatrix[0] = Inf; }},
        {"view 4 x 4", [](CameraRecordSpec& spec) { spec.view4[5] = -Inf; }},
        {"world 4 x 4", [](CameraRecordSpec& spec) { spec.world4[12] = std::nanf(""); }},
        {"view projection", [](CameraRecordSpec& spec) { spec.viewProjection[15] = Inf; }},
        {"near box centre", [](CameraRecordSpec& spec) { spec.nearBox.transform[10] = std::nanf(""); }},
        {"near box extents", [](CameraRecordSpec& spec) { spec.nearBox.extents[1] = Inf; }},
        {"near box without an axis",
         [](CameraRecordSpec& spec) {
             // Elements 3 to 5 are the box's second axis.
             spec.nearBox.transform[3] = spec.nearBox.transform[4] = spec.nearBox.transform[5] = 0.0f;
         }},
        {"near box axis too short to be made unit", [](CameraRecordSpec& spec) { spec.nearBox.transform[0] = 1e-30f; }},
        {"near box sphere radius", [](CameraRecordSpec& spec) { spec.nearBox.radius = Inf; }},
        {"near sphere frame", [](CameraRecordSpec& spec) { spec.nearSphere.frame[11] = -Inf; }},
        {"near sphere radius", [](CameraRecordSpec& spec) { spec.nearSphere.radius = std::nanf(""); }},
        {"sphere radius", [](CameraRecordSpec& spec) { spec.sphereRadius = Inf; }},
        {"box depth", [](CameraRecordSpec& spec) { spec.boxDepth = std::nanf(""); }},
        {"box width", [](CameraRecordSpec& spec) { spec.boxWidth = -Inf; }},
    };
    CameraCore& c = camera();
    c.setMatrix(looking({1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, -1.0f}), at(1.0));
    c.update(at(1.1, 0.1));
    // The stored form serves as a snapshot of the camera, so a change in any stored field shows
    // up, not just in those a test would think of comparing.
    MemoryStream before;
    ASSERT_GT(c.write(before), 0);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        CameraRecordSpec spec = busyCamera();
        test.damage(spec);
        auto in = scenetest::streamOf(packwriter::cameraRecord(spec));
        LogWatch log;
        // The same camera is used for every row, so the reader has to check the values before it
        // assigns anything to the camera.
        EXPECT_LT(c.read(*in), 0);
        // The message names the camera in the record, although the one being read into keeps its
        // own name.
        EXPECT_TRUE(log.saw("Can't restore camera [balcony]: its matrices, view shapes or sizes are not finite"));
        MemoryStream after;
        ASSERT_EQ(c.write(after), before.size());
        EXPECT_EQ(scenetest::bytesOf(after), scenetest::bytesOf(before));
    }
    // The undamaged record reads.
    auto good = scenetest::streamOf(packwriter::cameraRecord(busyCamera()));
    // The same record without damage is accepted by the same camera, so the refusals above came
    // from the damaged values alone.
    EXPECT_GT(c.read(*good), 0);
    EXPECT_STREQ(c.name(), "balcony");
    c.stackBlender().clear(at(2.0));
}

} // namespace
