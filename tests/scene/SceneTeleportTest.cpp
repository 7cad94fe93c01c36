/*
 * Checks how a scene collects teleport points and picks one out of sight. updateFrame records
 * where the main character stands in scene->teleports, and pickHidden chooses among those points,
 * passing over what the given view volume sees. That volume comes from the current camera and is
 * null until setCamera has succeeded.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "scene/Scene.h"
#include "scene/camera/CameraCore.h"
#include "tests/scene/SceneFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using scenetest::SceneTest;
using testsupport::LogWatch;

using SceneTeleports = SceneTest;

// Starts from a zeroed point, so its time is 0.
TeleportPoint usablePoint(const Vector& at)
{
    TeleportPoint point{};
    point.frame = Matrix43::identity();
    point.frame.translation() = at;
    point.usable = 1;
    return point;
}

TEST_F(SceneTeleports, TheFramePhaseRecordsWhereTheMainCharacterStands)
{
    scene->updateFrame(at(1.0), 0);
    EXPECT_TRUE(scene->teleports.points.empty()) << "no main character";

    scene->mainCharacterHandle = hero->handle();
    const MainCharacter seen = scene->mainCharacter();
    EXPECT_EQ(seen.handle, hero->handle().value());
    EXPECT_TRUE(seen.resolves);

    hero->world->translation() = {10.2f, 0.0f, 10.7f};
    scene->updateFrame(at(5.0), 0);
    ASSERT_EQ(scene->teleports.points.size(), 1u);
    // The place is snapped to the middle of its unit cell: 10.2 and 10.7 both become 10.5.
    EXPECT_EQ(scene->teleports.points[0].frame.translation(), (Vector{10.5f, 0.0f, 10.5f}));
    EXPECT_DOUBLE_EQ(scene->teleports.points[0].time, 5.0);

    // Still frames stop the scene's objects; a running camera stack does not.
    hero->world->translation() = {14.5f, 0.0f, 10.5f};
    // The hero has just moved four units, so a new point is due and only the camera mode holds it
    // back.
    GameCore::instance().cameraMode() = cameramode::Stillframe;
    scene->updateFrame(at(6.0), 0);
    EXPECT_EQ(scene->teleports.points.size(), 1u);
    GameCore::instance().stateFlags() |= stateflags::CameraStackActive;
    scene->updateFrame(at(7.0), 0);
    GameCore::instance().stateFlags() &= ~stateflags::CameraStackActive;
    EXPECT_EQ(scene->teleports.points.size(), 2u);
}

TEST_F(SceneTeleports, TheCurrentCameraHidesTheSpotsItSees)
{
    // With a null volume no spot counts as seen, and the one at x = 2 is picked.
    scene->teleports.points = {usablePoint({2.0f, 0.0f, 0.0f}), usablePoint({30.0f, 0.0f, 0.0f})};
    EXPECT_EQ(scene->currentViewVolume(), nullptr);
    Matrix43 out;
    ASSERT_TRUE(scene->teleports.pickHidden(out, scene->currentViewVolume()));
    EXPECT_EQ(out.translation(), (Vector{2.0f, 0.0f, 0.0f}));

    // A camera ten units behind the nearest spot, looking at it along -z.
    scene->cameras.push_back(std::make_unique<CameraCore>(scene.get(), "default"));
    scene->cameras.push_back(std::make_unique<CameraCore>(scene.get(), "far"));
    CameraCore& camera = *scene->cameras[0];
    EXPECT_EQ(camera.scene(), scene.get());
    Matrix43 place = Matrix43::identity();
    place.translation() = {2.0f, 1.0f, 10.0f};
    camera.frustum.setPerspective(60.0f, 45.0f, 0.1f, 100.0f);
    // Takes the inverse first, then the placement. The first spot lies straight ahead; the second
    // is 28 units aside at a depth of 10, far outside the angle.
    camera.frustum.setTransform(Matrix43::invert(place), place);
    {
        LogWatch log;
        EXPECT_FALSE(scene->setCamera("missing"));
        EXPECT_TRUE(log.saw("Can't find camera with name [missing] (scene [town])"));
    }
    ASSERT_TRUE(scene->setCamera("default"));
    EXPECT_EQ(scene->currentViewVolume(), &camera.viewVolume());
    ASSERT_TRUE(scene->teleports.pickHidden(out, scene->currentViewVolume()));
    EXPECT_EQ(out.translation(), (Vector{30.0f, 0.0f, 0.0f}));
    ASSERT_TRUE(scene->setCamera("far"));
    EXPECT_EQ(scene->currentCamera, 1);
}

TEST_F(SceneTeleports, CameraNamesKeepTheirField)
{
    // Longer than the name can be: the first 127 characters are kept.
    const std::string longName(200, 'c');
    CameraCore camera(scene.get(), longName.c_str());
    EXPECT_EQ(std::string(camera.name()), longName.substr(0, 127));
}

} // namespace
