// The walking character in motion, on real Bullet: first-person walking only
// under its camera conditions, footsteps at the step lengths of walking, running
// and crouching through the model's animation events, the physics controller
// moved by the encoder, and a model without physics losing its controller once
// the controller's update has returned.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "character/Character.h"
#include "physics/PhysicsModel.h"
#include "platform/physics/Controller.h"
#include "tests/character/CharacterFixture.h"
#include "tests/physics/PhysicsModelFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using namespace charactertest;
using physicstest::ModelFiles;
using physicstest::ModelWorld;
using physicstest::rigit;
using testsupport::LogWatch;

// The set holds one model with one body, flagged as a controller. The tests rely on this when they
// take records()[0] as the character's capsule.
std::vector<ModelFiles> walkerFiles()
{
    // A controller capsule: height 1, radius 0.3.
    return {{"walker", {rigit("body", 1, {1.0f, 0.3f}, physicstest::rigitflag::Controller)}, {}}};
}

// SetUp ties a hero to a physics model of the world, and walk() then drives the character by hand,
// a frame at a time. The link to physics is cleared in TearDown, which runs before the members are
// destroyed, so the world still exists at that point.
class CharacterWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp keeps the test body from running, so the tests may use
        // physics without checking it again.
        ASSERT_TRUE(world.initialized);
        hero.model.setMainCharacter(true);
        physics = world.scene->createModelForObject("walker", hero.model);
        ASSERT_NE(physics, nullptr);
        hero.model.physicsModel.assign(physics);
    }
    void TearDown() override { hero.model.physicsModel.clear(); }

    // The character's update on a frame of 1/8 s; the displacement handed to
    // physics. A footstep the walk raised flips the encoder's foot: it is noted.
    Vector walk(double time = 1.0)
    {
        // The displacement in the record may still hold the moves of earlier frames, so the
        // difference gives what this frame added.
        const Vector before = physics->records()[0].displacement;
        // Comparing the foot before and after notes at most one step a frame. That is enough for
        // the footstep cases, where a frame covers 0.25 units and the shortest step is 0.5.
        const bool foot = hero.character().encoder.foot;
        hero.character().update(frame(time, 0.125));
        if (hero.character().encoder.foot != foot)
            events.emplace_back(hero.character().encoder.foot ? "footstep=left" : "footstep=right");
        return physics->records()[0].displacement - before;
    }

    // The order of these members matters: scope needs hero.services to exist already, and
    // destruction runs backwards, so scope and hero are gone before the world is.
    ModelWorld world{walkerFiles()};
    Hero hero;
    ServicesScope scope{hero.services};
    PhysicsModel* physics = nullptr;
    std::vector<std::string> events;
};

TEST_F(CharacterWalk, FirstPersonWalkingNeedsTheMainCharacterAFirstPersonCameraAndAViewMode)
{
    struct Case {
        const char* what;
        bool main;
        int32_t mode;
        bool stack;
        bool loading;
        int32_t cameraKind;
        bool walks;
    };
    // The first row walks, and the refusals depart from it. The two ModeCamera rows differ in the
    // mode alone: that camera counts as first person in game mode and not in observer mode.
    const Case cases[] = {
        {"game mode, first-person camera", true, GameMode, false, false, FirstPersonCamera, true},
        {"observer mode", true, ObserverMode, false, false, FirstPersonCamera, true},
        {"a camera following the game mode", true, GameMode, false, false, ModeCamera, true},
        {"a camera following the observer mode", true, ObserverMode, false, false, ModeCamera, false},
        {"not the main character", false, GameMode, false, false, FirstPersonCamera, false},
        {"a game being loaded", true, GameMode, false, true, FirstPersonCamera, false},
        {"dialog mode", true, DialogMode, false, false, FirstPersonCamera, false},
        {"a camera command stack", true, GameMode, true, false, FirstPersonCamera, false},
        {"another camera kind", true, GameMode, false, false, 3, false},
        {"no scene camera", true, GameMode, false, false, -1, false},
    };
    for (const Case& c : cases) {
        // The flag is written directly because setMainCharacter(true) would also reset the held
        // keys and end a follow.
        hero.model.flags = c.main ? hero.model.flags | modelflag::MainCharacter : hero.model.flags & ~modelflag::MainCharacter;
        hero.services.mode = c.mode;
        hero.services.stack = c.stack;
        hero.services.loading = c.loading;
        hero.services.cameraKind = c.cameraKind;
        hero.character().setForward(true);
        const Vector moved = walk();
        // Whether anything moved is enough here; direction and speed are checked in the next test.
        EXPECT_EQ(moved.lengthSquared() > 0.0f, c.walks) << c.what;
        hero.character().setForward(false);
    }
}

TEST_F(CharacterWalk, TheWalkGoesAlongTheFacingAtTheSpeedOfTheInputs)
{
    hero.services.mode = ObserverMode;  // the view does not turn the figure
    Character& c = hero.character();
    c.setForward(true);
    Vector moved = walk();
    // Walking forward makes 2.5 units a second, so 1/8 s gives 0.3125 along +x, the hero's initial
    // facing.
    EXPECT_NEAR(moved.x, 2.5f * 0.125f, 1e-5);
    EXPECT_NEAR(moved.z, 0.0f, 1e-5);
    c.setRight(true);
    c.setRun(true);
    moved = walk();
    // The diagonal speed mixes the two directions: 0.4 * 5.0 + 0.6 * 0.8 = 2.48 a second, or 0.31
    // a frame. Split evenly over x and z, that is about 0.219 on each.
    const float diagonal = (0.4f * 5.0f + 0.6f * 0.8f) * 0.125f;
    EXPECT_NEAR(moved.x, diagonal * 0.7071f, 1e-4);
    EXPECT_NEAR(moved.z, diagonal * 0.7071f, 1e-4);
    c.setForward(false);
    c.setRight(false);
    EXPECT_EQ(walk(), Vector{}) << "standing still moves nothing";
}

TEST_F(CharacterWalk, FootstepsFallEveryStepLengthAndAlternateFeet)
{
    // 0.25 units a frame; steps of 1.0 walking, 1.5 running, 0.5 crouched, also running.
    struct Case {
        const char* what;
        bool run, crouch;
        std::vector<int> frames;
    };
    // The first step comes one frame after its length has been covered, and the next ones follow
    // at the plain distance: for walking 1.0 / 0.25 = 4 frames, hence 5, 9, 13 and 17.
    const Case cases[] = {
        {"walking", false, false, {5, 9, 13, 17}},
        {"running", true, false, {7, 13, 19}},
        {"crouching", false, true, {3, 5, 7, 9, 11, 13, 15, 17, 19}},
        {"crouched running", true, true, {3, 5, 7, 9, 11, 13, 15, 17, 19}},
    };
    hero.services.mode = ObserverMode;
    for (const Case& c : cases) {
        // Setting the controller again starts the case with a new character, without the distance,
        // foot or keys of the last one. Running ends on a left foot, so the next case would
        // otherwise begin with the right. The reference below must be taken after this call.
        hero.model.setController(ModelController::CharacterType);
        Character& ch = hero.character();
        // With 2.0 in the slots, walking, running and crouching all cover 2.0 * 0.125 = 0.25 units
        // a frame, and just the step length differs between the cases.
        ch.speeds.fill(2.0f);
        ch.setRun(c.run);
        ch.setCrouch(c.crouch);
        ch.setForward(true);
        std::vector<int> frames;
        std::vector<std::string> feet;
        for (int i = 1; i <= 20; ++i) {
            events.clear();
            walk();
            if (!events.empty()) {
                frames.push_back(i);
                feet.push_back(events.front());
            }
        }
        EXPECT_EQ(frames, c.frames) << c.what;
        for (std::size_t i = 0; i < feet.size(); ++i)
            EXPECT_EQ(feet[i], i % 2 == 0 ? "footstep=left" : "footstep=right") << c.what << " " << i;
    }
}

TEST_F(CharacterWalk, AMoveCommandStopsTheFootsteps)
{
    hero.services.mode = ObserverMode;
    Character& c = hero.character();
    c.setForward(true);
    ASSERT_TRUE(c.go2waypoint("door", false));
    // Forward stays held. Without the command, 20 frames at 0.3125 units would cover 6.25 units
    // and several step lengths of 1.0.
    for (int i = 0; i < 20; ++i)
        walk();
    EXPECT_TRUE(events.empty());
}

TEST_F(CharacterWalk, ThePhysicsControllerCarriesTheWalk)
{
    hero.services.mode = ObserverMode;
    hero.character().setForward(true);
    const platform::physics::ExtendedVec3 start = physics->records()[0].controller->getDebugPosition();
    // The model's update is used in place of walk(), because it also moves the physics controller
    // and not just the displacement waiting for it.
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(hero.model.updateController(frame(1.0 + i * 0.125, 0.125)));
    const platform::physics::ExtendedVec3 end = physics->records()[0].controller->getDebugPosition();
    // Two seconds at 2.5 units a second, along +x; the fall has no floor to stop it.
    EXPECT_NEAR(end.x - start.x, 5.0, 0.05);
    EXPECT_NEAR(end.z - start.z, 0.0, 0.01);
    EXPECT_LT(end.y, start.y);
}

TEST(CharacterWithoutPhysics, AMoveDropsTheControllerAfterItsUpdate)
{
    Hero hero;
    // A pending displacement makes the encoder look for physics; with nothing pending the missing
    // model goes unnoticed, as the next test shows.
    hero.character().addLocalMove({0, 0, 1}, {});
    LogWatch log;
    // The update returns true although the encoder failed. The character is destroyed once its own
    // update is over, so hero.character() must not be used after this line.
    EXPECT_TRUE(hero.model.updateController(frame(1.0, 0.125)));
    EXPECT_TRUE(log.asError(" Try to walk model [hero] without physics: Movement encoder failed"));
    EXPECT_EQ(hero.model.controller(), nullptr);
    EXPECT_FALSE(hero.model.hasFlag(modelflag::Controlled));
    EXPECT_TRUE(hero.model.updateController(frame(1.125, 0.125))) << "nothing left to update";
}

TEST(CharacterWithoutPhysics, NothingPendingKeepsTheController)
{
    Hero hero;
    LogWatch log;
    EXPECT_TRUE(hero.model.updateController(frame(1.0, 0.125)));
    EXPECT_NE(hero.model.controller(), nullptr);
    EXPECT_TRUE(log.texts().empty());
}

} // namespace
