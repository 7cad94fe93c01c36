// A model's saved record with its character controller: the controller's kind
// and record inside the model's, read back whole or refused whole.

#include <gtest/gtest.h>

#include <string>

#include "character/Character.h"
#include "tests/character/CharacterFixture.h"
#include "tests/character/RecordSupport.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/ControllerWriter.h"
#include "tools/packwriter/ModelSaveWriter.h"

namespace {

using charactertest::Hero;
using recordtest::Bytes;
using recordtest::readFrom;
using recordtest::written;
using testsupport::LogWatch;

// Builds model records with a controller record nested inside, reads them into models and checks
// what those models write back. A crouched character is the sound starting point, and the refusal
// cases each spoil one part of it or swap in another controller. A read returns the number of
// bytes used, or a negative number when it refuses the record. Since a refusal must change
// nothing, those tests write the model out before and after and compare the bytes.
packwriter::ModelSave savedHero(const packwriter::CharacterSpec& character)
{
    packwriter::ModelSave save;
    save.name = "hero";
    // Element 9 is the x of the translation, which is why the smoother is later expected to start
    // at (4, 0, 0).
    save.world[9] = 4.0f;
    // The bits a read sets, so that what it reads writes back unchanged.
    save.flags = modelflag::LightingDirty | modelflag::ElementLightsDirty | modelflag::VisibilityDirty |
                 modelflag::PhysicsSync | modelflag::Controlled;
    save.flags2 = modelflag2::MaterialParametersPending;
    // The kind decides how the nested record is read, so it has to match the record stored on the
    // next line.
    save.controllerKind = ModelController::CharacterType;
    save.controllerState = packwriter::characterRecord(character);
    return save;
}

// The crouch is stored twice, as a control bit and as the stance in the animator's first state
// value. Change both together to keep the record consistent.
packwriter::CharacterSpec crouchedCharacter()
{
    packwriter::CharacterSpec spec;
    spec.control = Character::CrouchBit;
    spec.animator.flags = CharacterAnimator::RestoredBit;
    spec.animator.control.state[0] = STANCE_CROUCH;
    spec.handlers = {"", "near", ""};
    return spec;
}

TEST(CharacterModelRecord, AModelReadsItsCharacterAndWritesTheSameBytes)
{
    const Bytes bytes = packwriter::modelSave(savedHero(crouchedCharacter()));
    Model model("hero");
    ASSERT_EQ(readFrom(model, bytes), static_cast<int>(bytes.size()));
    ASSERT_NE(model.controller(), nullptr);
    EXPECT_TRUE(model.hasFlag(modelflag::Controlled));
    EXPECT_TRUE(model.controller()->isCrouch());
    EXPECT_EQ(model.controller()->smoother.value, (Vector{4, 0, 0})) << "the smoother starts where the model is";
    // What the model writes reads into another model and writes the same bytes.
    const Bytes again = written(model);
    // Starts under another name, so equal bytes also need the name to come from the record.
    Model copy("copy");
    ASSERT_EQ(readFrom(copy, again), static_cast<int>(again.size()));
    EXPECT_EQ(written(copy), again);
    EXPECT_TRUE(copy.controller()->isCrouch());
}

// Starts from a live controller instead of a built record. The run state comes from the toggle
// alone, so isRun on the copy shows that the toggle was saved.
TEST(CharacterModelRecord, AModelWithAControllerSavesItsKindAndRecord)
{
    Hero hero;
    hero.character().setCrouch(true);
    hero.character().flipRun();
    int result = 0;
    const Bytes bytes = written(hero.model, &result);
    ASSERT_EQ(result, static_cast<int>(bytes.size()));
    Model copy("copy");
    ASSERT_EQ(readFrom(copy, bytes), static_cast<int>(bytes.size()));
    ASSERT_NE(copy.controller(), nullptr);
    EXPECT_TRUE(copy.controller()->isCrouch());
    EXPECT_TRUE(copy.controller()->isRun());
}

TEST(CharacterModelRecord, DamagedControllersAreRefusedWithTheModelAsItWas)
{
    packwriter::CharacterSpec longName = crouchedCharacter();
    longName.handlers[0] = std::string(128, 'h');
    packwriter::CharacterSpec command = crouchedCharacter();
    // The flag announces a saved target in the record, so it is set together with the target
    // itself.
    command.animator.flags |= CharacterAnimator::TargetBit;
    command.animator.target = packwriter::ControllerTargetSpec{};
    command.animator.target->type = 9;
    struct Case {
        const char* what;
        packwriter::ModelSave save;
        const char* message;
    };
    packwriter::ModelSave boat = savedHero(crouchedCharacter());
    // Kind and record are both switched to the boat, which leaves the overlong name as the reason
    // for refusal.
    boat.controllerKind = ModelController::BoatControlType;
    packwriter::BoatSpec longBoatName;
    longBoatName.handlers[2] = std::string(128, 'h');
    boat.controllerState = packwriter::boatRecord(longBoatName);
    packwriter::ModelSave unknown = savedHero(crouchedCharacter());
    // Only the kind changes; the nested record is still a sound character.
    unknown.controllerKind = 4;
    // A null message means that only the refusal is checked, not what was logged.
    const Case cases[] = {
        {"a handler name of 128", savedHero(longName), nullptr},
        {"a saved command of an unknown kind", savedHero(command), "Can't create INVALID controller type 9"},
        {"a boat with a handler name of 128", boat, nullptr},
        {"kind 4", unknown, "Can't read model [hero]: controller kind 4 can't be restored"},
    };
    for (const Case& c : cases) {
        Model model("hero");
        const Bytes before = written(model);
        LogWatch log;
        EXPECT_LT(readFrom(model, packwriter::modelSave(c.save)), 0) << c.what;
        // The model had no controller before the read, so one built before the failure must not
        // stay behind.
        EXPECT_EQ(model.controller(), nullptr) << c.what;
        EXPECT_EQ(written(model), before) << c.what;
        if (c.message)
            EXPECT_TRUE(log.asError(c.message)) << c.what;
    }
}

TEST(CharacterModelRecord, EveryTruncationKeepsTheModelsController)
{
    const Bytes bytes = packwriter::modelSave(savedHero(crouchedCharacter()));
    // One hero serves all the lengths, with an item where the record has a crouch, so a partly
    // applied record would show in its bytes.
    Hero hero;
    hero.character().setItem(true);
    const Bytes before = written(hero.model);
    // Runs from the empty input up to one byte short of the whole record.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        EXPECT_LT(readFrom(hero.model, Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n))), 0) << n;
        // Stops at the first difference, because later lengths would be compared against an
        // already changed model.
        ASSERT_EQ(written(hero.model), before) << n;
    }
    EXPECT_TRUE(hero.character().isItem());
}

} // namespace
