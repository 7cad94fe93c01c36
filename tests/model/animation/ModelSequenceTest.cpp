// A model's sequences on its real stacks: body and face texts played once or
// as idles with their messages, "$" groups through the scene's randomisation
// entry, the instance properties' rule slots and pending rules, and the
// immediate update a dialog asks for.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/TextUtils.h"
#include "model/Model.h"
#include "model/ModelScene.h"
#include "tests/input/ViewDoubles.h"
#include "tests/model/animation/SkeletonFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using namespace skeletontest;
using testsupport::LogWatch;

// A scene whose NPC randomisation groups are a table of (group, model data,
// texture set) -> body and face texts.
class NpcScene final : public InertGameObject, public ModelScene {
public:
    NpcScene() : InertGameObject("npcs") {}
    GameObjectKind kind() const override { return GameObjectKind::Scene; }
    const char* name() const override { return nameField(); }
    ObjectHandle ownerHandle() const override { return {}; }
    GameObject& sceneObject() override { return *this; }
    int32_t skyLightMode() const override { return 0; }
    ObjectHandle modelNamed(std::string_view) const override { return {}; }
    bool pickNpcSequences(std::string_view group, const char* modelData, int32_t textureSet, std::string& body,
                          std::string& face) override
    {
        // The question is recorded before the lookup, so a test can also check what was asked when
        // no entry matched.
        asked.emplace_back(std::string(group), modelData, textureSet);
        const auto found = entries.find({std::string(group), modelData, textureSet});
        // A miss leaves body and face as the caller passed them; only the return value tells the
        // two outcomes apart.
        if (found == entries.end())
            return false;
        std::tie(body, face) = found->second;
        return true;
    }

    using Key = std::tuple<std::string, std::string, int32_t>;
    // All three parts of the key must match exactly: an entry for texture set 0 does not answer
    // for set 5.
    std::map<Key, std::pair<std::string, std::string>> entries;
    std::vector<Key> asked;
};

// Counts the requests to stop the animator, which lets a test tell an operation that took over the
// model from one that failed beforehand.
class StoppingController : public viewtest::RecordingController {
public:
    void stopAnimator() override { ++stops; }
    int stops = 0;
};

class ModelSequence : public SkeletonTest {
protected:
    // The base set-up comes first because the assets are added to what it prepares, and start()
    // comes last so that it finds the map, the model and the animations already there.
    void SetUp() override
    {
        SkeletonTest::SetUp();
        addMap("default", {{"root", {1, 1, 1, 0, 0}}});
        addModel("man", meshOf({bone("root", word(0, 0)), bone("spine", word(1, 0)), bone("arm", word(2, 1))}));
        addAnimation("walk", golden(10, 1.0f));
        addAnimation("run", golden(8, 2.0f));
        addAnimation("wave", golden(6, 0.5f));
        // One frame: it compiles into no element.
        addAnimation("one", golden(1, 1.0f));
        start();
    }

    // A pushed model in view with a controller whose animator stops are counted.
    Model& hero(ModelScene* scene = nullptr)
    {
        // Every call adds another model to the fixture's list and leaves the earlier ones in
        // place, so each table row works on fresh stacks.
        models.push_back(std::make_unique<Model>(scene, fixture.slot("man"), "hero"));
        Model& model = *models.back();
        model.animation.setCore(core);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns a reference.
        EXPECT_TRUE(model.initialize(Matrix43::identity(), 0));
        model.push();
        model.flags |= modelflag::InView | modelflag::PotentiallyVisible;
        auto controller = std::make_unique<StoppingController>();
        // The pointer is taken before the controller is moved into the model; after the move the
        // local unique_ptr is null.
        stopping = controller.get();
        model.adoptController(std::move(controller));
        return model;
    }

    // The names of a stack's instances, oldest first, with their levels.
    static std::vector<std::string> playing(const AnimationStack& stack)
    {
        std::vector<std::string> out;
        for (const auto& instance : stack.instances)
            out.push_back(std::string(instance->name()) + "@" + std::to_string(instance->level));
        return out;
    }

    // Not owned. It refers to the controller of the latest hero() only, so a second call redirects
    // it, and it is usable only while that model keeps its controller.
    StoppingController* stopping = nullptr;
};

// Body texts play at level 0 and face texts at level 3, each leaving the other stack empty. A body
// idle needs two elements and otherwise falls back to playing once, so "[walk]" leaves 0 elements
// to repeat; a face idle accepts a single one and keeps 1.
TEST_F(ModelSequence, EachOperationPlaysOnItsStackAtItsLevelOnceOrAsAnIdle)
{
    using Operation = bool (Model::*)(const char*);
    struct Case {
        const char* what;
        Operation operation;
        const char* text;
        std::vector<std::string> body;
        std::vector<std::string> face;
        // Elements the stack keeps to play again when the sequence ends.
        std::size_t bodyRepeat;
        std::size_t faceRepeat;
        const char* message;
    };
    // The braces hold the text just as it was passed in, with its own square brackets.
    const char* const idleOfOne = "Animation idle must be at least 2 different animations or more. Don't use idle "
                                  "in case of single animation. (object [hero], model [man]), animation {[walk]}";
    const Case cases[] = {
        {"body once", &Model::sequence, "[walk] [run]", {"walk@0", "run@0"}, {}, 0, 0, nullptr},
        {"body idle", &Model::sequence_idle, "[walk] [run]", {"walk@0", "run@0"}, {}, 2, 0, nullptr},
        {"body idle of one animation plays it once", &Model::sequence_idle, "[walk]", {"walk@0"}, {}, 0, 0, idleOfOne},
        {"face once", &Model::face_sequence, "[wave]", {}, {"wave@3"}, 0, 0, nullptr},
        {"face idle", &Model::face_sequence_idle, "[wave] [run]", {}, {"wave@3", "run@3"}, 0, 2, nullptr},
        {"face idle of one animation is an idle", &Model::face_sequence_idle, "[wave]", {}, {"wave@3"}, 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model& model = hero();
        // Opened after hero(), so messages from building and pushing the model don't enter the
        // exact comparison below.
        LogWatch log;
        EXPECT_TRUE((model.*c.operation)(c.text));
        EXPECT_EQ(playing(model.animation.body), c.body);
        EXPECT_EQ(playing(model.animation.face), c.face);
        EXPECT_EQ(model.animation.body.repeatSequence.elements.size(), c.bodyRepeat);
        EXPECT_EQ(model.animation.face.repeatSequence.elements.size(), c.faceRepeat);
        EXPECT_TRUE(model.animation.flags & ModelAnimation::StackHoldsInstances);
        // Exactly one stop is expected even for the idle of one animation, which goes through the
        // plain sequence as its fallback.
        EXPECT_EQ(stopping->stops, 1) << "the controller's animator gives way";
        if (c.message)
            EXPECT_EQ(log.texts(), std::vector<std::string>{c.message});
        else
            EXPECT_TRUE(log.texts().empty());
    }
}

// An operation has to compile its text before it touches a stack or the controller. Otherwise a
// mistyped name would cut off whatever the model was playing.
TEST_F(ModelSequence, ATextThatDoesNotCompileLeavesTheStacksAndTheAnimatorAsTheyWere)
{
    using Operation = bool (Model::*)(const char*);
    struct Case {
        Operation operation;
        const char* text;
        std::vector<std::string> messages;
    };
    const char* const idleOfOne = "Animation idle must be at least 2 different animations or more. Don't use idle "
                                  "in case of single animation. (object [hero], model [man]), animation "
                                  "{[walk] [missing]}";
    // The place of the failing name decides the message: "[missing] [walk]" fails with nothing
    // compiled and gets the plain idle failure, whereas "[walk] [missing]" already has one
    // element. An empty face text counts as a failure too.
    const Case cases[] = {
        {&Model::sequence, "[missing]", {"Fail to play animation sequence for object [hero]"}},
        {&Model::sequence, "[walk", {"Fail to play animation sequence for object [hero]"}},
        {&Model::sequence_idle, "[missing] [walk]", {"Fail to play animation sequence IDLE for object [hero]"}},
        {&Model::sequence_idle, "[one]", {"Fail to play animation sequence IDLE for object [hero]"}},
        // One element compiled before the failing one: the idle message, then
        // the text again as a plain sequence, which fails too.
        {&Model::sequence_idle, "[walk] [missing]", {idleOfOne, "Fail to play animation sequence for object [hero]"}},
        {&Model::face_sequence, "[missing]", {"Fail to play face animation sequence for object [hero]"}},
        {&Model::face_sequence_idle, "[missing]", {"Fail to play face animation sequence IDLE for object [hero]"}},
        {&Model::face_sequence_idle, "", {"Fail to play face animation sequence IDLE for object [hero]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Model& model = hero();
        // Both stacks get known contents first, so that "left as they were" differs from "empty".
        ASSERT_TRUE(model.sequence("[run]"));
        ASSERT_TRUE(model.face_sequence("[wave]"));
        // The two sequences above have stopped the animator themselves; the count restarts so that
        // only the failing call is measured.
        stopping->stops = 0;
        LogWatch log;
        EXPECT_FALSE((model.*c.operation)(c.text));
        EXPECT_EQ(playing(model.animation.body), std::vector<std::string>{"run@0"});
        EXPECT_EQ(playing(model.animation.face), std::vector<std::string>{"wave@3"});
        EXPECT_EQ(stopping->stops, 0);
        // The compiler adds its own reports; the model's come in this order.
        std::vector<std::string> ours;
        for (const std::string& text : log.texts()) {
            if (std::find(c.messages.begin(), c.messages.end(), text) != c.messages.end())
                ours.push_back(text);
        }
        // Comparing whole lists checks order and repetition: a message logged twice would appear
        // twice in ours and fail.
        EXPECT_EQ(ours, c.messages);
    }
}

TEST_F(ModelSequence, ADollarTextPlaysTheBodyAndFaceTextsOfTheModelsEntryInTheGroup)
{
    NpcScene scene;
    // The keys carry the group name without its "$", which the model strips before it asks the
    // scene.
    scene.entries[{"guards", "man", 0}] = {"[walk] [run]", "[wave]"};
    scene.entries[{"guards", "man", 3}] = {"[run]", "[missing]"};
    struct Case {
        const char* text;
        int32_t textureSet;
        bool result;
        std::vector<std::string> body;
        std::vector<std::string> face;
        const char* message;
    };
    // The body text decides the result. Set 3 plays "[run]" and returns true though its face text
    // fails, while set 5 has no entry under ("guards", "man", 5), so nothing plays and the answer
    // is false.
    const Case cases[] = {
        {"$guards", 0, true, {"walk@0", "run@0"}, {"wave@3"}, nullptr},
        // The texture set of the first element picks the entry; a face text
        // that fails is logged and the answer stays true.
        {"$guards", 3, true, {"run@0"}, {}, "Fail to play face animation sequence for object [hero]"},
        {"$thieves",
         0,
         false,
         {},
         {},
         "Can't map object [hero] model [man] to group [$thieves]: Animation play failed"},
        {"$guards", 5, false, {}, {}, "Can't map object [hero] model [man] to group [$guards]: Animation play failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " with texture set " + std::to_string(c.textureSet));
        Model& model = hero(&scene);
        // The set is changed after the model is built and pushed, so the row passes only if the
        // model reads it when the sequence is requested.
        model.elements[0]->setTextureSet(c.textureSet);
        scene.asked.clear();
        LogWatch log;
        EXPECT_EQ(model.sequence(c.text), c.result);
        // Exactly one question per text, found or not. The ASSERT also guards the access to
        // asked[0] on the next line.
        ASSERT_EQ(scene.asked.size(), 1u);
        // Adding 1 to the text skips the "$", so "$guards" is expected to reach the scene as
        // "guards".
        EXPECT_EQ(scene.asked[0], (NpcScene::Key{c.text + 1, "man", c.textureSet}));
        EXPECT_EQ(playing(model.animation.body), c.body);
        EXPECT_EQ(playing(model.animation.face), c.face);
        if (c.message)
            EXPECT_TRUE(log.saw(c.message)) << testing::PrintToString(log.texts());
    }
    // Without a scene no group has an entry.
    Model& alone = hero();
    LogWatch log;
    EXPECT_FALSE(alone.sequence("$guards"));
    EXPECT_TRUE(log.saw("Can't map object [hero] model [man] to group [$guards]: Animation play failed"));
}

TEST_F(ModelSequence, ARuleSlotPlaysEachAnimationOfItsRuleTheLastOneStaying)
{
    // Builds a rule from (animation, speed) pairs in the order they will be played; the last pair
    // is therefore the one expected to be newest on the stack.
    auto rule = [](const char* name, std::vector<std::pair<const char*, float>> animations) {
        PropertyAnimationRule out;
        copyToField(out.name, name);
        for (const auto& [animation, speed] : animations) {
            PropertyRuleAnimation played;
            copyToField(played.name, animation);
            played.speed = speed;
            out.animations.push_back(played);
        }
        return out;
    };
    struct Case {
        const char* what;
        int32_t slot;
        bool result;
        // The newest body instance, its speed; empty when nothing plays.
        std::string newest;
        float speed;
    };
    // An empty slot and a wrong one differ in the result: -1 means there is nothing to do and
    // returns true, while an index outside the slots or a rule number without a rule returns
    // false. None of them may start an animation. In slot 2 "walk" still plays although "missing"
    // makes the result false.
    const Case cases[] = {
        {"a then b: b stays at its speed", 0, true, "run", 2.0f},
        {"a slot holding -1 plays nothing", 1, true, "", 0.0f},
        {"a failing animation fails the slot, the others still play", 2, false, "walk", 1.0f},
        {"a slot outside 0..15", 16, false, "", 0.0f},
        {"a negative slot", -1, false, "", 0.0f},
        {"a slot naming a rule the properties lack", 3, false, "", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model& model = hero();
        model.properties.rules.push_back(rule("go", {{"walk", 1.0f}, {"run", 2.0f}}));
        model.properties.rules.push_back(rule("bad", {{"walk", 1.0f}, {"missing", 1.0f}}));
        model.properties.ruleSlots.fill(-1);
        model.properties.ruleSlots[0] = 0;
        model.properties.ruleSlots[2] = 1;
        // Only rules 0 and 1 exist, so 7 is a valid-looking slot value that points past the end of
        // the rules.
        model.properties.ruleSlots[3] = 7;
        EXPECT_EQ(model.playRuleSlot(c.slot), c.result);
        if (c.newest.empty()) {
            EXPECT_TRUE(model.animation.body.instances.empty());
            continue;
        }
        // Calling back() on an empty vector is undefined, so the test stops here if nothing was
        // played.
        ASSERT_FALSE(model.animation.body.instances.empty());
        EXPECT_STREQ(model.animation.body.instances.back()->name(), c.newest.c_str());
        EXPECT_EQ(model.animation.body.instances.back()->speed, c.speed);
    }
}

// The reset gives each slot the rule of its own number and empties the slots beyond the rules.
// With three rules, slot 0 becomes 0, slot 2 holds 2 and slot 3 becomes -1.
TEST_F(ModelSequence, PendingRulesResetTheSlotsAndPlaySlotZeroOnly)
{
    Model& model = hero();
    for (const char* name : {"walk", "run", "wave"}) {
        PropertyAnimationRule rule;
        copyToField(rule.name, name);
        PropertyRuleAnimation played;
        copyToField(played.name, name);
        played.speed = 1.0f;
        rule.animations.push_back(played);
        model.properties.rules.push_back(rule);
    }
    // Every slot starts at 2, a value the reset has to change in slots 0 and 3. It also reveals
    // the order: had slot 0 been played before the reset, "wave" would be on the stack instead of
    // "walk".
    model.properties.ruleSlots.fill(2);
    model.flags |= modelflag::RulesPending;
    model.playPendingRules();
    EXPECT_FALSE(model.hasFlag(modelflag::RulesPending));
    EXPECT_EQ(model.properties.ruleSlots[0], 0);
    EXPECT_EQ(model.properties.ruleSlots[2], 2);
    EXPECT_EQ(model.properties.ruleSlots[3], -1);
    EXPECT_EQ(playing(model.animation.body), std::vector<std::string>{"walk@0"});
}

TEST_F(ModelSequence, AnimatingWhileEitherStackHoldsAnAnimationPastItsStart)
{
    Model& model = hero();
    EXPECT_FALSE(model.isAnimating());
    ASSERT_TRUE(model.face_sequence("[wave]"));
    EXPECT_FALSE(model.isAnimating()) << "still at its first frame";
    run(model, 1);
    EXPECT_TRUE(model.isAnimating());
    // A second model whose face stack is unused, so that the body stack alone has to make it count
    // as animating.
    Model& other = hero();
    ASSERT_TRUE(other.sequence("[walk]"));
    run(other, 1);
    EXPECT_TRUE(other.isAnimating());
}

TEST_F(ModelSequence, AnImmediateUpdateRunsEveryPhaseWithoutTimePassingEvenWhenTheModelSleeps)
{
    struct Case {
        const char* what;
        bool sleeping;
    };
    for (const Case c : {Case{"awake", false}, Case{"sleeping", true}}) {
        SCOPED_TRACE(c.what);
        Model& model = hero();
        ASSERT_TRUE(model.sequence("[walk]"));
        // Out of view in both rows. The awake row shows that the immediate update does not depend
        // on visibility; the sleeping row adds the flag that makes the ordinary phases skip such a
        // model.
        model.flags &= ~(modelflag::InView | modelflag::PotentiallyVisible);
        if (c.sleeping)
            model.flags2 |= modelflag2::UpdateWhenVisible;
        const int32_t root = model.findBone("root");
        // Checked before the cast below, which would turn a negative result into a huge index.
        ASSERT_GE(root, 0);
        // A reference, not a copy: the later checks read the pose as each update leaves it.
        const Matrix43& rootPose = model.animation.skeleton.bones[static_cast<std::size_t>(root)].model;
        CurrentTime later = step(0.5);
        // The clocks are moved well away from the start, so an update that used them would not
        // leave the walk at position 0.
        later.game.time = later.world.time = 3.0;
        if (c.sleeping) {
            // The phases of a frame leave a sleeping model as it is.
            model.updateSubStep(later, 0);
            model.updateSubStepLate(later, 0);
            expectNear(rootPose.translation(), {0.0f, 0.0f, 0.0f});
        }
        // Set by hand, so that finding it cleared afterwards proves the immediate update got as
        // far as the phase that clears it.
        model.flags |= modelflag::BoundsDirty;
        model.updateImmediately(later);
        // The walk's first frame, reached with no time passing.
        expectNear(rootPose.translation(), {1.0f, 0.5f, 0.0f});
        // The instance has not advanced although the time passed in came from step(0.5): the pose
        // is evaluated where the animation stands.
        EXPECT_EQ(model.animation.body.instances.front()->position, 0.0);
        EXPECT_TRUE(model.hasFlag(modelflag::ForceAnimationUpdate));
        EXPECT_FALSE(model.hasFlag(modelflag::BoundsDirty)) << "the render-state phase took the bones";
    }
}

} // namespace
