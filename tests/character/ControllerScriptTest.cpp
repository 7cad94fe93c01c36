// The script class "Controller" from real Lua, on a character and on a kind
// without the character's members: speeds by index with the script position
// logged for a refusal, stances, run, move commands, events and state names.

#include <gtest/gtest.h>

#include <string>

#include "character/BoatControl.h"
#include "character/Character.h"
#include "character/ControllerScript.h"
#include "script/bind/Bind.h"
#include "tests/character/CharacterFixture.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using charactertest::Hero;
using testsupport::LogWatch;

// The separator line the script position starts with.
bool sawCallSite(const LogWatch& log)
{
    // rfind with position 0 can match just at the start of the text, so a separator further inside
    // a message does not count.
    for (const std::string& text : log.texts())
        if (text.rfind("------------------", 0) == 0)
            return true;
    return false;
}

class ControllerScript : public ::testing::Test, public scripttest::ScriptData {
protected:
    void SetUp() override
    {
        // The bindings are added before start, so that the class is registered by the time the Lua
        // state is used; the globals below need that state and come after it.
        core.engine().addBindings(ScriptEngine::ControllerBindings,
                                  [this](lua_State* L) { registerControllerScript(L, core.engine()); });
        start({});
        // Scripts reach a model's controller through the model's script object,
        // which comes later; the test hands them the controllers.
        bind::setGlobal(state(), "hero", hero.model.controller());
        // The crane stands for the kinds without the character's members. The assertion keeps a
        // null controller from being handed to the scripts.
        crane.setController(ModelController::PositionControllerType);
        ASSERT_NE(crane.controller(), nullptr);
        bind::setGlobal(state(), "fixed", crane.controller());
    }

    Hero hero;
    Model crane{"crane"};
};

TEST_F(ControllerScript, SpeedsAreSetBySlotAndRefusedOutsideTheNineSlots)
{
    struct Case {
        int index;
        const char* result;
        const char* message;
    };
    // Slots 0 to 8 are valid, and 9 and -1 lie just outside on either side. The refused value is
    // logged as the script gave it, so -1 has to stay signed up to the message.
    const Case cases[] = {
        {0, "true", "Set character [hero] speed [0] to [3.500000]"},
        {7, "true", "Set character [hero] speed [7] to [3.500000]"},
        {8, "true", "Set character [hero] speed [8] to [3.500000]"},
        {9, "false", "Invalid controller speed target type 9"},
        {-1, "false", "Invalid controller speed target type -1"},
    };
    for (const Case& c : cases) {
        // A new watch for each case keeps the call site logged by one refusal from being found in
        // the next.
        LogWatch log;
        EXPECT_EQ(eval("hero:setCharacterSpeed(" + std::to_string(c.index) + ", 3.5)"), c.result) << c.index;
        EXPECT_TRUE(log.saw(c.message)) << c.index;
        // The script position is logged for a refusal and not for a speed that was set, so both
        // directions are checked.
        EXPECT_EQ(sawCallSite(log), std::string(c.result) == "false") << c.index;
        // The guard keeps a refused index out of the array: -1 converted to size_t would be a huge
        // number.
        if (c.index >= 0 && c.index < 9)
            EXPECT_FLOAT_EQ(hero.character().speeds[static_cast<std::size_t>(c.index)], 3.5f);
    }
    // Slot 0 was written and slot 1 lies next to it, so its initial 0.4 would show a write at the
    // wrong offset.
    EXPECT_FLOAT_EQ(hero.character().speeds[1], 0.4f) << "neighbours untouched";
}

TEST_F(ControllerScript, OtherKindsRefuseTheCharactersMembers)
{
    // A null message means that the call must log nothing at all, as with a plain question such as
    // isCrouch.
    struct Case {
        const char* call;
        const char* result;
        const char* message;
    };
    // Refusals come back as false, except for getState, which gives an empty result. None of these
    // calls raises a Lua error, so a script that does not look at the result simply goes on.
    const Case cases[] = {
        {"fixed:setCharacterSpeed(0, 1)", "false", "Invalid controller type"},
        {"fixed:stay()", "false", "Controller NOT support NONE target type"},
        {"fixed:getState('stance')", "", "Controller NOT support getCUrrentState()"},
        {"fixed:setEvent('onmovedone', 'f')", "false", "Controller not support optional EVENTS"},
        {"fixed:go2waypoint('door')", "false", "Controller NOT support WAYPOINT target type"},
        {"fixed:go2trajectory('path')", "false", "Controller NOT support TRAJECTORY target type"},
        {"fixed:follow2model('hero', 1, 5)", "false", "Controller NOT support FOLLOW target type"},
        {"fixed:isCrouch()", "false", nullptr},
        {"fixed:classof()", "Controller", nullptr},
    };
    for (const Case& c : cases) {
        LogWatch log;
        EXPECT_EQ(eval(c.call), c.result) << c.call;
        if (c.message)
            EXPECT_TRUE(log.asError(c.message)) << c.call;
        else
            EXPECT_TRUE(log.texts().empty()) << c.call;
        // Of these members setCharacterSpeed alone logs where the script was; the others log just
        // their error.
        EXPECT_EQ(sawCallSite(log), std::string(c.call).starts_with("fixed:setCharacterSpeed")) << c.call;
    }
}

TEST_F(ControllerScript, StancesAndRunFromScripts)
{
    ASSERT_EQ(run("hero:setCrouch(true)"), "");
    EXPECT_EQ(eval("hero:isCrouch()"), "true");
    EXPECT_EQ(eval("hero:getState('stance')"), "crouch");
    // The crouch is still on when the item is taken out, and the stance becomes stand_item: the
    // item takes precedence.
    ASSERT_EQ(run("hero:flipItem()"), "");
    EXPECT_EQ(eval("hero:isItem()"), "true");
    EXPECT_EQ(eval("hero:getState('stance')"), "stand_item");
    // The crouch had stayed set under the item, so flipping it now clears it and gives stand. Had
    // the item switched it off, the same flip would give crouch.
    ASSERT_EQ(run("hero:setItem(false) hero:flipCrouch()"), "");
    EXPECT_EQ(eval("hero:getState('stance')"), "stand");
    ASSERT_EQ(run("hero:setRun(true)"), "");
    EXPECT_EQ(eval("hero:isRun()"), "true");
    ASSERT_EQ(run("hero:flipRun()"), "");
    EXPECT_EQ(eval("hero:isRun()"), "false");
    // This shows just that the call is accepted and runs without an error.
    ASSERT_EQ(run("hero:setLimits(1, 2, 3)"), "");
}

TEST_F(ControllerScript, StateNamesInAnyCaseAndUnknownValues)
{
    // Two keys together give the combined name fw+left, and they also turn the movement from idle
    // to walk.
    hero.character().setForward(true);
    hero.character().setLeft(true);
    struct Case {
        const char* attribute;
        const char* value;
    };
    // The attribute names are written in mixed case on purpose, while the values come back in
    // lower case.
    const Case cases[] = {
        {"stance", "stand"}, {"MOVEMENT", "walk"}, {"Direction", "fw+left"}, {"action", "none"}, {"lOOk", "middle"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(std::string("hero:getState('") + c.attribute + "')"), c.value) << c.attribute;

    // An action number without a name reads as "unknown", whereas an attribute without a name,
    // below, gives an empty result and errors.
    hero.character().animator.control.state.action = 22;
    EXPECT_EQ(eval("hero:getState('action')"), "unknown");

    LogWatch log;
    // The unknown attribute causes two errors, one from the name lookup and one listing what may
    // be asked for.
    EXPECT_EQ(eval("hero:getState('speed')"), "");
    EXPECT_TRUE(log.asError("Invalid CONTROLLER_ATTRIBUTES map name [speed]"));
    const char* unsupported = "Unsupported character controller state value. Possible values is: [action, stance, "
                              "movement, direction and look]";
    EXPECT_TRUE(log.asError(unsupported));
    // A second watch is needed here, because the first already holds the list of possible values
    // from the call before and would satisfy the check on its own.
    LogWatch empty;
    EXPECT_EQ(eval("hero:getState('')"), "");
    EXPECT_TRUE(empty.asError(unsupported));
    EXPECT_FALSE(empty.saw("Invalid CONTROLLER_ATTRIBUTES map name []"));
}

TEST_F(ControllerScript, MoveCommandsStartTheAnimatorAndClearTheHandlers)
{
    EXPECT_EQ(eval("hero:setEvent('OnMoveDone', 'arrived')"), "true");
    EXPECT_EQ(std::string(hero.character().handler(Character::OnMoveDone)), "arrived");
    // Starting a command empties the handlers, so a script that calls setEvent first, as this one
    // just did, loses its handler.
    EXPECT_EQ(eval("hero:go2waypoint('door')"), "true");
    // The reference stays good through the test because the controller is not replaced. The target
    // changes with each command, so it is read again through the animator.
    const CharacterAnimator& animator = hero.character().animator;
    ASSERT_NE(animator.target, nullptr);
    EXPECT_EQ(animator.target->getType(), ControllerTargetType::WAYPOINT);
    EXPECT_EQ(std::string(animator.target->getName()), "door");
    EXPECT_EQ(animator.state, CharacterAnimator::BeginWalking);
    EXPECT_EQ(std::string(hero.character().handler(Character::OnMoveDone)), "") << "set handlers after the command";
    // The test creates no model called friend, yet the command is accepted: the name does not have
    // to resolve when the order is given.
    EXPECT_EQ(eval("hero:follow2model('friend', 1, 5)"), "true");
    ASSERT_NE(animator.target, nullptr);
    EXPECT_EQ(animator.target->getType(), ControllerTargetType::FOLLOW);
    EXPECT_EQ(eval("hero:go2trajectory('round')"), "true");
    ASSERT_NE(animator.target, nullptr);
    EXPECT_EQ(animator.target->getType(), ControllerTargetType::TRAJECTORY);
    // stay drops the target as well as the state, so nothing of the trajectory remains to be
    // resumed.
    EXPECT_EQ(eval("hero:stay()"), "true");
    EXPECT_EQ(animator.target, nullptr);
    EXPECT_EQ(animator.state, CharacterAnimator::WaitCommand);

    LogWatch log;
    EXPECT_EQ(eval("hero:setEvent('onfinish', 'f')"), "false");
    EXPECT_TRUE(log.asError("Controller not support event with name [onfinish]"));
}

TEST_F(ControllerScript, ABoatTakesItsSpeedsCommandsAndStateNames)
{
    Model skiff("skiff");
    skiff.setController(ModelController::BoatControlType);
    ASSERT_NE(skiff.controller(), nullptr);
    bind::setGlobal(state(), "boat", skiff.controller());
    // The cast relies on the BoatControlType set above; for a controller of another kind it would
    // be undefined behaviour.
    auto& boat = *static_cast<BoatControl*>(skiff.controller());
    LogWatch log;
    EXPECT_EQ(eval("boat:setCharacterSpeed(2, 6.5)"), "true");
    EXPECT_TRUE(log.saw("Set boat [skiff] speed [2] to [6.500000]"));
    EXPECT_FLOAT_EQ(boat.speeds[2], 6.5f);
    EXPECT_EQ(eval("boat:go2waypoint('pier')"), "true");
    ASSERT_NE(boat.animator.target, nullptr);
    EXPECT_EQ(boat.animator.target->getType(), ControllerTargetType::WAYPOINT);
    // A boat supports waypoints but not trajectories, and it refuses with the same message as the
    // position controller.
    EXPECT_EQ(eval("boat:go2trajectory('river')"), "false");
    EXPECT_TRUE(log.asError("Controller NOT support TRAJECTORY target type"));
    boat.setLeft(true);
    EXPECT_EQ(eval("boat:getState('direction')"), "right");
    EXPECT_EQ(eval("boat:getState('look')"), "middle");
    // The boat lists the same five attributes as the character, under a message of its own.
    EXPECT_EQ(eval("boat:getState('speed')"), "");
    EXPECT_TRUE(log.asError("Unsupported Boat controller state value. Possible values is: [action, stance, movement, "
                            "direction and look]"));
    // For a boat, stay ends in the Waiting state of its own animator, not in the character's
    // WaitCommand.
    EXPECT_EQ(eval("boat:stay()"), "true");
    EXPECT_EQ(boat.animator.state, BoatAnimator::Waiting);
}

} // namespace
