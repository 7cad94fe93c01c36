// The walking character's saved record from its writer: read and written back
// byte for byte, every truncation and over-long name refused with the character
// unchanged, and the move commands that are not saved refused on both sides.

#include <gtest/gtest.h>

#include <string>

#include "character/Character.h"
#include "tests/character/CharacterFixture.h"
#include "tests/character/RecordSupport.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/ControllerWriter.h"

namespace {

using charactertest::Hero;
using recordtest::readFrom;
using recordtest::written;
using testsupport::LogWatch;

// A record whose read changes nothing a write would show: held keys and the
// moving bit are clear (a read clears them), the stance matches crouch and item,
// and the animator is marked just restored (a read marks it).
packwriter::CharacterSpec savedCharacter()
{
    packwriter::CharacterSpec spec;
    spec.control = Character::RunToggleBit | Character::CrouchBit | Character::ItemBit;
    spec.orientation = {0.0f, 0.7071f, 0.0f, 0.7071f};
    spec.eyeHeight = 1.75f;
    spec.pending = 1;
    spec.displacement = {0.5f, 0.0f, -0.25f};
    spec.turn = {0.0f, 0.1f, 0.0f, -0.01f};
    spec.falling = 1;
    spec.fall = {1, 2, 3, 4};
    spec.foot = 1;
    spec.animator.state = CharacterAnimator::SkipWalking;
    spec.animator.flags = CharacterAnimator::RestoredBit;
    spec.animator.stateTime = 2.5;
    spec.animator.pathObject = 0;
    spec.animator.walkingDirection = {0, 0, 1};
    spec.animator.control.stateFlags = 1;
    spec.animator.control.state = {STANCE_STAND_ITEM, MOVEMENT_IDLE, DIRECTION_NONE, 4, LOOK_LOW};
    spec.animator.control.flags = AnimationControl::ActiveBit;
    spec.animator.control.ruleIndex = {3, -1, -2, 0, -2};
    spec.animator.control.blendIn = {0.25f, 0, 0, 0.5f, 0};
    spec.animator.control.playTime = {1.5f, 0, 0, 0.75f, 0};
    spec.animator.control.rulesName = "man.hero";
    spec.speeds = {3, 0.5f, 2, 0.3f, 6, 1, 4, 0.7f};
    spec.handlers = {"heroArrived", "", "heroActed"};
    return spec;
}

TEST(CharacterRecord, AWrittenRecordReadsBackAndWritesTheSameBytes)
{
    const auto bytes = packwriter::characterRecord(savedCharacter());
    Hero hero;
    ASSERT_EQ(readFrom(hero.character(), bytes), static_cast<int>(bytes.size()));
    EXPECT_EQ(written(hero.character()), bytes);
    Character& c = hero.character();
    EXPECT_TRUE(c.isCrouch());
    EXPECT_TRUE(c.isItem());
    EXPECT_TRUE(c.isRun());
    EXPECT_EQ(std::string(c.handler(Character::OnMoveDone)), "heroArrived");
    EXPECT_EQ(std::string(c.handler(Character::OnActionDone)), "heroActed");
    EXPECT_FLOAT_EQ(c.speeds[4], 6.0f);
    EXPECT_EQ(c.animator.state, CharacterAnimator::SkipWalking);
    EXPECT_EQ(std::string(c.animator.control.rulesName), "man.hero");
}

TEST(CharacterRecord, AReadDropsTheHeldKeys)
{
    packwriter::CharacterSpec spec = savedCharacter();
    spec.control |= Character::RunKeyBit | Character::ForwardKeyBit | Character::MovingBit;
    spec.moveInputs = Character::ForwardInput;
    Hero hero;
    const auto bytes = packwriter::characterRecord(spec);
    ASSERT_EQ(readFrom(hero.character(), bytes), static_cast<int>(bytes.size()));
    EXPECT_EQ(hero.character().control, Character::RunToggleBit | Character::CrouchBit | Character::ItemBit);
    EXPECT_EQ(hero.character().moveInputs, 0u);
}

TEST(CharacterRecord, EveryTruncationIsRefusedAndLeavesTheCharacterAsItWas)
{
    const auto bytes = packwriter::characterRecord(savedCharacter());
    Hero hero;
    hero.character().setCrouch(true);
    const auto before = written(hero.character());
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        EXPECT_LT(readFrom(hero.character(), recordtest::Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n))), 0)
            << n;
        ASSERT_EQ(written(hero.character()), before) << n;
    }
}

TEST(CharacterRecord, LongNamesAreRefused)
{
    struct Case {
        const char* what;
        std::size_t handler, rules;
        bool accepted;
    };
    const Case cases[] = {
        {"names of 127 characters", 127, 127, true},
        {"a handler name of 128", 128, 0, false},
        {"a rules name of 128", 0, 128, false},
    };
    for (const Case& c : cases) {
        packwriter::CharacterSpec spec = savedCharacter();
        spec.handlers[1] = std::string(c.handler, 'h');
        spec.animator.control.rulesName = std::string(c.rules, 'r');
        const auto bytes = packwriter::characterRecord(spec);
        Hero hero;
        const auto before = written(hero.character());
        const int result = readFrom(hero.character(), bytes);
        if (c.accepted) {
            EXPECT_EQ(result, static_cast<int>(bytes.size())) << c.what;
            EXPECT_EQ(written(hero.character()), bytes) << c.what;
        } else {
            EXPECT_LT(result, 0) << c.what;
            EXPECT_EQ(written(hero.character()), before) << c.what;
        }
    }
}

TEST(CharacterRecord, MoveCommandsAreNotSavedNorRestored)
{
    Hero hero;
    ASSERT_TRUE(hero.character().go2waypoint("door", false));
    LogWatch log;
    int result = 0;
    written(hero.character(), &result);
    EXPECT_LT(result, 0);
    EXPECT_TRUE(log.asError("Can't save character [hero] animator: move commands are not saved"));

    packwriter::CharacterSpec spec = savedCharacter();
    spec.animator.flags |= CharacterAnimator::TargetBit;
    Hero other;
    const auto before = written(other.character());
    EXPECT_LT(readFrom(other.character(), packwriter::characterRecord(spec)), 0);
    EXPECT_TRUE(log.asError("Can't read character [hero] animator: move commands are not restored"));
    EXPECT_EQ(written(other.character()), before);
}

} // namespace
