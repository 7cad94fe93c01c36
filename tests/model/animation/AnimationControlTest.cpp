// The animation state of walking models: the change rule with its walk/run
// transition bits, values kept out of range with their messages, activation,
// copying a state, and the control's saved record from its writer.

#include <gtest/gtest.h>

#include <string>

#include "core/DataStream.h"
#include "model/animation/AnimationControl.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/ControllerWriter.h"

namespace {

using testsupport::LogWatch;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t Changed = AnimationControlState::ChangedBit;
constexpr uint32_t WalkToRun = AnimationControlState::WalkToRunBit;
constexpr uint32_t RunToWalk = AnimationControlState::RunToWalkBit;

// Serialises the control through its own write(), so one control before and after a call, or a
// control and a prepared record, can be compared over everything the record holds.
Bytes written(const AnimationControl& control)
{
    MemoryStream stream;
    control.write(stream);
    return Bytes(stream.data(), stream.data() + stream.size());
}

// The by-value copy gives MemoryStream a buffer that lives until read() has returned. The result
// is the number of bytes consumed, or a negative number when the record is refused.
int readFrom(AnimationControl& control, Bytes bytes)
{
    MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
    return control.read(stream);
}

TEST(AnimationControlState, AChangedValueMarksTheStateAndOnlyMovementAddsATransition)
{
    AnimationControlState s;
    s.set(ATTRIBUTE_STANCE, STANCE_STAND);
    EXPECT_EQ(s.flags, 0u) << "the same value changes nothing";
    s.setMovement(MOVEMENT_WALK);
    EXPECT_EQ(s.flags, Changed);
    s.setMovement(MOVEMENT_RUN);
    EXPECT_EQ(s.flags, Changed | WalkToRun);
    // Repeating the current value is not a change, so the flags of the previous step survive
    // untouched.
    s.setMovement(MOVEMENT_RUN);
    EXPECT_EQ(s.flags, Changed | WalkToRun);
    // The new transition replaces the old one. If the bits were merely added up, WalkToRun would
    // still be set beside RunToWalk.
    s.setMovement(MOVEMENT_WALK);
    EXPECT_EQ(s.flags, Changed | RunToWalk);
    s.set(ATTRIBUTE_DIRECTION, DIRECTION_FW);
    EXPECT_EQ(s.flags, Changed) << "any later change clears the transition";
    // Clearing the flags leaves the movement at walk, so the next two calls go walk to idle and
    // idle to run. Neither is a direct walk/run step, and ChangedBit comes back alone.
    s.flags = 0;
    s.setMovement(MOVEMENT_IDLE);
    s.setMovement(MOVEMENT_RUN);
    EXPECT_EQ(s.flags, Changed) << "idle to run is no transition";
}

TEST(AnimationControlState, ValuesOutsideTheirVocabularyAreKeptOut)
{
    struct Case {
        int32_t attribute;
        int32_t value;
        const char* message;
    };
    // The cases probe both ends of the ranges: 3 is refused for stance and look, and -1 stands for
    // values below zero. Action 19 is the first one past the accepted 18 tested below.
    const Case cases[] = {
        {ATTRIBUTE_STANCE, 3, "invalid animation state AC_STANCE value"},
        {ATTRIBUTE_MOVEMENT, 7, "invalid animation state AC_MOVEMENT value"},
        {ATTRIBUTE_DIRECTION, 9, "invalid animation state AC_DIRECTION value"},
        {ATTRIBUTE_ACTION, 19, "invalid animation state AC_ACTION value"},
        {ATTRIBUTE_ACTION, 22, "invalid animation state AC_ACTION value"},
        {ATTRIBUTE_LOOK, 3, "invalid animation state AC_LOOK value"},
        {ATTRIBUTE_LOOK, -1, "invalid animation state AC_LOOK value"},
        {ATTRIBUTE_MOVEMENT, -1, "invalid animation state AC_MOVEMENT value"},
    };
    for (const Case& c : cases) {
        // A new state per case starts with flags at 0, so a refused value that still marked the
        // state would show up.
        AnimationControlState s;
        const AnimationControlState before = s;
        LogWatch log;
        EXPECT_FALSE(s.set(c.attribute, c.value)) << c.message << " " << c.value;
        EXPECT_TRUE(log.asError(c.message)) << c.value;
        EXPECT_EQ(s.get(c.attribute), before.get(c.attribute));
        EXPECT_EQ(s.flags, 0u);
    }
    AnimationControlState s;
    EXPECT_TRUE(s.set(ATTRIBUTE_ACTION, 18));
    EXPECT_EQ(std::string(animationValueName(ATTRIBUTE_ACTION, s.action)), "put_up");
}

TEST(AnimationControlNames, NamesMatchInAnyCaseAndUnknownValuesHaveNoName)
{
    EXPECT_EQ(animationAttributeByName("DIRECTION"), ATTRIBUTE_DIRECTION);
    EXPECT_EQ(animationAttributeByName("speed"), -1);
    EXPECT_EQ(animationValueByName(ATTRIBUTE_ACTION, "Open_Door"), 14);
    EXPECT_EQ(animationValueByName(ATTRIBUTE_DIRECTION, "bk+right"), DIRECTION_BK_RIGHT);
    // An unknown value yields the text "unknown" and not a null pointer, which is what allows the
    // result to go straight into std::string.
    EXPECT_EQ(std::string(animationValueName(ATTRIBUTE_STANCE, 3)), "unknown");
    EXPECT_EQ(std::string(animationValueName(ATTRIBUTE_LOOK, -1)), "unknown");
}

TEST(AnimationControl, SwitchingResetsTheChannelsOnlyOnARealChange)
{
    AnimationControl control(nullptr);
    // Index 4 is a marker: it survives a call that leaves the channels alone and turns into
    // ResetRule when they are reset.
    control.ruleIndex[0] = 4;
    control.setActive(false);
    EXPECT_EQ(control.ruleIndex[0], 4) << "already off";
    EXPECT_EQ(control.state.flags, Changed) << "switching off marks the state";
    control.setActive(true);
    EXPECT_EQ(control.ruleIndex[0], AnimationControl::ResetRule);
    control.ruleIndex[0] = 4;
    control.playTime[0] = 1.0f;
    // Switching on a control that is already on must keep the running rule, otherwise repeated
    // activation would restart its animations.
    control.setActive(true);
    EXPECT_EQ(control.ruleIndex[0], 4);
    control.setActive(false);
    EXPECT_EQ(control.ruleIndex[0], AnimationControl::ResetRule);
    EXPECT_EQ(control.playTime[0], 0.0f);
}

TEST(AnimationControl, CopyingAStateActivatesAndChecksEveryValue)
{
    AnimationControl source(nullptr), target(nullptr);
    source.state.stance = STANCE_CROUCH;
    source.state.movement = MOVEMENT_RUN;
    // Writing the field directly bypasses the check in set(), which is how the source comes to
    // hold a direction that the copy must refuse.
    source.state.direction = 12;
    source.state.action = 5;
    target.state.movement = MOVEMENT_WALK;
    LogWatch log;
    // The copy goes value by value through the change rule. Movement goes from walk to run and
    // sets WalkToRun, then the action changes to 5 and clears it, so ChangedBit is left alone.
    target.setState(source);
    EXPECT_TRUE(target.active());
    EXPECT_EQ(target.state.stance, STANCE_CROUCH);
    EXPECT_EQ(target.state.movement, MOVEMENT_RUN);
    EXPECT_EQ(target.state.direction, DIRECTION_NONE);
    EXPECT_EQ(target.state.action, 5);
    EXPECT_TRUE(log.asError("invalid animation state AC_DIRECTION value"));
    EXPECT_EQ(target.state.flags, Changed) << "the action's change cleared the walk/run bit";
}

TEST(AnimationControl, WithoutRulesNothingIsChosen)
{
    AnimationControl control(nullptr);
    control.setActive(true);
    // The bit is set by hand so that the check after setRules() proves it was cleared and not just
    // never set.
    control.flags |= AnimationControl::RulesBoundBit;
    control.setRules("man");
    EXPECT_FALSE(control.flags & AnimationControl::RulesBoundBit);
    control.state.setMovement(MOVEMENT_WALK);
    EXPECT_FALSE(control.update());
}

// Channels 0 and 3 get values that differ from each other and from the remaining channels, so a
// record that mixes up channels cannot pass unnoticed.
packwriter::AnimationControlSpec savedControl()
{
    packwriter::AnimationControlSpec spec;
    spec.stateFlags = Changed | WalkToRun;
    spec.state = {STANCE_CROUCH, MOVEMENT_RUN, DIRECTION_FW_LEFT, 7, LOOK_HIGH};
    spec.flags = AnimationControl::ActiveBit;
    spec.ruleIndex = {2, -2, -2, -1, -2};
    spec.blendIn = {0.3f, 0, 0, 0.1f, 0};
    spec.playTime = {1.25f, 0, 0, 2.0f, 0};
    spec.rulesName = "man.hero";
    return spec;
}

TEST(AnimationControlRecord, ARecordReadsBackAndWritesTheSameBytes)
{
    // The name lengths are 8, 0 and 127. The last is the longest accepted, since 128 is refused in
    // the next test.
    for (const std::string& name : {std::string("man.hero"), std::string(), std::string(127, 'n')}) {
        packwriter::AnimationControlSpec spec = savedControl();
        spec.rulesName = name;
        const Bytes bytes = packwriter::animationControlRecord(spec);
        AnimationControl control(nullptr);
        ASSERT_EQ(readFrom(control, bytes), static_cast<int>(bytes.size())) << name.size();
        EXPECT_EQ(written(control), bytes) << name.size();
    }
    // Field checks are needed besides the byte comparison: a read() and write() that swapped the
    // same two fields would still reproduce the bytes.
    AnimationControl control(nullptr);
    ASSERT_GT(readFrom(control, packwriter::animationControlRecord(savedControl())), 0);
    EXPECT_EQ(control.state.direction, DIRECTION_FW_LEFT);
    EXPECT_EQ(control.ruleIndex[0], 2);
    EXPECT_FLOAT_EQ(control.playTime[3], 2.0f);
    EXPECT_EQ(std::string(control.rulesName), "man.hero");
}

TEST(AnimationControlRecord, TruncationsAndLongNamesAreRefusedWithTheControlUnchanged)
{
    const Bytes bytes = packwriter::animationControlRecord(savedControl());
    AnimationControl control(nullptr);
    // Moves the control away from its default, so a failed read that reset it would differ from
    // the bytes saved in before.
    control.state.setMovement(MOVEMENT_WALK);
    const Bytes before = written(control);
    // Tries each proper prefix, from the empty record up to one byte short. The comparison after
    // each read catches a read() that stores fields before it finds the end missing.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        EXPECT_LT(readFrom(control, Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n))), 0) << n;
        ASSERT_EQ(written(control), before) << n;
    }
    packwriter::AnimationControlSpec spec = savedControl();
    spec.rulesName = std::string(128, 'n');
    EXPECT_LT(readFrom(control, packwriter::animationControlRecord(spec)), 0);
    EXPECT_EQ(written(control), before);
}

} // namespace
