// A model's side of its character controller: placing the model through it,
// teleports that cancel a move, the walk to a waypoint, the main-character
// switch, action events that end an action, a linked model copying its
// parent's animation state, and the scene naming the main character's controller.

#include <gtest/gtest.h>

#include <string>

#include "character/Character.h"
#include "scene/Scene.h"
#include "tests/character/CharacterFixture.h"
#include "tests/character/RecordSupport.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/ControllerWriter.h"

namespace {

using charactertest::frame;
using charactertest::Hero;
using testsupport::LogWatch;

// The rotation sends the model's own x axis to world z: row 0 becomes (0, 0, 1) and row 2 (-1, 0,
// 0), while row 1 keeps the identity's (0, 1, 0). That is a quarter turn about y without
// mirroring, and since a character walks along its own x axis, it then walks along +z.
Matrix43 facingZ(Vector at)
{
    Matrix43 m = Matrix43::identity();
    m.rows[0] = {0, 0, 1};
    m.rows[2] = {-1, 0, 0};
    m.translation() = at;
    return m;
}

TEST(CharacterModel, MovingTheModelPlacesItTurnsTheCharacterAndSetsTheSmoother)
{
    Hero hero;
    // The target differs from the start in both place and facing, so a move that applied just one
    // of the two would fail one of the checks below.
    EXPECT_TRUE(hero.model.moveTo(facingZ({1, 2, 3}), frame(4.0, 0.1)));
    EXPECT_EQ(hero.model.world.translation(), (Vector{1, 2, 3}));
    EXPECT_EQ(hero.character().smoother.value, (Vector{1, 2, 3}));
    // getOrientation fills the matrix it is given. Starting from identity, rows[0].z is 0, so a
    // call that wrote nothing could not pass the check for 1.
    Matrix43 orientation = Matrix43::identity();
    hero.character().getOrientation(orientation);
    EXPECT_NEAR(orientation.rows[0].z, 1.0f, 1e-5);
    // Forward input along the local x axis (1, 0, 0), turned by facingZ, comes out as (0, 0, 1),
    // hence the check on z.
    hero.character().setForward(true);
    const Vector way = hero.character().walkingDirection();
    EXPECT_NEAR(way.z, 1.0f, 1e-5) << "walking follows the new facing";
}

TEST(CharacterModel, ATeleportCancelsTheMoveUnderWay)
{
    Hero hero;
    // Both assertions make sure a move has really begun; without one, WaitCommand after the
    // teleport would prove nothing.
    ASSERT_TRUE(hero.character().go2waypoint("door", false));
    ASSERT_EQ(hero.character().animator.state, CharacterAnimator::BeginWalking);
    EXPECT_TRUE(hero.model.teleportTo(facingZ({5, 0, 0}), frame(1.0, 0.1)));
    EXPECT_EQ(hero.character().animator.state, CharacterAnimator::WaitCommand);
    EXPECT_EQ(hero.model.world.translation(), (Vector{5, 0, 0}));
}

TEST(CharacterModel, AWalkToAWaypointIsADirectWaypointCommandOfACharacter)
{
    Hero hero;
    // walkToWaypoint on the model yields a DIRECT_WAYPOINT target, whereas go2waypoint on the
    // controller yields a plain WAYPOINT, so the two entry points are not interchangeable.
    EXPECT_TRUE(hero.model.walkToWaypoint("bench", false));
    ASSERT_NE(hero.character().animator.target, nullptr);
    EXPECT_EQ(hero.character().animator.target->getType(), ControllerTargetType::DIRECT_WAYPOINT);
    EXPECT_EQ(std::string(hero.character().animator.target->getName()), "bench");
    EXPECT_EQ(hero.character().animator.state, CharacterAnimator::BeginWalking);
    EXPECT_TRUE(hero.character().isMoving());

    // A model that was given no controller has nobody to pass the command to and reports false.
    Model plain("stone");
    EXPECT_FALSE(plain.walkToWaypoint("bench", false)) << "no controller";
}

TEST(CharacterModel, BecomingTheMainCharacterStopsFollowingAndStays)
{
    Hero hero;
    hero.model.walkDistance = 2.0f;
    // The follow and the held forward key give the switch something to undo; on an idle character
    // the checks for reset inputs and a dropped target would pass anyway.
    ASSERT_TRUE(hero.character().follow2model("friend", 1.0f, 5.0f));
    hero.character().setForward(true);
    // The watch starts after the setup, so the messages checked come from the switch itself.
    LogWatch log;
    hero.model.setMainCharacter(true);
    EXPECT_TRUE(hero.model.hasFlag(modelflag::MainCharacter));
    EXPECT_TRUE(log.saw("Select main character [hero]"));
    EXPECT_TRUE(log.saw("Disable follow mode for object [hero] before set to main character! "
                        "(model.walk_distance = -1;)"));
    EXPECT_EQ(hero.model.walkDistance, -1.0f);
    EXPECT_EQ(hero.character().moveInputs, 0u) << "controls reset";
    EXPECT_FALSE(hero.character().animator.hasTarget()) << "the follow ended";
    EXPECT_EQ(hero.character().animator.state, CharacterAnimator::WaitCommand);
    hero.model.setMainCharacter(false);
    EXPECT_FALSE(hero.model.hasFlag(modelflag::MainCharacter));
}

TEST(CharacterModel, AnActionEventEndsAnActionBeingPerformed)
{
    Hero hero;
    packwriter::CharacterSpec spec;
    // Reading a record puts the animator straight into ExecuteAction, so the test needs no action
    // to be started and played first.
    spec.animator.state = CharacterAnimator::ExecuteAction;
    spec.animator.flags = CharacterAnimator::RestoredBit;
    ASSERT_GT(recordtest::readFrom(hero.character(), packwriter::characterRecord(spec)), 0);
    LogWatch log;
    // The event text carries the action after "action=". An empty log shows that the upper-case
    // name OPEN was accepted.
    EXPECT_TRUE(hero.model.onAnimationEvent(nullptr, "action=OPEN", frame(1.0, 0.125), false, true));
    EXPECT_EQ(hero.character().animator.state, CharacterAnimator::Done);
    EXPECT_TRUE(log.texts().empty());
    // The animator is already Done here, so the result is false, and the unknown name is reported
    // as an error besides.
    EXPECT_FALSE(hero.character().onActionEvent("dance")) << "nothing left to end";
    EXPECT_TRUE(log.asError("Invalid AC_ACTION map name [dance]"));
}

TEST(CharacterModel, ALinkedModelTakesItsParentsAnimationState)
{
    Hero parent;
    // Keys are pressed on the parent alone. Crouch, forward and walk can therefore reach the
    // rider's animation state only through the link.
    parent.character().setCrouch(true);
    parent.character().setForward(true);
    Hero rider;
    rider.model.link.set(&parent.model, "", Matrix43::identity());
    EXPECT_TRUE(rider.model.updateController(frame(1.0, 0.1)));
    const AnimationControl& control = rider.character().animator.control;
    EXPECT_TRUE(control.active());
    EXPECT_EQ(control.state.stance, STANCE_CROUCH);
    EXPECT_EQ(control.state.direction, DIRECTION_FW);
    EXPECT_EQ(control.state.movement, MOVEMENT_WALK);
    // The rider has no physics model, and a character that tries to carry out a move without one
    // loses its controller. That it still has one shows no walk was attempted.
    EXPECT_NE(rider.model.controller(), nullptr) << "a linked model does not walk on its own";
}

TEST(CharacterModel, TheScenesMainCharacterHasItsController)
{
    Scene scene("yard");
    Hero hero;
    // The scene keeps a handle and looks up the model and its controller when mainCharacter is
    // called, so changing the handle below changes the next answer.
    scene.mainCharacterHandle = hero.model.handle();
    const MainCharacter main = scene.mainCharacter();
    EXPECT_TRUE(main.resolves);
    EXPECT_EQ(main.controller, hero.model.controller());
    Model stone("stone");
    scene.mainCharacterHandle = stone.handle();
    EXPECT_EQ(scene.mainCharacter().controller, nullptr);
}

TEST(CharacterModel, TheScenesActionTriggersSendCharactersToTheirPose)
{
    Scene scene("yard");
    Hero hero;
    ActionModel seen;
    ASSERT_TRUE(scene.describeActionModel(hero.model, seen));
    EXPECT_FALSE(seen.moving);
    EXPECT_TRUE(scene.walkToAction(hero.model, "bench"));
    ASSERT_NE(hero.character().animator.target, nullptr);
    EXPECT_EQ(hero.character().animator.target->getType(), ControllerTargetType::DIRECT_WAYPOINT);
    EXPECT_EQ(std::string(hero.character().animator.target->getName()), "bench");
    ASSERT_TRUE(scene.describeActionModel(hero.model, seen));
    EXPECT_TRUE(seen.moving) << "a walking character is left alone";

    Model crane("crane");
    // Unlike the plain model in the waypoint test, the crane does have a controller, so the
    // refusal here comes from its kind.
    crane.setController(ModelController::PositionControllerType);
    EXPECT_FALSE(scene.walkToAction(crane, "bench")) << "only characters walk";
}

} // namespace
