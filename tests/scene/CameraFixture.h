#pragma once
// A current scene "town" with its camera "default", the game's camera mode,
// state flags, display and camera settings put back after every test, physics
// answers from a wall the test places, and time snapshots the test chooses.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Time.h"
#include "physics/PhysicsQueries.h"
#include "render/VideoSystem.h"
#include "scene/Scene.h"
#include "scene/camera/CameraConfig.h"
#include "scene/camera/CameraCore.h"
#include "story/SaveGame.h"
#include "tests/core/GameObjectFixture.h"

namespace cameratest {

// Rays stop at `wall` units from their origin.
class WallPhysics : public PhysicsQueries {
public:
    float traceRay(Vector&, const Vector& origin, const Vector& direction, float maxDistance, uint32_t mask) override
    {
        masks.push_back(mask);
        return wall < maxDistance ? wall : maxDistance;
    }
    bool intersectScene(const Intersection&, uint32_t) override { return false; }
    bool applyToPathGrid(IntArray&, const GridCellMap&, float, IntArray*) override { return true; }

    float wall = 1e9f;
    std::vector<uint32_t> masks;
};

inline bool near(const Vector& a, const Vector& b, float tolerance = 1e-4f)
{
    return (a - b).length() <= tolerance;
}

// A camera matrix at `position` looking along `forward` with Y up.
inline Matrix43 looking(const Vector& position, const Vector& forward)
{
    Matrix43 m;
    const Vector z = -forward.normalized();
    const Vector x = cross(Vector{0.0f, 1.0f, 0.0f}, z).normalized();
    m.axis(0) = x;
    m.axis(1) = cross(z, x);
    m.axis(2) = z;
    m.translation() = position;
    return m;
}

class CameraTest : public objecttest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        GameCore& core = GameCore::instance();
        core.cameraMode() = 5;  // Movie: the camera keeps its own matrix
        core.stateFlags() = 0;
        VideoSettings& display = core.video().settingsInForce();
        display.width = 1024;
        display.height = 768;
        display.ppDepth = 0;
        core.setPhysicsQueries(&physics);
        scene = std::make_unique<Scene>("town");
        scene->cameras.push_back(std::make_unique<CameraCore>(scene.get(), "default"));
        scene->currentCamera = 0;
        core.saveGame().setCurrentScene(scene.get());
    }

    void TearDown() override
    {
        GameCore& core = GameCore::instance();
        core.saveGame().setCurrentScene(nullptr);
        scene->release();
        scene.reset();
        core.setPhysicsQueries(nullptr);
        core.cameraMode() = savedMode;
        core.stateFlags() = savedFlags;
        core.video().settingsInForce() = savedDisplay;
        core.depthOfField() = savedBlock;
        cameraConfig() = savedCamera;
        cameraClipConfig() = savedClip;
        ObjectTest::TearDown();
    }

    CameraCore& camera() { return *scene->cameras.front(); }

    // A snapshot at game time `seconds` with frame delta `delta` on every clock.
    static CurrentTime at(double seconds, double delta = 0.0)
    {
        CurrentTime time;
        time.game = {seconds, delta, 0.0};
        time.world = {seconds, delta, 0.0};
        time.real = {seconds, delta, 0.0};
        return time;
    }

    int32_t savedMode = GameCore::instance().cameraMode();
    uint32_t savedFlags = GameCore::instance().stateFlags();
    VideoSettings savedDisplay = GameCore::instance().video().settingsInForce();
    std::array<float, 8> savedBlock = GameCore::instance().depthOfField();
    CameraConfig savedCamera = cameraConfig();
    CameraClipConfig savedClip = cameraClipConfig();
    WallPhysics physics;
    std::unique_ptr<Scene> scene;
};

} // namespace cameratest
