// The game's camera commands over the current scene's camera: applying the
// camera mode (its log line, the 2D-view flag, the 2d screen), the places
// scripts name, and the script's camera effect.

#include <gtest/gtest.h>

#include <memory>

#include "scene/Q7Pose.h"
#include "scene/Sprite.h"
#include "scene/WaypointData.h"
#include "scene/camera/CameraAuto.h"
#include "tests/scene/CameraFixture.h"
#include "tests/scene/SpriteFixture.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using cameratest::CameraTest;
using cameratest::looking;
using scripttest::LogFlagsScope;
using testsupport::LogWatch;

// Drives applyCameraMode, get_pose and setCameraEffect against the fixture's scene and judges them
// by return values, state bits and the log lines a LogWatch collects. GameCore is a single shared
// instance, so a test writes the mode or flag it depends on before it applies the mode. view2d
// reads the View2d bit back after such a call. Setting currentCamera to -1 takes the camera away,
// which the tests do late, once nothing else needs it.
bool view2d()
{
    return (GameCore::instance().stateFlags() & stateflags::View2d) != 0;
}

TEST_F(CameraTest, ApplyingTheModeLogsTheModeInForceAndRestartsTheAutomaticCamera)
{
    LogFlagsScope flags(debugflags::CameraLog);
    GameCore& core = GameCore::instance();
    core.cameraMode() = cameramode::Game;
    // Cleared first, so the Changed bit seen further down can only come from applyCameraMode.
    camera().autoCamera().flags = 0;
    {
        LogWatch log;
        EXPECT_TRUE(core.applyCameraMode(false, at(1.0)));
        EXPECT_TRUE(log.saw("Set camera mode to [Game]. Now camera in [Game]"));
    }
    EXPECT_TRUE(camera().autoCamera().flags & CameraAuto::Changed);
    // The mode asked for stays Game; with this bit set the log names Player as the one in force,
    // so the two names in the line can differ.
    core.stateFlags() |= stateflags::CameraStackActive;
    LogWatch log;
    core.applyCameraMode(false, at(1.0));
    EXPECT_TRUE(log.saw("Set camera mode to [Game]. Now camera in [Player]"));
}

TEST_F(CameraTest, TheTwoDimensionalViewFollowsTheModeAndTheCamerasSource)
{
    LogFlagsScope flags(debugflags::CameraLog);
    GameCore& core = GameCore::instance();
    core.cameraMode() = cameramode::Mode2d;
    {
        // The scene has no screen sprite yet. The flag still goes up, because it follows the mode
        // and not the success of finding a screen.
        LogWatch log;
        core.applyCameraMode(false, at(1.0));
        EXPECT_TRUE(view2d());
        EXPECT_TRUE(log.saw("Fail assign camera position to NULL screen"));
    }
    spritetest::SpriteSource backdrop("town_backdrop", {});
    // The log quotes the sprite's own name, "town", and not "town_backdrop", the name given to its
    // source.
    Sprite& town = scene->addSprite(backdrop.make("town"));
    {
        LogWatch log;
        core.applyCameraMode(false, at(1.0));
        EXPECT_TRUE(log.saw("Assign camera position to screen [town]"));
    }
    core.cameraMode() = cameramode::Stillframe;
    core.applyCameraMode(false, at(1.0));
    EXPECT_FALSE(view2d());
    // A camera fed by the sprite shows the 2D view in any mode but still frames
    // (applied twice: a change of mode sets the camera back to following it).
    core.cameraMode() = cameramode::Game;
    core.applyCameraMode(false, at(1.0));
    EXPECT_FALSE(view2d());
    camera().source = camerasource::Sprite2d;
    core.applyCameraMode(false, at(1.0));
    EXPECT_TRUE(view2d());
    // Without a camera there is no 2D view.
    scene->currentCamera = -1;
    core.applyCameraMode(false, at(1.0));
    EXPECT_FALSE(view2d());
    // Removes the sprite while `backdrop`, the local source that made it, is still in scope.
    scene->deleteSprite(&town);
}

TEST_F(CameraTest, PlacesByNameFromTheCameraObjectsAndWaypoints)
{
    GameCore& core = GameCore::instance();
    const Matrix43 view = looking({1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, -1.0f});
    camera().setMatrix(view, at(1.0));
    Matrix43 out;
    // Written with a capital here and in lower case at the end of the test: the reserved name is
    // matched without regard to case.
    ASSERT_TRUE(core.get_pose(out, "%Camera%", nullptr, 0));
    EXPECT_EQ(out, view);

    scene->waypointData = std::make_unique<WaypointDataInstance>();
    auto pose = std::make_unique<Q7Pose_Point>();
    pose->setName("well");
    pose->matrix = Matrix43::identity();
    pose->matrix.translation() = {4.0f, 0.0f, 1.0f};
    // The pose is moved into the waypoint data, so its name and matrix must be filled in before
    // this.
    scene->waypointData->add(std::move(pose));
    // "Well" finds the waypoint named "well", and an empty second name serves as well as the null
    // one used in the other calls.
    ASSERT_TRUE(core.get_pose(out, "Well", "", 0));
    EXPECT_EQ(out.translation(), (Vector{4.0f, 0.0f, 1.0f}));

    LogWatch log;
    EXPECT_FALSE(core.get_pose(out, "", nullptr, 0));
    EXPECT_TRUE(log.saw("Can't map entity pose []"));
    EXPECT_FALSE(core.get_pose(out, "nowhere", nullptr, 0));
    EXPECT_TRUE(log.saw("Can't find object or waypoint position with name [nowhere]"));
    // The reserved name has no fallback: without a current camera the lookup fails.
    scene->currentCamera = -1;
    EXPECT_FALSE(core.get_pose(out, "%camera%", nullptr, 0));
}

TEST_F(CameraTest, TheScriptsCameraEffectNeedsACamera)
{
    GameCore& core = GameCore::instance();
    EXPECT_TRUE(core.setCameraEffect("crazy"));
    EXPECT_EQ(camera().effect, CameraEffect::Crazy);
    scene->currentCamera = -1;
    LogWatch log;
    EXPECT_FALSE(core.setCameraEffect("none"));
    EXPECT_TRUE(log.saw("Can't set effect [none] to camera [(null)]: Effect NOT found"));
}

} // namespace
