// The demo game started inside the test program on the null graphics device,
// its game clock stepping a twentieth of a second a frame: the story launches
// the boat on the pond after a few seconds and its script sends it round the
// pond leg by leg; the boat's controller turns and pushes its floating hull
// from waypoint to waypoint, the script hears each arrival, and before the
// last leg ends it hears the boat mooring. Saved while it swims its first leg
// and restored, the boat goes on from where it was and arrives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "character/BoatControl.h"
#include "core/GameCore.h"
#include "input/ModelController.h"
#include "model/Model.h"
#include "model/animation/AnimationControl.h"
#include "scene/Scene.h"
#include "story/SaveGame.h"
#include "tests/app/DemoSteps.h"

namespace {

// The route's waypoints on the ground, as the demo's data places them.
constexpr float Route[2][2] = {{7.0f, 3.8f}, {7.0f, 7.0f}};
constexpr float StartX = 3.8f;
constexpr float StartZ = 3.8f;

class DemoBoat : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        enterScene();
        if (IsSkipped() || HasFatalFailure())
            return;
        boat = sceneModel("boat");
        ASSERT_NE(boat, nullptr);
    }

    // The story's launch, the wait going by in quarter seconds; the boat's
    // controller, null when it was not launched.
    BoatControl* launched()
    {
        for (int i = 0; i < 40 && !saw("log():Demo boat [boat] launched"); ++i)
            advance(0.25);
        if (!saw("log():Demo boat [boat] launched") || !boat->controller() ||
            boat->controller()->getType() != ModelController::BoatControlType)
            return nullptr;
        return static_cast<BoatControl*>(boat->controller());
    }

    float distanceTo(float x, float z) const
    {
        const Vector at = boat->world.translation();
        return std::hypot(at.x - x, at.z - z);
    }

    Model* boat = nullptr;
};

TEST_F(DemoBoat, TheStorySendsTheBoatRoundThePondToItsLastWaypoint)
{
    if (IsSkipped())
        return;
    // The boat floats at its start until the story launches it, a few
    // seconds in, and sends it off.
    EXPECT_EQ(boat->controller(), nullptr);
    EXPECT_LT(distanceTo(StartX, StartZ), 0.1f);
    BoatControl* control = launched();
    ASSERT_NE(control, nullptr) << ::testing::PrintToString(lines);
    EXPECT_TRUE(saw("log():Demo boat [boat] sent to [boat_1]"));
    const auto& animator = control->animator;
    const float height = boat->world.translation().y;

    // Each leg ends on its waypoint before the next begins: the boat's own
    // hull does not block its way over the grid.
    for (int leg = 0; leg < 2; ++leg) {
        const std::string arrived = "log():Demo boat [boat] arrived at [boat_" + std::to_string(leg + 1) + "]";
        ASSERT_TRUE(runUntil(arrived, 200)) << "leg " << leg + 1 << ", the boat at " << boat->world.translation().x
                                            << ", " << boat->world.translation().z;
        EXPECT_LT(distanceTo(Route[leg][0], Route[leg][1]), 0.5f) << "leg " << leg + 1;
        if (leg == 0) {
            EXPECT_TRUE(saw("log():Demo boat [boat] sent to [boat_" + std::to_string(leg + 2) + "]"));
        }
    }
    EXPECT_EQ(animator.state, BoatAnimator::Finished);
    // The hull floated on: it neither sank nor rose.
    EXPECT_NEAR(boat->world.translation().y, height, 0.1f);
    // The last leg told the script its end was coming, once, before the arrival.
    const auto mooring = std::find(lines.begin(), lines.end(), "log():Demo boat [boat] moors at [boat_2]");
    ASSERT_NE(mooring, lines.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), *mooring), 1);
    EXPECT_LT(mooring - lines.begin(),
              std::find(lines.begin(), lines.end(), "log():Demo boat [boat] arrived at [boat_2]") - lines.begin());
    // Standing on its last waypoint, the boat stays there.
    frames(20);
    EXPECT_LT(distanceTo(Route[1][0], Route[1][1]), 0.5f);
}

TEST_F(DemoBoat, ABoatSavedMidRouteGoesOnAfterTheRestoreAndArrives)
{
    if (IsSkipped())
        return;
    BoatControl* control = launched();
    ASSERT_NE(control, nullptr) << ::testing::PrintToString(lines);
    // Swimming its first leg, well away from both ends.
    for (int i = 0; i < 200 && !(control->animator.state == BoatAnimator::SwimFar &&
                                 distanceTo(StartX, StartZ) > 0.5f && distanceTo(Route[0][0], Route[0][1]) > 1.0f);
         ++i)
        step();
    ASSERT_EQ(control->animator.state, BoatAnimator::SwimFar);
    ASSERT_FALSE(saw("log():Demo boat [boat] arrived at [boat_1]"));
    const Vector at = boat->world.translation();
    const float height = at.y;
    const float left = distanceTo(Route[0][0], Route[0][1]);

    // Restored as the menu does it: from a queued call.
    GameCore& core = GameCore::instance();
    ASSERT_TRUE(core.saveGame().save("midroute", nullptr));
    core.saveGame().flags |= SaveGame::QueuedCallBit;
    core.saveGame().restoreGame("midroute");
    core.saveGame().flags &= ~SaveGame::QueuedCallBit;
    collect();
    ASSERT_TRUE(core.saveGame().flags & SaveGame::LoadedBit) << ::testing::PrintToString(lines);

    // The restored boat is where it was, on its way to the same waypoint.
    GameObject* object = core.findObject("boat", false).get();
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->kind(), GameObjectKind::Model);
    boat = static_cast<Model*>(object);
    ASSERT_NE(boat->controller(), nullptr);
    ASSERT_EQ(boat->controller()->getType(), ModelController::BoatControlType);
    control = static_cast<BoatControl*>(boat->controller());
    EXPECT_LT((boat->world.translation() - at).length(), 0.01f);
    EXPECT_EQ(control->animator.state, BoatAnimator::SwimFar);
    ASSERT_NE(control->animator.target, nullptr);
    // The read cleared the move input, and with it the movement and the
    // direction; the first step swims on forward and pushes the hull on.
    step();
    EXPECT_EQ(control->animationState().movement, MOVEMENT_WALK);
    EXPECT_EQ(control->animationState().direction, DIRECTION_FW);
    frames(5);
    EXPECT_LT(distanceTo(Route[0][0], Route[0][1]), left);

    // Both legs end on their waypoints, as without the restore.
    for (int leg = 0; leg < 2; ++leg) {
        const std::string arrived = "log():Demo boat [boat] arrived at [boat_" + std::to_string(leg + 1) + "]";
        ASSERT_TRUE(runUntil(arrived, 200)) << "leg " << leg + 1 << ", the boat at " << boat->world.translation().x
                                            << ", " << boat->world.translation().z;
        EXPECT_LT(distanceTo(Route[leg][0], Route[leg][1]), 0.5f) << "leg " << leg + 1;
    }
    EXPECT_EQ(control->animator.state, BoatAnimator::Finished);
    EXPECT_NEAR(boat->world.translation().y, height, 0.1f);
}

} // namespace
