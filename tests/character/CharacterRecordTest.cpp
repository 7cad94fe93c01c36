// The walking character's saved record from its writer: read and written back
// byte for byte with a move command of every kind, every truncation, over-long
// name and damaged command refused with the character unchanged.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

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
    // Crouch and item are both set while the stance below is STANCE_STAND_ITEM: the item wins over
    // the crouch. A stance that disagreed with these bits would be changed by the read and break
    // the byte comparison.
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
    // The order is that of the handler slots: the first is OnMoveDone and the third OnActionDone.
    // The middle one stays empty, so an empty name is covered too.
    spec.handlers = {"heroArrived", "", "heroActed"};
    return spec;
}

TEST(CharacterRecord, AWrittenRecordReadsBackAndWritesTheSameBytes)
{
    const auto bytes = packwriter::characterRecord(savedCharacter());
    Hero hero;
    // A successful read returns the number of bytes it took, so equality with the size also shows
    // that nothing was left over at the end.
    ASSERT_EQ(readFrom(hero.character(), bytes), static_cast<int>(bytes.size()));
    EXPECT_EQ(written(hero.character()), bytes);
    // Equal bytes alone would not notice a reader and a writer that swap the same two fields.
    // These checks tie some fields to their meaning; speeds[4], for example, is the fifth value of
    // the list, 6.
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
    // Held keys sit in two places, the key bits of control and moveInputs, and both are filled so
    // that the read has to clear both.
    spec.control |= Character::RunKeyBit | Character::ForwardKeyBit | Character::MovingBit;
    spec.moveInputs = Character::ForwardInput;
    Hero hero;
    const auto bytes = packwriter::characterRecord(spec);
    ASSERT_EQ(readFrom(hero.character(), bytes), static_cast<int>(bytes.size()));
    // The toggles for run, crouch and item survive, being settings and not keys. A key kept from
    // the save would hold the character walking until it was pressed and released again.
    EXPECT_EQ(hero.character().control, Character::RunToggleBit | Character::CrouchBit | Character::ItemBit);
    EXPECT_EQ(hero.character().moveInputs, 0u);
}

TEST(CharacterRecord, EveryTruncationIsRefusedAndLeavesTheCharacterAsItWas)
{
    const auto bytes = packwriter::characterRecord(savedCharacter());
    Hero hero;
    // Crouching makes the character differ from a new one, so a refusal that reset it to defaults
    // would be noticed as well as one that kept part of the record.
    hero.character().setCrouch(true);
    const auto before = written(hero.character());
    // The lengths run from an empty record to one byte short of the whole; the full length is left
    // out because it is accepted.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        EXPECT_LT(readFrom(hero.character(), recordtest::Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n))), 0)
            << n;
        // An assertion, since once the character has changed the comparison would go on failing
        // for the remaining lengths.
        ASSERT_EQ(written(hero.character()), before) << n;
    }
}

TEST(CharacterRecord, LongNamesAreRefused)
{
    // The two lengths are those of a handler name and of the rules name, which are limited
    // separately.
    struct Case {
        const char* what;
        std::size_t handler, rules;
        bool accepted;
    };
    // The limit is tried from both sides: 127 characters are kept and 128 refused. In the refused
    // cases the other name is empty, so the refusal can come from just one of them.
    const Case cases[] = {
        {"names of 127 characters", 127, 127, true},
        {"a handler name of 128", 128, 0, false},
        {"a rules name of 128", 0, 128, false},
    };
    for (const Case& c : cases) {
        packwriter::CharacterSpec spec = savedCharacter();
        // Slot 1 is the empty one in savedCharacter, so the names in slots 0 and 2 stay as they
        // were.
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

// The saved move command of every kind of target, with the fields a read keeps.
std::vector<packwriter::ControllerTargetSpec> everyTarget()
{
    // The entry at index i has type i + 1. The damage cases further down pick their kind by index,
    // such as 3 for the follower and 4 for the trajectory, so the order must be kept when an entry
    // is added.
    std::vector<packwriter::ControllerTargetSpec> targets(6);
    targets[0].type = 1;
    targets[0].name = "{door}";
    targets[0].action = 1;
    targets[1].type = 2;
    // Three rows of rotation come first and the translation (3, 0, 4) last, which makes element 9
    // the x of the position.
    targets[1].matrix = {0, 0, -1, 0, 1, 0, 1, 0, 0, 3, 0, 4};
    targets[2].type = 3;
    targets[2].value = 7;
    targets[3].type = 4;
    targets[3].handle = 42;
    targets[3].nearDistance = 1.5f;
    targets[3].farDistance = 6.0f;
    targets[4].type = 5;
    targets[4].name = "river";
    targets[4].flags = 0x5;
    targets[4].drawnIndex = 3;
    targets[5].type = 6;
    targets[5].name = "bench";
    return targets;
}

packwriter::CharacterSpec walkingTo(const packwriter::ControllerTargetSpec& target)
{
    packwriter::CharacterSpec spec = savedCharacter();
    spec.animator.state = CharacterAnimator::WalkFar;
    // TargetBit announces the move command. Setting the target without it, or the bit without a
    // target, would give a record that contradicts itself.
    spec.animator.flags = CharacterAnimator::RestoredBit | CharacterAnimator::TargetBit;
    spec.animator.target = target;
    return spec;
}

TEST(CharacterRecord, AMoveCommandOfEveryKindIsSavedAndRestored)
{
    for (const packwriter::ControllerTargetSpec& target : everyTarget()) {
        const auto bytes = packwriter::characterRecord(walkingTo(target));
        // A new character for each kind, so that a target left from the previous round cannot
        // stand in for one the read failed to create.
        Hero hero;
        ASSERT_EQ(readFrom(hero.character(), bytes), static_cast<int>(bytes.size())) << target.type;
        ASSERT_NE(hero.character().animator.target, nullptr) << target.type;
        EXPECT_EQ(static_cast<int32_t>(hero.character().animator.target->getType()), target.type);
        // The saved control has no MovingBit, and a read would clear it anyway, so isMoving must
        // follow from the restored command.
        EXPECT_TRUE(hero.character().isMoving()) << target.type;
        EXPECT_EQ(written(hero.character()), bytes) << target.type;
    }
}

TEST(CharacterRecord, EveryTruncationOfACommandIsRefused)
{
    for (const packwriter::ControllerTargetSpec& target : everyTarget()) {
        const auto bytes = packwriter::characterRecord(walkingTo(target));
        Hero hero;
        // The character already has a command of its own. A refused read must leave that target in
        // place, so the old one may not be given up before the whole record has been accepted.
        ASSERT_TRUE(hero.character().go2waypoint("door", false));
        const auto before = written(hero.character());
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            // A cut can fall among the target's own fields, when other parts of the record have
            // already been read. Those values must not have reached the character by then.
            EXPECT_LT(
                readFrom(hero.character(), recordtest::Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n))), 0)
                << target.type << " " << n;
            ASSERT_EQ(written(hero.character()), before) << target.type << " " << n;
        }
    }
}

TEST(CharacterRecord, DamagedCommandsAreRefusedWhole)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        // A null message means that just the refusal and the unchanged character are checked,
        // without asking for a particular log text.
        const char* what;
        std::function<void(packwriter::CharacterSpec&)> damage;
        bool accepted;
        const char* message;
    };
    // walkingTo fills in the target before a damage function runs, so the dereference has
    // something to refer to.
    const auto target = [](packwriter::CharacterSpec& s) -> packwriter::ControllerTargetSpec& {
        return *s.animator.target;
    };
    // The name limit depends on the kind: a waypoint takes 511 characters and refuses 512, a
    // trajectory takes 510 and refuses 511. A single shared limit would fail one of these cases.
    const Case cases[] = {
        {"a waypoint name of 511", [&](auto& s) { target(s).name = std::string(511, 'w'); }, true, nullptr},
        {"a waypoint name of 512", [&](auto& s) { target(s).name = std::string(512, 'w'); }, false, nullptr},
        {"a trajectory name of 510",
         [&](auto& s) {
             // Damage starts from the waypoint at index 0, so a case for another kind first
             // replaces the whole target and then spoils one field of it.
             target(s) = everyTarget()[4];
             target(s).name = std::string(510, 't');
         },
         true, nullptr},
        {"a trajectory name of 511",
         [&](auto& s) {
             target(s) = everyTarget()[4];
             target(s).name = std::string(511, 't');
         },
         false, nullptr},
        {"a direct waypoint name of 511",
         [&](auto& s) {
             // The same 511 characters that a plain waypoint accepts are refused for a direct one.
             target(s) = everyTarget()[5];
             target(s).name = std::string(511, 'd');
         },
         false, nullptr},
        {"an unknown target type", [&](auto& s) { target(s).type = 7; }, false,
         "Can't create INVALID controller type 7"},
        {"bit 10 over a record of no target", [&](auto& s) { target(s).type = 0; }, false,
         "Can't read character [hero] animator: the target record holds no target"},
        {"a follower's distance not a number",
         [&](auto& s) {
             // Comparisons with NaN are false, so a check such as "far is less than near" would
             // let it through; the read has to test for a finite number.
             target(s) = everyTarget()[3];
             target(s).farDistance = nan;
         },
         false, nullptr},
        {"a world matrix not a number",
         [&](auto& s) {
             // One bad element is enough, here the x of the translation; the other eleven stay
             // valid.
             target(s) = everyTarget()[1];
             target(s).matrix[9] = nan;
         },
         false, nullptr},
        {"a state time not a number", [](auto& s) { s.animator.stateTime = std::numeric_limits<double>::infinity(); },
         false, "Can't read character [hero] animator: invalid values"},
        {"a walking direction not a number", [nan](auto& s) { s.animator.walkingDirection[1] = nan; }, false,
         "Can't read character [hero] animator: invalid values"},
        {"the last state, turning to the final facing",
         [](auto& s) { s.animator.state = CharacterAnimator::FinalFacing; }, true, nullptr},
        {"a state past the last", [](auto& s) { s.animator.state = 16; }, false,
         "Can't read character [hero] animator: invalid state 16"},
        {"a state of 999", [](auto& s) { s.animator.state = 999; }, false,
         "Can't read character [hero] animator: invalid state 999"},
        {"a negative state", [](auto& s) { s.animator.state = -1; }, false,
         "Can't read character [hero] animator: invalid state -1"},
    };
    // The state cases surround the valid range: FinalFacing is the last one accepted, 16 is one
    // past it, and -1 shows that the number is checked as signed.
    for (const Case& c : cases) {
        packwriter::CharacterSpec spec = walkingTo(everyTarget()[0]);
        c.damage(spec);
        const auto bytes = packwriter::characterRecord(spec);
        Hero hero;
        // A trajectory is under way before the read, a different command from the waypoint that
        // most records carry, so an accepted record has to replace it and a refused one has to
        // keep it.
        ASSERT_TRUE(hero.character().go2trajectory("river", false));
        const auto before = written(hero.character());
        LogWatch log;
        const int result = readFrom(hero.character(), bytes);
        if (c.accepted) {
            EXPECT_EQ(result, static_cast<int>(bytes.size())) << c.what;
            EXPECT_EQ(written(hero.character()), bytes) << c.what;
            // Accepted cases stop here, because the checks below are about refusals.
            continue;
        }
        EXPECT_LT(result, 0) << c.what;
        EXPECT_EQ(written(hero.character()), before) << c.what;
        if (c.message)
            EXPECT_TRUE(log.asError(c.message)) << c.what;
    }
}

} // namespace
