// The demo's boat casts off again, stepped on the null device on counter
// clocks: moored at the end of its route, it lies still a moment, sets off
// back towards the route's first waypoint, and once its script sees it a
// third of the way there it tells the boat to stay: the boat glides to rest
// about half way, out on the pond, and stays there. Then the script places
// a berth of its own a unit and a half from the boat towards the mooring,
// facing it, and the boat makes for it; there it gives its sign, and once
// the sign is given it sails home to its mooring.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "character/BoatControl.h"
#include "input/ModelController.h"
#include "model/Model.h"
#include "model/animation/AnimationControl.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "tests/app/DemoSteps.h"

namespace {

// The route's two waypoints on the ground, as the demo's data places them.
constexpr float First[2] = {7.0f, 3.8f};
constexpr float Last[2] = {7.0f, 7.0f};
constexpr const char* Moored = "log():Demo boat [boat] arrived at [boat_2]";
constexpr const char* CastOff = "log():Demo boat [boat] casts off for [boat_1]";
constexpr const char* Stays = "log():Demo boat [boat] stays, none idle";
constexpr const char* Signalled = "log():Demo boat [boat] gave its [sign] at [{berth}]";
constexpr const char* SailsHome = "log():Demo boat [boat] sails home to [boat_2]";

class DemoBoatCastOff : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        enterScene();
        if (IsSkipped() || HasFatalFailure())
            return;
        boat = sceneModel("boat");
        ASSERT_NE(boat, nullptr);
    }

    float distanceTo(const float (&place)[2]) const
    {
        const Vector at = boat->world.translation();
        return std::hypot(at.x - place[0], at.z - place[1]);
    }

    Model* boat = nullptr;
};

TEST_F(DemoBoatCastOff, TheMooredBoatCastsOffStopsHalfWayAndMakesForTheScriptsBerth)
{
    if (IsSkipped())
        return;
    // The story's launch and the route take their time: quarter-second frames
    // until the boat has moored.
    for (int i = 0; i < 200 && !saw(Moored); ++i)
        advance(0.25);
    ASSERT_TRUE(saw(Moored)) << ::testing::PrintToString(lines);
    ASSERT_NE(boat->controller(), nullptr);
    ASSERT_EQ(boat->controller()->getType(), ModelController::BoatControlType);
    auto* control = static_cast<BoatControl*>(boat->controller());
    const float height = boat->world.translation().y;

    // It lies moored a moment, then swims back towards the first waypoint.
    frames(20);
    EXPECT_FALSE(saw(CastOff));
    EXPECT_LT(distanceTo(Last), 0.5f);
    ASSERT_TRUE(runUntil(CastOff, 60));
    ASSERT_NE(control->animator.target, nullptr);

    // A third of the way there the script tells it to stay: it is neither
    // moving nor turning, and its move command is over.
    const float leg = std::hypot(Last[0] - First[0], Last[1] - First[1]);
    ASSERT_TRUE(runUntil(Stays, 400)) << "the boat at " << boat->world.translation().x << ", "
                                      << boat->world.translation().z;
    EXPECT_EQ(control->animator.state, BoatAnimator::Waiting);
    EXPECT_EQ(control->animationState().movement, MOVEMENT_IDLE);
    EXPECT_LT(distanceTo(First), leg * 2 / 3);
    EXPECT_GT(distanceTo(First), leg / 3);

    // No longer pushed, it glides to rest about half way and lies there
    // until the script sends it on; it never reaches the waypoint it was
    // sent to.
    frames(20);
    const Vector rested = boat->world.translation();
    EXPECT_GT(distanceTo(First), leg / 4);
    EXPECT_GT(distanceTo(Last), leg / 4);
    const float fromMooring = distanceTo(Last);
    ASSERT_TRUE(runUntil("log():Demo boat [boat] makes for [aim_berth]", 60));
    EXPECT_LT((boat->world.translation() - rested).length(), 0.05f);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "log():Demo boat [boat] arrived at [boat_1]"), 1);
    EXPECT_NEAR(boat->world.translation().y, height, 0.1f);

    // The berth: a unit and a half from where the boat rested, towards the
    // mooring, facing it.
    const Q7Pose* berth = scene->findWaypoint("aim_berth", false);
    ASSERT_NE(berth, nullptr);
    const Vector toMooring = Vector{Last[0] - rested.x, 0.0f, Last[1] - rested.z}.normalized();
    const Vector berthAt = berth->matrix.translation();
    EXPECT_NEAR(std::hypot(berthAt.x - rested.x, berthAt.z - rested.z), 1.5f, 0.05f);
    EXPECT_GT(dot(berth->matrix.axis(0), toMooring), 0.99f);
    EXPECT_NEAR(std::hypot(berthAt.x - Last[0], berthAt.z - Last[1]), fromMooring - 1.5f, 0.05f);

    // The boat swims there and gives its sign: the action "sign" plays, and
    // the sign given, it lies at the berth.
    for (int i = 0; i < 300 && control->animator.state != BoatAnimator::Acting; ++i)
        step();
    ASSERT_EQ(control->animator.state, BoatAnimator::Acting)
        << "the boat at " << boat->world.translation().x << ", " << boat->world.translation().z;
    EXPECT_LT(std::hypot(boat->world.translation().x - berthAt.x, boat->world.translation().z - berthAt.z), 0.5f);
    step();
    EXPECT_STREQ(control->getState("action"), "sign");
    EXPECT_FALSE(saw(Signalled));
    // The clip gives the sign at its middle, well before its second is over.
    ASSERT_TRUE(runUntil(Signalled, 14));
    ASSERT_TRUE(runUntil("log():Demo boat [boat] lies at [aim_berth]", 5));
    EXPECT_EQ(control->animator.state, BoatAnimator::Finished);
    EXPECT_STREQ(control->getState("action"), "none");
    EXPECT_LT(std::find(lines.begin(), lines.end(), Signalled) - lines.begin(),
              std::find(lines.begin(), lines.end(), "log():Demo boat [boat] lies at [aim_berth]") - lines.begin());

    // A second after its sign it sails home to its mooring.
    frames(10);
    EXPECT_FALSE(saw(SailsHome));
    EXPECT_LT(std::hypot(boat->world.translation().x - berthAt.x, boat->world.translation().z - berthAt.z), 0.5f);
    ASSERT_TRUE(runUntil(SailsHome, 20));
    ASSERT_TRUE(runUntil("log():Demo boat [boat] is home at [boat_2]", 200))
        << "the boat at " << boat->world.translation().x << ", " << boat->world.translation().z;
    EXPECT_LT(distanceTo(Last), 0.5f);
    EXPECT_NEAR(boat->world.translation().y, height, 0.1f);
}

} // namespace
