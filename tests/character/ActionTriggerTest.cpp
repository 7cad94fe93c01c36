// The action rule: a model crossing an action trigger walks to the trigger's
// model pose when it walks already, the pose takes it and the draw reaches the
// pose's chance, only as the trigger's first occupant; anything else crosses
// without effect and no action trigger raises a script event.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "character/Character.h"
#include "character/CharacterAnimator.h"
#include "character/TriggerStatic.h"
#include "character/TriggersCore.h"
#include "core/GameCore.h"
#include "model/Model.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/WaypointData.h"
#include "script/ScriptCore.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using objecttest::TestObject;
using testsupport::LogWatch;

// A scene whose models are described by the test and whose walks are noted.
class ActionScene final : public Scene {
public:
    ActionScene() : Scene("square") {}
    // Releasing here rather than leaving it to the base destructor means the overrides and the
    // recording containers below still exist while release() runs.
    ~ActionScene() override { release(); }

    // Looks the object up by name. An object without an entry in models yields false and leaves
    // out untouched, which is how a test presents something the scene cannot describe.
    bool describeActionModel(GameObject& object, ActionModel& out) override
    {
        const auto found = models.find(object.name());
        if (found == models.end())
            return false;
        out = found->second;
        return true;
    }
    bool walkToAction(GameObject& model, const char* poseName) override
    {
        walks.emplace_back(model.name(), poseName);
        return true;
    }
    // Notes the question before answering, so refused entries are recorded too. The answer is
    // whatever the test last put in randomizedTakes.
    bool applyNpcRandomization(GameObject& model, const ActionPose& pose, bool firstEntry) override
    {
        randomized.emplace_back(pose.models, firstEntry);
        return randomizedTakes;
    }

    std::map<std::string, ActionModel> models;
    std::vector<std::pair<std::string, std::string>> walks;
    std::vector<std::pair<std::string, bool>> randomized;
    bool randomizedTakes = false;
};

// The defaults describe a model that qualifies in every respect but its resource. Each test turns
// off one flag or changes the resource to isolate a single reason for refusal.
ActionModel walking(const char* resource, bool moving = true, bool takesPart = true)
{
    ActionModel model;
    model.moving = moving;
    model.actionTriggers = takesPart;
    model.resource = resource;
    return model;
}

class ActionTriggers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The waypoint data has to exist before addPose, which adds to it.
        scene.waypointData = std::make_unique<WaypointDataInstance>();
        addPose("bench", "^npc", 0);
        scene.models["anna"] = walking("npc");
        scene.models["boris"] = walking("npc");
        // The hook reads draw at the moment of the call, so a test can change the number after
        // SetUp, and draws shows whether the rule asked for one at all.
        scene.triggers.random = [this] {
            ++draws;
            return draw;
        };
        LogWatch quiet;
        bench = scene.triggers.addModelTrigger("bench", "^npc", Matrix43::identity());
        ASSERT_NE(bench, nullptr);
    }
    // The script engine is reached through the GameCore singleton and outlives the fixture, so
    // queued events are dropped to keep them out of the next test's count.
    void TearDown() override { GameCore::instance().scripts().engine().clearEvents(); }

    Q7Pose_Model& addPose(const char* name, const char* models, int32_t chance)
    {
        auto pose = std::make_unique<Q7Pose_Model>();
        pose->setName(name);
        pose->setObjectName(models, false);
        pose->setAnimation("sit", false);
        // The pose carries its chance in the texture set value.
        pose->setTextureSet(chance, false);
        // The reference is taken before the move because pose is null afterwards, while the object
        // itself stays at the same address.
        Q7Pose_Model& added = *pose;
        scene.waypointData->add(std::move(pose));
        return added;
    }
    // The cast is unchecked and relies on the lookup finding the model pose that SetUp added under
    // this name.
    Q7Pose_Model& benchPose() { return static_cast<Q7Pose_Model&>(*scene.waypointData->findPose(2, "bench", false)); }

    ActionScene scene;
    TriggerStatic* bench = nullptr;
    int draw = 0;
    int draws = 0;
    TestObject anna{"anna"};
    TestObject boris{"boris"};
};

TEST_F(ActionTriggers, ChanceZeroWalksTheFirstOccupantOnly)
{
    bench->onEnter(&anna);
    EXPECT_EQ(scene.walks, (std::vector<std::pair<std::string, std::string>>{{"anna", "bench"}}));
    bench->onEnter(&boris);
    EXPECT_EQ(bench->insideCount, 2);
    EXPECT_EQ(draws, 1) << "no draw while someone is inside";
    // Both have to leave before boris can count as a first occupant. His earlier entry was counted
    // but started no walk.
    bench->onLeave(&anna);
    bench->onLeave(&boris);
    EXPECT_EQ(bench->insideCount, 0);
    bench->onEnter(&boris);
    EXPECT_EQ(scene.walks.size(), 2u);
    EXPECT_EQ(scene.walks.back().first, "boris");
    EXPECT_EQ(GameCore::instance().scripts().engine().queuedEvents(), 0u) << "action triggers raise no script event";
}

TEST_F(ActionTriggers, TheDrawModuloAHundredMustReachTheChance)
{
    struct Case {
        int32_t chance;
        int draw;
        bool walks;
    };
    // The remainder is compared with the chance, and equality is enough: 149 leaves 49, short of
    // 50, while 150 leaves 50 and walks. No remainder exceeds 99, so a chance of 100 never walks.
    const Case cases[] = {
        {100, 99, false}, {100, 32767, false}, {50, 149, false}, {50, 150, true},
        {1, 100, false},  {1, 101, true},      {0, 0, true},
    };
    for (const Case& c : cases) {
        // The trigger from SetUp is reused, so the cases hold only if the chance is read from the
        // pose on entry.
        benchPose().setTextureSet(c.chance, false);
        draw = c.draw;
        scene.walks.clear();
        bench->onEnter(&anna);
        // Leaving brings the count back to 0. Otherwise the next case would not be a first entry
        // and would not walk whatever its draw.
        bench->onLeave(&anna);
        EXPECT_EQ(!scene.walks.empty(), c.walks) << "chance " << c.chance << ", draw " << c.draw;
        EXPECT_EQ(bench->insideCount, 0);
    }
}

TEST_F(ActionTriggers, ModelsTheRuleDoesNotTakeCrossWithoutEffect)
{
    // The statue is not moving, the cart's resource does not match ^npc, and the lamp has no entry
    // in models, so it cannot be described.
    TestObject statue("statue"), cart("cart"), lamp("lamp"), lazy("lazy");
    scene.models["statue"] = walking("npc", false);
    scene.models["cart"] = walking("cart");
    scene.models["lazy"] = walking("npc", true, false);
    for (TestObject* object : {&statue, &cart, &lamp}) {
        bench->onEnter(object);
        EXPECT_EQ(bench->insideCount, 0) << object->name();
        // An object that was not counted on entry must not be subtracted on leaving, or the count
        // would drop to -1.
        bench->onLeave(object);
        EXPECT_EQ(bench->insideCount, 0) << object->name();
    }
    // A model out of action triggers is counted but never sent, and draws nothing.
    bench->onEnter(&lazy);
    EXPECT_EQ(bench->insideCount, 1);
    EXPECT_EQ(draws, 0);
    EXPECT_TRUE(scene.walks.empty());
    bench->onEnter(nullptr);
    EXPECT_EQ(bench->insideCount, 1);
}

TEST_F(ActionTriggers, RandomizedPosesAskTheRuleWhetherTheTriggerWasEmpty)
{
    benchPose().setObjectName("^$villagers", false);
    // randomizedTakes is still false, so anna is refused and not counted. Her second entry
    // therefore still finds the trigger empty, and only boris is reported with false.
    bench->onEnter(&anna);
    EXPECT_EQ(bench->insideCount, 0);
    scene.randomizedTakes = true;
    bench->onEnter(&anna);
    bench->onEnter(&boris);
    // The scene is handed the name without its leading ^.
    EXPECT_EQ(scene.randomized, (std::vector<std::pair<std::string, bool>>{
                                    {"$villagers", true}, {"$villagers", true}, {"$villagers", false}}));
    EXPECT_EQ(bench->insideCount, 2);
    EXPECT_EQ(scene.walks.size(), 1u);
}

TEST_F(ActionTriggers, ATriggerWithoutItsModelPoseIsReported)
{
    LogWatch quiet;
    // No pose at all is called stool, whereas sofa below has one of the wrong type, a point. Both
    // must end in the same message.
    TriggerStatic* stool = scene.triggers.addModelTrigger("stool", "^npc", Matrix43::identity());
    auto point = std::make_unique<Q7Pose_Point>();
    point->setName("sofa");
    scene.waypointData->add(std::move(point));
    TriggerStatic* sofa = scene.triggers.addModelTrigger("sofa", "^npc", Matrix43::identity());
    ASSERT_TRUE(stool && sofa);
    LogWatch log;
    stool->onEnter(&anna);
    sofa->onEnter(&anna);
    EXPECT_TRUE(log.saw("Expected action trigger for [^stool]"));
    EXPECT_TRUE(log.saw("Expected action trigger for [^sofa]"));
    EXPECT_EQ(stool->insideCount, 0);
    EXPECT_EQ(sofa->insideCount, 0);
    EXPECT_TRUE(scene.walks.empty());
}

TEST_F(ActionTriggers, TheScenesWalkingCharactersGoThereAsADirectWaypointMove)
{
    // A plain Scene is used so that its own describeActionModel and walkToAction run instead of
    // the recording overrides.
    Scene square("plaza");
    square.waypointData = std::make_unique<WaypointDataInstance>();
    auto pose = std::make_unique<Q7Pose_Model>();
    pose->setName("bench");
    // Models made without model data have an empty model data name.
    pose->setObjectName("^", false);
    square.waypointData->add(std::move(pose));
    square.triggers.random = [] { return 0; };
    LogWatch quiet;
    TriggerStatic* plazaBench = square.triggers.addModelTrigger("bench", "^", Matrix43::identity());
    ASSERT_NE(plazaBench, nullptr);
    Model walker("walker"), standing("standing"), lift("lift");
    walker.setController(ModelController::CharacterType);
    standing.setController(ModelController::CharacterType);
    lift.setController(ModelController::PositionControllerType);
    ASSERT_NE(walker.controller(), nullptr);
    // Having a move under way is what sets walker apart from standing, which has the same
    // controller type but no destination.
    ASSERT_TRUE(walker.controller()->go2waypoint("gate", false));
    // The cast holds because walker was given a CharacterType controller above. Binding by
    // reference lets the checks below see the target set on entry.
    const CharacterAnimator& animator = static_cast<Character*>(walker.controller())->animator;
    for (Model* still : {&standing, &lift}) {
        plazaBench->onEnter(still);
        EXPECT_EQ(plazaBench->insideCount, 0) << still->name();
    }
    plazaBench->onEnter(&walker);
    EXPECT_EQ(plazaBench->insideCount, 1);
    // The target was gate before the entry, so the name check below shows that the action move
    // replaced it.
    ASSERT_NE(animator.target, nullptr);
    EXPECT_EQ(animator.target->getType(), ControllerTargetType::DIRECT_WAYPOINT);
    EXPECT_EQ(std::string(animator.target->getName()), "bench");
    ActionModel described;
    EXPECT_FALSE(square.describeActionModel(anna, described)) << "a game object that is not a model";
    EXPECT_FALSE(square.walkToAction(lift, "bench")) << "only characters walk";
    square.release();
}

} // namespace
