// Walking models choosing their animations from packaged ".adb" rules: binding
// the rules named after the object or the plain ones, the best score winning with
// ties drawn from an injected source, sequences played once per change on the
// body and face stacks, the walk/run blend-in, the channel exclusions, "stand_item"
// names taken from the linked model, and every failure's message.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "model/Model.h"
#include "model/animation/AnimationControl.h"
#include "tests/model/SeamScene.h"
#include "tests/model/animation/SkeletonFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/AnimationWriter.h"
#include "tools/packwriter/ControllerWriter.h"

namespace {

using namespace skeletontest;
using packwriter::AnimRuleSpec;
using packwriter::AnimRulesSpec;
using testsupport::LogWatch;

// Leaves an attribute open: it admits every value from 0 to 31 but scores only 1.
constexpr uint32_t RuleAny = 0xFFFFFFFFu;

// The mask that admits exactly one value, which scores 10; v must stay within 0 to 31 for the
// shift to be defined.
constexpr uint32_t valueBit(int v)
{
    return 1u << v;
}

// The length counts as seconds unless the flags hold LengthIsRepetitions, when it counts passes of
// the 0.96 s duration: a length of 2 then plays for 1.92 s.
packwriter::SequenceElement ruleElement(const std::string& name, double blend = 0.3, double length = 1.0,
                                        uint32_t flags = 0)
{
    packwriter::SequenceElement e;
    e.name = name;
    e.duration = 0.96;
    e.blendPeriod = blend;
    e.playLength = length;
    e.flags = flags;
    return e;
}

// Every element gets the default blend of 0.3 and length of 1.0; a test that needs other values
// fills the elements itself.
AnimRuleSpec makeRule(std::array<uint32_t, 5> masks, std::vector<std::string> names)
{
    AnimRuleSpec r;
    r.masks = masks;
    for (const std::string& name : names)
        r.elements.push_back(ruleElement(name));
    return r;
}

// Stand, walk, forward, no action, middle look: exactly.
constexpr std::array<uint32_t, 5> Walking{valueBit(1), valueBit(2), valueBit(1), valueBit(0), valueBit(1)};
// Scores 5 against any state within the vocabularies, so it wins only where no more exact rule
// matches; the same state gives Walking 50.
constexpr std::array<uint32_t, 5> Anything{RuleAny, RuleAny, RuleAny, RuleAny, RuleAny};

// Tests add their rule files first, then call start(), and only then place models and bind
// controls to them with walker().
class ControlRules : public SkeletonTest {
protected:
    void SetUp() override
    {
        SkeletonTest::SetUp();
        // Sends the ".adb" files to a path of their own, beside what the base fixture already set
        // up.
        fixture.extraRules += ".adb >> anims\r\n";
        // The jaw is set in the fourth column only and the root in the first three. That is why
        // "talk", played on channel 3, is made to move the jaw and every other animation the root.
        addMap("default", {{"jaw", {0, 0, 0, 1, 0}}, {"root", {1, 1, 1, 0, 0}}});
        addModel("man", meshOf({bone("root", word(0, 0)), bone("jaw", word(1, 0))}));
        for (const char* name : {"idle", "walk", "walk_fast", "run", "stroll", "talk", "hold_cup", "hold_cup_fast"})
            addAnimation(name, translating(25, {name == std::string("talk") ? "jaw" : "root"}));
    }
    void TearDown() override
    {
        // The scene holds plain pointers to the placed models, so they are dropped before the base
        // fixture tears down.
        scene.models.clear();
        SkeletonTest::TearDown();
    }
    // Adds to the package that start() works from, so it has to come before that call.
    void addRules(const std::string& name, const AnimRulesSpec& rules)
    {
        fixture.package.add(".adb", "", name, packwriter::animationRulesFile(rules));
    }
    // A model of the scene on this test's animation core, pushed in view.
    Model& place(const char* name, const char* data = "man")
    {
        // The model lives on the heap behind its own pointer, so the reference returned stays good
        // when later calls make the list grow.
        models.push_back(std::make_unique<Model>(&scene, fixture.slot(data), name));
        Model& model = *models.back();
        // Set before initialize, so that the model comes up on this test's core.
        model.animation.setCore(core);
        EXPECT_TRUE(model.initialize(Matrix43::identity(), 0));
        model.push();
        model.flags |= modelflag::InView | modelflag::PotentiallyVisible;
        // The scene finds linked models by searching this list; without the entry a "stand_item"
        // name could never find its child.
        scene.models.push_back(&model);
        return model;
    }
    // A control of the model, bound to `rules`, active and walking forward.
    std::unique_ptr<AnimationControl> walker(Model& model, const char* rules = "man")
    {
        // Sets only movement and direction. The Walking masks match in full only because a new
        // state already has a standing stance, no action and a middle look.
        auto control = std::make_unique<AnimationControl>(&model);
        // The source captures the fixture, so a control must not outlive its test.
        control->random = [this] { return draw(); };
        control->setRules(rules);
        control->setActive(true);
        control->state.setMovement(MOVEMENT_WALK);
        control->state.set(ATTRIBUTE_DIRECTION, DIRECTION_FW);
        return control;
    }
    // Hands out the scripted numbers in order, then 0, which picks the first of the tied rules.
    // The count tells a test how many channels drew.
    int draw()
    {
        ++draws;
        if (scripted.empty())
            return 0;
        const int next = scripted.front();
        scripted.pop_front();
        return next;
    }
    // Lists the names in the order they were appended, so back() is the sequence started last.
    static std::vector<std::string> playing(const AnimationStack& stack)
    {
        std::vector<std::string> out;
        for (const auto& instance : stack.instances)
            out.emplace_back(instance->name());
        return out;
    }

    modeltest::SeamScene scene;
    std::deque<int> scripted;
    int draws = 0;
};

// On channel 0 the walking state scores 5, 50 and -1 for the three rules: the last has four exact
// masks but wants stance 0.
TEST_F(ControlRules, TheBestScoringRulePlaysOnTheBodyAndFaceWhileOtherChannelsStayReset)
{
    AnimRulesSpec rules;
    rules.channels[0] = {makeRule(Anything, {"idle"}), makeRule(Walking, {"walk"}),
                         makeRule({valueBit(0), valueBit(2), valueBit(1), valueBit(0), valueBit(1)}, {"run"})};
    // Channels 1, 2 and 4 get rules that would match, so their staying reset comes from the
    // control and not from a lack of candidates.
    rules.channels[1] = {makeRule(Anything, {"stroll"})};
    rules.channels[2] = {makeRule(Anything, {"stroll"})};
    rules.channels[3] = {makeRule(Anything, {"talk"})};
    rules.channels[4] = {makeRule(Anything, {"stroll"})};
    addRules("man", rules);
    start();
    Model& hero = place("hero");
    auto control = walker(hero);
    // Cleared so that the bit checked below can come only from this update.
    hero.animation.flags = 0;
    ASSERT_TRUE(control->update());
    EXPECT_EQ(control->ruleIndex[0], 1) << "50 beats 5; one excluded attribute rules a rule out";
    EXPECT_EQ(playing(hero.animation.body), std::vector<std::string>{"walk"});
    EXPECT_EQ(hero.animation.body.instances[0]->level, 0);
    EXPECT_EQ(control->ruleIndex[3], 0);
    EXPECT_EQ(playing(hero.animation.face), std::vector<std::string>{"talk"});
    EXPECT_EQ(hero.animation.face.instances[0]->level, 3);
    for (int channel : {1, 2, 4})
        EXPECT_EQ(control->ruleIndex[static_cast<std::size_t>(channel)], AnimationControl::ResetRule) << channel;
    EXPECT_TRUE(hero.animation.flags & ModelAnimation::StackHoldsInstances) << "the newly-played bit";
    EXPECT_EQ(control->state.flags & AnimationControlState::ChangedBit, 0u);
    EXPECT_FLOAT_EQ(control->blendIn[0], 0.3f);
    EXPECT_FLOAT_EQ(control->playTime[0], 1.0f);
    // Channels 0 and 3 each draw once, even though each has a single best rule.
    EXPECT_EQ(draws, 2) << "one draw per channel with candidates";

    // The first update cleared the changed bit, so this one succeeds without choosing again.
    ASSERT_TRUE(control->update());
    EXPECT_EQ(hero.animation.body.instances.size(), 1u) << "no change, nothing appended";
    // Running is movement 3, which the Walking mask lacks, so only the open rule "idle" is left,
    // with a score of 5.
    control->state.setMovement(MOVEMENT_RUN);
    ASSERT_TRUE(control->update());
    EXPECT_EQ(control->ruleIndex[0], 0);
    EXPECT_EQ(playing(hero.animation.body).back(), "idle");
    EXPECT_EQ(hero.animation.face.instances.size(), 1u) << "the face's rule is unchanged: left playing";
}

// The drawn number is reduced by the count of tied rules, and the rest picks among them in file
// order.
TEST_F(ControlRules, EqualScoresAreDrawnFromTheInjectedSourceAndAChangeBackStillCounts)
{
    AnimRulesSpec rules;
    // "idle" matches too but scores 5, so the tie is between rules 1, 2 and 3 only.
    rules.channels[0] = {makeRule(Anything, {"idle"}), makeRule(Walking, {"walk"}), makeRule(Walking, {"walk_fast"}),
                         makeRule(Walking, {"stroll"})};
    addRules("man", rules);
    start();
    Model& hero = place("hero");
    auto control = walker(hero);
    // 4 modulo 3 is 1, the second of the tied rules, which is rule 2.
    scripted = {4};
    ASSERT_TRUE(control->update());
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(control->ruleIndex[0], 2) << "draw 4 of three candidates picks the second";
    EXPECT_EQ(playing(hero.animation.body).back(), "walk_fast");
    EXPECT_EQ(control->ruleIndex[3], -1) << "no rule: nothing appended";
    EXPECT_TRUE(hero.animation.face.instances.empty());

    // The look ends where it began, but each set marks the state as changed, so the next update
    // chooses and draws again.
    control->state.set(ATTRIBUTE_LOOK, LOOK_LOW);
    control->state.set(ATTRIBUTE_LOOK, LOOK_MIDDLE);
    // 2 modulo 3 is 2, the third of the tied rules: rule 3, "stroll". A new rule index is needed
    // here for a sequence to be appended.
    scripted = {2};
    ASSERT_TRUE(control->update());
    EXPECT_EQ(draws, 2) << "changed and back still evaluates";
    EXPECT_EQ(control->ruleIndex[0], 3);
    EXPECT_EQ(playing(hero.animation.body).back(), "stroll");
}

TEST_F(ControlRules, AWalkRunTransitionForcesASecondOfBlendUnlessALaterChangeClearedIt)
{
    AnimRulesSpec rules;
    // Made without names because makeRule can't give an element its own length or flags; the
    // elements are assigned next.
    AnimRuleSpec walking = makeRule(Walking, {});
    walking.elements = {ruleElement("walk", 0.3, 2.0, AnimationSequenceElement::LengthIsRepetitions)};
    // The direction is left open so that this rule still matches when the test later turns the run
    // to forward-left.
    AnimRuleSpec running = makeRule({valueBit(1), valueBit(3), RuleAny, valueBit(0), valueBit(1)}, {});
    running.elements = {ruleElement(
        "run", 0.25, 2.0, AnimationSequenceElement::LengthIsRepetitions | AnimationSequenceElement::RandomStart)};
    rules.channels[0] = {walking, running};
    addRules("man", rules);
    start();
    Model& hero = place("hero");
    auto control = walker(hero);
    ASSERT_TRUE(control->update());
    EXPECT_FLOAT_EQ(control->playTime[0], 1.92f) << "two repetitions of 0.96 s";

    control->state.setMovement(MOVEMENT_RUN);
    ASSERT_TRUE(control->update());
    EXPECT_EQ(control->ruleIndex[0], 1);
    // The transition replaces the element's own blend of 0.25 s.
    EXPECT_FLOAT_EQ(control->blendIn[0], 1.0f);
    // 0.92 is 2 × 0.96 less 1.0, so the amount taken off is a whole 1, not the 0.96 s of one pass.
    EXPECT_FLOAT_EQ(control->playTime[0], 0.92f) << "a random start plays a repetition less";
    EXPECT_TRUE(control->state.flags & AnimationControlState::WalkToRunBit) << "the transition bit stays";

    // Back to walking, then running again with a new direction in the same copy.
    AnimationControl source(&hero);
    // This second control is never updated; it only carries a state. Its fields are written
    // directly, not through the setters, so setState has to find the differences itself and mark
    // them on the receiving control.
    source.state = control->state;
    source.state.movement = MOVEMENT_WALK;
    control->setState(source);
    ASSERT_TRUE(control->update());
    EXPECT_FLOAT_EQ(control->blendIn[0], 1.0f) << "run to walk";
    // Movement and direction change in one copy. The movement alone would mark a walk-to-run
    // transition, but the direction is taken after it and leaves just the changed bit.
    source.state.movement = MOVEMENT_RUN;
    source.state.direction = DIRECTION_FW_LEFT;
    control->setState(source);
    EXPECT_EQ(control->state.flags, AnimationControlState::ChangedBit) << "the direction's change lost the bit";
    ASSERT_TRUE(control->update());
    EXPECT_EQ(control->ruleIndex[0], 1);
    // With the transition bit gone, the element's own blend counts again.
    EXPECT_FLOAT_EQ(control->blendIn[0], 0.25f);
}

// The name tried first is the rules' name, a dot and the object's name: "man.hero" exists and
// binds, while "man.guard" doesn't, so the guard falls back to "man".
TEST_F(ControlRules, RulesNamedAfterTheObjectComeFirstThenThePlainName)
{
    AnimRulesSpec plain;
    plain.channels[0] = {makeRule(Walking, {"walk"})};
    AnimRulesSpec own;
    own.channels[0] = {makeRule(Walking, {"stroll"})};
    addRules("man", plain);
    addRules("man.hero", own);
    start();
    Model& hero = place("hero");
    Model& guard = place("guard");
    LogWatch log;
    auto heroControl = walker(hero);
    auto guardControl = walker(guard);
    EXPECT_STREQ(heroControl->rulesName, "man.hero");
    EXPECT_STREQ(guardControl->rulesName, "man");
    EXPECT_TRUE(log.texts().empty()) << "the composite name is looked for quietly";
    ASSERT_TRUE(heroControl->update());
    ASSERT_TRUE(guardControl->update());
    EXPECT_EQ(playing(hero.animation.body), std::vector<std::string>{"stroll"});
    EXPECT_EQ(playing(guard.animation.body), std::vector<std::string>{"walk"});

    // A composite name of 127 characters is requested; one past it is not (no
    // slot is made for it cut), and the plain name binds.
    const std::string fits(123, 'f');
    // "man." takes four characters, so 123 more make 127, the longest name requested, and 124 make
    // 128, one too many.
    const std::string over(124, 'o');
    auto fitting = walker(place(fits.c_str()));
    auto overlong = walker(place(over.c_str()));
    AnimCtrlRulesManager& rules = core.rules();
    // No such file exists, yet the entry does: the request itself made it, which shows that the
    // long name was tried before the plain one.
    EXPECT_NE(rules.find(("man." + fits).c_str()), nullptr);
    // Looks for the name cut to 127 characters, the entry that would exist if the overlong name
    // had been shortened and requested anyway.
    EXPECT_EQ(rules.find(("man." + over).substr(0, 127).c_str()), nullptr);
    EXPECT_STREQ(fitting->rulesName, "man");
    EXPECT_STREQ(overlong->rulesName, "man");
    EXPECT_TRUE(overlong->flags & AnimationControl::RulesBoundBit);

    // Both "nobody.hero" and "nobody" fail, but only the plain name's failure is logged, followed
    // by an error that names the object and its model.
    heroControl->setRules("nobody");
    EXPECT_FALSE(heroControl->flags & AnimationControl::RulesBoundBit) << "a failed bind unbinds";
    EXPECT_TRUE(log.saw("Fail while create anim rules data [nobody]: Resource file [nobody.adb] not found"));
    EXPECT_FALSE(log.saw("Fail while create anim rules data [nobody.hero]: Resource file [nobody.hero.adb] not found"));
    EXPECT_TRUE(log.asError("Object [hero]: Required animation rules map [nobody] for model [man]"));
    // Gives the update a change to act on, so that it fails for the lack of rules.
    heroControl->state.setMovement(MOVEMENT_IDLE);
    EXPECT_FALSE(heroControl->update());
    // Binds good rules again, so that being inactive is the only reason left for the next update
    // to fail.
    heroControl->setRules("man");
    heroControl->setActive(false);
    EXPECT_FALSE(heroControl->update()) << "inactive";
}

// Covers two failures: rules that can't be read, which stop the update as a whole, and a sequence
// that can't be played, which fails the result but not the other channels.
TEST_F(ControlRules, DamagedRulesAndUnplayableSequencesFailTheUpdate)
{
    AnimRulesSpec broken;
    broken.ruleCounts[3] = -1;
    addRules("broken", broken);
    AnimRulesSpec ghost;
    // Has a good rule file whose animation doesn't exist, so the failure comes only when the
    // sequence is appended.
    ghost.channels[0] = {makeRule(Walking, {"ghost"})};
    ghost.channels[3] = {makeRule(Anything, {"talk"})};
    addRules("ghost", ghost);
    start();
    Model& hero = place("hero");
    LogWatch log;
    auto damaged = walker(hero, "broken");
    EXPECT_TRUE(damaged->flags & AnimationControl::RulesBoundBit) << "bound by name; read on first update";
    EXPECT_FALSE(damaged->update());
    EXPECT_TRUE(log.saw("Failed read animation rules [broken] data"));
    // A second try fails as well: damaged rules are not taken for rules without a match.
    EXPECT_FALSE(damaged->update());

    // Channel 0 fails on its missing animation while channel 3 still starts "talk", and the update
    // returns false all the same.
    auto control = walker(hero, "ghost");
    EXPECT_FALSE(control->update());
    EXPECT_TRUE(log.asError("Fail to append control animation sequence for object [hero]"));
    EXPECT_EQ(playing(hero.animation.face), std::vector<std::string>{"talk"}) << "the next channel goes on";
}

// A channel's choice becomes -1 when a channel listed in its row holds a rule index above 0.
TEST_F(ControlRules, TheExclusionTableDropsChoicesOfChannelsWhoseListedChannelHoldsARule)
{
    // The row is the channel that chooses, the column the channel that can exclude it. Row 0 lists
    // channels 1 and 2, row 1 lists itself, row 2 lists channel 3, and the last two rows list
    // nothing.
    const bool expected[5][5] = {{false, true, true, false, false},
                                 {false, true, false, false, false},
                                 {false, false, false, true, false},
                                 {false, false, false, false, false},
                                 {false, false, false, false, false}};
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 5; ++column)
            EXPECT_EQ(AnimationControl::excludes(row, column), expected[row][column]) << row << "," << column;

    AnimRulesSpec rules;
    rules.channels[0] = {makeRule(Walking, {"walk"})};
    rules.channels[3] = {makeRule(Anything, {"talk"})};
    addRules("man", rules);
    start();
    Model& hero = place("hero");
    struct Case {
        // The rule index each of the five channels holds before the update, then what channels 0
        // and 3 must hold after it.
        std::array<int32_t, 5> indices;
        int32_t body;
        int32_t face;
    };
    const Case cases[] = {
        {{-2, 1, -2, -2, -2}, -1, 0}, // row 0 lists channel 1
        {{-2, -2, 2, -2, -2}, -1, 0}, // and channel 2
        {{-2, 0, 0, -2, -2}, 0, 0},   // a rule index of 0 is not above 0
        {{-2, -2, -2, 4, -2}, 0, 0},  // row 0 does not list channel 3 (nor row 3 itself)
        {{-2, 3, 3, -2, 3}, -1, 0},   // row 3 lists nothing
    };
    for (const Case& c : cases) {
        // An update never chooses for channels 1, 2 and 4, so indices on them can be set up only
        // by reading a stored control.
        packwriter::AnimationControlSpec spec;
        // Without the changed bit the update would leave the stored indices as they are and choose
        // nothing.
        spec.stateFlags = AnimationControlState::ChangedBit;
        spec.state = {STANCE_STAND, MOVEMENT_WALK, DIRECTION_FW, 0, LOOK_MIDDLE};
        // The record brings the active and bound bits itself, so neither setRules nor setActive is
        // called; the rules are found by the stored name.
        spec.flags = AnimationControl::ActiveBit | AnimationControl::RulesBoundBit;
        spec.ruleIndex = c.indices;
        spec.rulesName = "man";
        packwriter::Bytes bytes = packwriter::animationControlRecord(spec);
        MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
        // This control gets no scripted source. Each evaluated channel has only one matching rule,
        // so the draw can't change the result.
        AnimationControl control(&hero);
        ASSERT_GT(control.read(stream), 0);
        EXPECT_TRUE(control.update());
        EXPECT_EQ(control.ruleIndex[0], c.body) << c.indices[1] << c.indices[2] << c.indices[3];
        EXPECT_EQ(control.ruleIndex[3], c.face);
    }
}

// With the "stand_item" stance an element's name is completed with the name of the model linked to
// this one: it replaces a "*", or goes at the end when there is none.
TEST_F(ControlRules, StandItemNamesComeFromTheLinkedModel)
{
    AnimRulesSpec rules;
    // 126 characters with the star; putting "cup" in its place makes 128, one over the limit.
    const std::string longName = std::string(125, 'a') + "*";
    // Standing with an item while walking, only the first rule matches, with 10 + 4 × 1 = 14. Once
    // the model runs, the second scores 10 + 10 + 3 = 23 and wins.
    rules.channels[0] = {makeRule({valueBit(2), RuleAny, RuleAny, RuleAny, RuleAny}, {"hold_*_fast", "hold_"}),
                         makeRule({valueBit(2), valueBit(3), RuleAny, RuleAny, RuleAny}, {longName})};
    addRules("man", rules);
    start();
    Model& hero = place("hero");
    auto control = walker(hero);
    control->state.set(ATTRIBUTE_STANCE, STANCE_STAND_ITEM);
    LogWatch log;
    // Nothing is linked to the hero yet, so the names can't be completed and no sequence is
    // appended.
    EXPECT_FALSE(control->update());
    EXPECT_TRUE(log.asError("Stand Item require attached child object for model [hero] (man)"));
    EXPECT_EQ(control->ruleIndex[0], 0) << "the channel keeps its new rule";
    EXPECT_TRUE(hero.animation.body.instances.empty());

    Model& cup = place("cup");
    // The child has to be placed in the scene as well as linked, because the search goes through
    // the scene's models and compares their link targets.
    cup.link.set(&hero, "", Matrix43::identity());
    // The channel already holds rule 0 and the state hasn't changed, so an update alone would not
    // try again. Switching the control off and on makes it choose and play anew.
    control->setActive(false);
    control->setActive(true);
    EXPECT_TRUE(control->update());
    EXPECT_EQ(playing(hero.animation.body), (std::vector<std::string>{"hold_cup_fast", "hold_cup"}));

    // Past 127 characters the name is cut; a missing animation names the child.
    control->state.setMovement(MOVEMENT_RUN);
    EXPECT_FALSE(control->update());
    EXPECT_EQ(control->ruleIndex[0], 1);
    // The 125 letters and the first two of "cup" make 127; the last letter is lost.
    const std::string cut = std::string(125, 'a') + "cu";
    EXPECT_TRUE(log.asError("Can't find animation [" + cut + "] for object [cup] (man)"));
    // The two sequences from the earlier update are still there, and nothing was added to them.
    EXPECT_EQ(hero.animation.body.instances.size(), 2u) << "the failed sequence is not played";
}

} // namespace
