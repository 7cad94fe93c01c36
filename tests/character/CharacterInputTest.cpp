// The walking character's direct control: what the move inputs, run, crouch,
// item and automove make of the animation state and the walking speed, the
// controller kinds a model can be given, and the eye height.

#include <gtest/gtest.h>

#include <string>

#include "character/Character.h"
#include "model/animation/AnimationControl.h"
#include "tests/character/CharacterFixture.h"
#include "tests/model/ModelFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using charactertest::Hero;
using testsupport::LogWatch;

// Drives a character controller through its input setters and toggles, then reads the outcome back
// from the animation state, the walking speed and the control bits. The three helpers turn state
// values into their names, so expectations compare text such as "fw+left" instead of numbers.
// Further tests cover which controller kinds a model accepts, how a controller is released, and
// how the eye height and eye offset are worked out. Inputs and toggles persist inside a
// controller, so the order of calls within a test matters, and each test builds its own model.
std::string direction(const AnimationControlState& s)
{
    return animationValueName(ATTRIBUTE_DIRECTION, s.direction);
}

std::string movement(const AnimationControlState& s)
{
    return animationValueName(ATTRIBUTE_MOVEMENT, s.movement);
}

std::string stance(const AnimationControlState& s)
{
    return animationValueName(ATTRIBUTE_STANCE, s.stance);
}

TEST(ControllerKinds, KindsOneTwoAndThreeMakeControllers)
{
    // A null message means the log must stay empty. Kinds 1 and 2 do log an error about missing
    // rules, yet the controller is still expected to exist.
    struct Case {
        int32_t kind;
        bool made;
        const char* message;
    };
    const Case cases[] = {
        {0, false, nullptr},
        // A character binds the rules named after its model: this one has none.
        {1, true, "Object [hero]: Required animation rules map [hero] for model []"},
        {2, true, "Object [hero]: Required animation rules map [hero] for model []"},
        {3, true, nullptr},
        {4, false, nullptr},
        {-1, false, nullptr},
    };
    for (const Case& c : cases) {
        Model model("hero");
        // Stands between building the model and setController, so the log checks concern that
        // call.
        LogWatch log;
        model.setController(c.kind);
        EXPECT_EQ(model.controller() != nullptr, c.made) << c.kind;
        EXPECT_EQ(model.hasFlag(modelflag::Controlled), c.made) << c.kind;
        if (c.message)
            EXPECT_TRUE(log.asError(c.message)) << c.kind;
        else
            EXPECT_TRUE(log.texts().empty()) << c.kind;
        // A model without a controller reports kind -1, as the release test below expects, so the
        // kind is compared only where one was made.
        if (c.made)
            EXPECT_EQ(model.controllerKind(), c.kind);
    }
}

// Setting the same kind twice must still leave a controller. Kind 0 makes none, so passing it
// releases the current one: the pointer becomes null, the Controlled bit is cleared and the kind
// reads -1.
TEST(ControllerKinds, ANewKindReplacesTheControllerAndReleasingClearsTheBit)
{
    Model model("hero");
    model.setController(ModelController::CharacterType);
    ModelController* first = model.controller();
    ASSERT_NE(first, nullptr);
    model.setController(ModelController::CharacterType);
    EXPECT_NE(model.controller(), nullptr);
    model.setController(0);
    EXPECT_EQ(model.controller(), nullptr);
    EXPECT_FALSE(model.hasFlag(modelflag::Controlled));
    EXPECT_EQ(model.controllerKind(), -1);
}

// Every set of held move inputs, crouched or not, running or not.
TEST(CharacterInput, MoveInputsGiveDirectionMovementAndSpeed)
{
    struct Inputs {
        bool forward, back, left, right;
        const char* direction;
    };
    // The rows count through the 16 combinations in binary, with forward as the lowest bit.
    // Opposite keys cancel in pairs: forward, back and left together leave "left", and all four
    // leave "none".
    const Inputs inputs[] = {
        {false, false, false, false, "none"},   {true, false, false, false, "fw"},
        {false, true, false, false, "bk"},      {true, true, false, false, "none"},
        {false, false, true, false, "left"},    {true, false, true, false, "fw+left"},
        {false, true, true, false, "bk+left"},  {true, true, true, false, "left"},
        {false, false, false, true, "right"},   {true, false, false, true, "fw+right"},
        {false, true, false, true, "bk+right"}, {true, true, false, true, "right"},
        {false, false, true, true, "none"},     {true, false, true, true, "fw"},
        {false, true, true, true, "bk"},        {true, true, true, true, "none"},
    };
    // Forward and side speed of walking, crouched walking, running, crouched running.
    struct Gait {
        bool crouch, run;
        float forward, side;
    };
    // Crouching leaves the speeds alone, while running doubles both: 2.5 to 5.0 forward and 0.4 to
    // 0.8 sideways.
    const Gait gaits[] = {{false, false, 2.5f, 0.4f}, {true, false, 2.5f, 0.4f}, {false, true, 5.0f, 0.8f},
                          {true, true, 5.0f, 0.8f}};
    for (const Gait& gait : gaits) {
        for (const Inputs& in : inputs) {
            // A fresh hero for each combination keeps held inputs from one row out of the next.
            Hero hero;
            Character& c = hero.character();
            c.setCrouch(gait.crouch);
            c.setRun(gait.run);
            c.setForward(in.forward);
            c.setBack(in.back);
            c.setLeft(in.left);
            c.setRight(in.right);
            const std::string what = std::string(in.direction) + (gait.crouch ? " crouched" : "") +
                                     (gait.run ? " running" : "");
            EXPECT_EQ(direction(hero.state()), in.direction) << what;
            // Copied into a std::string so that the comparisons below compare text; on the plain
            // pointers == would compare addresses.
            const std::string dir = in.direction;
            const bool moving = dir != "none";
            EXPECT_EQ(movement(hero.state()), moving ? (gait.run ? "run" : "walk") : "idle") << what;
            // Stays 0 for "none". A diagonal takes 0.4 of the forward speed and 0.6 of the side
            // speed: walking gives 0.4 * 2.5 + 0.6 * 0.4 = 1.24, running 2.48.
            float expected = 0.0f;
            if (dir == "fw" || dir == "bk")
                expected = gait.forward;
            else if (dir == "left" || dir == "right")
                expected = gait.side;
            else if (moving)
                expected = 0.4f * gait.forward + 0.6f * gait.side;
            EXPECT_FLOAT_EQ(c.speed(), expected) << what;
        }
    }
}

TEST(CharacterInput, ForwardWithRightWalksAt1_24TowardsTheRightFront)
{
    Hero hero;
    Character& c = hero.character();
    c.setForward(true);
    c.setRight(true);
    EXPECT_FLOAT_EQ(c.speed(), 1.24f);
    // Facing -z... the identity model faces along +x with +z to its right.
    const Vector way = c.walkingDirection();
    // The direction has unit length and lies at 45 degrees, 1/sqrt(2) on each axis. The uneven 0.4
    // and 0.6 weights affect the speed only, not the heading.
    EXPECT_NEAR(way.x, 0.7071f, 1e-3);
    EXPECT_NEAR(way.z, 0.7071f, 1e-3);
    EXPECT_NEAR(way.y, 0.0f, 1e-6);
}

// The character runs when exactly one of key and toggle is on. Traced here: key on runs, key and
// toggle on walks, toggle alone runs, and resetRun makes the two equal, which walks again.
TEST(CharacterInput, RunKeyAndRunToggleCancelEachOther)
{
    Hero hero;
    Character& c = hero.character();
    c.setForward(true);
    c.setRun(true);
    EXPECT_TRUE(c.isRun());
    EXPECT_EQ(movement(hero.state()), "run");
    c.flipRun();
    EXPECT_FALSE(c.isRun());
    EXPECT_EQ(movement(hero.state()), "walk");
    // The transition bits are checked while forward is held, so the change of the run switch is a
    // real change of gait.
    EXPECT_TRUE(hero.state().flags & AnimationControlState::RunToWalkBit);
    c.setRun(false);
    EXPECT_TRUE(c.isRun()) << "the toggle alone runs";
    EXPECT_TRUE(hero.state().flags & AnimationControlState::WalkToRunBit);
    c.resetRun();
    EXPECT_FALSE(c.isRun()) << "the key follows the toggle";
    // Forward is released first, so the flip below switches running on with no direction held.
    c.setForward(false);
    c.flipRun();
    EXPECT_EQ(movement(hero.state()), "idle") << "standing still stays idle whatever the run switch";
}

// The item hides the crouch in the stance without clearing it: isCrouch stays true, and putting
// the item away brings "crouch" back with no new crouch input.
TEST(CharacterInput, AnItemWinsOverCrouching)
{
    Hero hero;
    Character& c = hero.character();
    EXPECT_EQ(stance(hero.state()), "stand");
    c.setCrouch(true);
    EXPECT_EQ(stance(hero.state()), "crouch");
    c.setItem(true);
    EXPECT_EQ(stance(hero.state()), "stand_item");
    EXPECT_TRUE(c.isCrouch());
    c.setItem(false);
    EXPECT_EQ(stance(hero.state()), "crouch");
    c.flipCrouch();
    EXPECT_EQ(stance(hero.state()), "stand");
    c.flipItem();
    EXPECT_EQ(stance(hero.state()), "stand_item");
}

TEST(CharacterInput, AutomoveWalksOnAfterForwardIsReleasedAndBackCancelsIt)
{
    Hero hero;
    Character& c = hero.character();
    c.toggleAutomove(false);
    EXPECT_EQ(direction(hero.state()), "fw");
    // Forward was never pressed here, so the direction comes from automove alone and a release
    // must not end it.
    c.setForward(false);
    EXPECT_EQ(direction(hero.state()), "fw") << "releasing forward keeps walking";
    c.setBack(true);
    EXPECT_EQ(direction(hero.state()), "bk") << "back cancels automove";
    // Getting "none" after back is released shows that back ended automove and did not just
    // override it while held.
    c.setBack(false);
    EXPECT_EQ(direction(hero.state()), "none");
    c.toggleAutomove(false);
    c.toggleAutomove(false);
    EXPECT_EQ(direction(hero.state()), "none") << "toggled off again";
    c.toggleAutomove(false);
    // With true the call ends automove instead of starting it.
    c.toggleAutomove(true);
    EXPECT_EQ(direction(hero.state()), "none") << "cancelled";
    c.toggleAutomove(false);
    c.setForward(true);
    c.setForward(false);
    EXPECT_EQ(direction(hero.state()), "none") << "pressing forward ends automove";
}

TEST(CharacterInput, ClearingTheMoveInputStopsAndDropsTheHeldKeysButNotTheToggles)
{
    Hero hero;
    Character& c = hero.character();
    c.flipRun();
    c.setCrouch(true);
    c.setForward(true);
    c.setLeft(true);
    c.setRun(true);
    c.clearMoveInput();
    EXPECT_EQ(direction(hero.state()), "none");
    EXPECT_EQ(movement(hero.state()), "idle");
    EXPECT_EQ(c.moveInputs, 0u);
    // The run key bit is dropped but the run toggle and the crouch stay. Key and toggle cancelled
    // each other before the clear, so with the toggle left alone the next move would run.
    EXPECT_EQ(c.control, Character::RunToggleBit | Character::CrouchBit);
}

TEST(CharacterEyes, EyeHeightIsTheModelsCachedHeightScaledByStance)
{
    modeltest::ModelFixture models;
    packwriter::MeshRecord mesh = modeltest::simpleMesh();
    mesh.box.extents = {1, 2, 1};
    models.add("man", modeltest::oneElementModel(mesh));
    ASSERT_TRUE(models.start(false));
    const Q7ModelDefault* data = models.load("man", false);
    ASSERT_NE(data, nullptr);
    const float height = data->boxSize().y;
    ASSERT_GT(height, 0.0f);

    // Declared after the fixture because locals are destroyed in reverse order, and the model uses
    // a slot that the fixture owns.
    Model model(nullptr, models.slot("man"), "hero");
    model.setController(ModelController::CharacterType);
    ModelController& c = *model.controller();
    // The eye sits at 0.93 of the box height when standing and 0.55 when crouched.
    EXPECT_FLOAT_EQ(c.getEyeHeight(false), 0.93f * height);
    c.setCrouch(true);
    EXPECT_FLOAT_EQ(c.getEyeHeight(false), 0.55f * height);
    // A cached height stays until refreshed or the controls are reset.
    static_cast<Character&>(c).eyeHeight = 10.0f;
    // The stance factor is applied to the cached height at each call: 0.55 * 10 = 5.5. Passing
    // true measures the model again.
    EXPECT_FLOAT_EQ(c.getEyeHeight(false), 5.5f);
    EXPECT_FLOAT_EQ(c.getEyeHeight(true), 0.55f * height);
    // Plants a wrong height once more, so that the next result can only be right if resetControls
    // dropped it. The factor is still 0.55 afterwards, so the crouch outlasts the reset.
    static_cast<Character&>(c).eyeHeight = 10.0f;
    c.resetControls();
    EXPECT_FLOAT_EQ(c.getEyeHeight(false), 0.55f * height);
    // Releases the controller, so the reference c must not be used after this.
    model.setController(0);
}

// The frame is both input and output: the model's position is added to what it already holds, so y
// becomes 4 + 1.5 = 5.5.
TEST(CharacterEyes, TheEyeOffsetIsTheModelsPosition)
{
    Hero hero;
    Matrix43 world = Matrix43::identity();
    world.translation() = {3, 4, 5};
    hero.model.setWorldMatrix(world);
    Matrix43 frame = Matrix43::identity();
    frame.translation() = {0, 1.5f, 0};
    hero.character().getEyeOffset(frame);
    EXPECT_EQ(frame.translation(), (Vector{3, 5.5f, 5}));
}

} // namespace
