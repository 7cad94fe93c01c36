// Scene triggers over real Bullet and real Lua: a character walking through two
// boxes enters and leaves each once and the scripts hear of it after the queue
// runs; the "trigger" object switches and counts them; reports without a model
// and blocked queues; the trigger set's names, removals and release; trigger
// poses making and releasing their triggers.

#include <gtest/gtest.h>

#include <string>

#include "core/DataStream.h"
#include "physics/PhysicsReports.h"
#include "physics/PhysicsTrigger.h"
#include "platform/physics/Actor.h"
#include "scene/Q7Pose.h"
#include "scene/WaypointData.h"
#include "script/SceneTriggers.h"
#include "tests/character/TriggerFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using physicstest::TestOwner;
using testsupport::LogWatch;
using triggertest::boxAt;
using triggertest::BoxSize;
using Triggers = triggertest::TriggerWorld;

// The event text is built with the handler's name at the moment of crossing, so both names are set
// before the walk.
TEST_F(Triggers, ACharacterCrossingTwoBoxesEntersAndLeavesEachOnce)
{
    TriggerStatic* door = hall().triggers.addTrigger("door", boxAt(3.0f), BoxSize);
    TriggerStatic* gate = hall().triggers.addTrigger("gate", boxAt(6.0f), BoxSize);
    ASSERT_NE(door, nullptr);
    ASSERT_NE(gate, nullptr);
    ASSERT_TRUE(lua("trigger.onEnter = 'entered' trigger.onLeave = 'left'"));
    EXPECT_EQ(luaValue("trigger:enable('door', true)"), "true");
    EXPECT_EQ(luaValue("trigger:enable('gate', true)"), "true");
    TestOwner hero("hero", {1, 1, 1});
    PhysicsModel* walker = character(hero);
    ASSERT_NE(walker, nullptr);

    // 180 steps of 0.05 cover 9 units, past the gate's far side at 6.5. Steps count from 0, so
    // step 60 comes after 61 moves, 3.05 units: within the door's 2.5 to 3.5 and short of the
    // gate's 5.5.
    walk(*walker, 180, [&](int step) {
        if (step == 60) {
            EXPECT_EQ(door->insideCount, 1);
            EXPECT_EQ(gate->insideCount, 0);
            EXPECT_EQ(luaValue("trigger:count('door')"), "1");
        }
    });
    EXPECT_EQ(door->insideCount, 0);
    EXPECT_EQ(gate->insideCount, 0);
    EXPECT_EQ(luaValue("calls"), "") << "the calls wait for the queue";
    engine().processEvents();
    EXPECT_EQ(luaValue("calls"), "enter(hero,door) leave(hero,door) enter(hero,gate) leave(hero,gate) ");
}

// Enabling makes the physics actor and disabling takes it away; the physics trigger itself stays.
// Without an actor there is nothing to overlap, so a crossing reaches neither the count nor the
// scripts.
TEST_F(Triggers, ADisabledTriggerHasNoActorAndReportsNothing)
{
    TriggerStatic* door = hall().triggers.addTrigger("door", boxAt(3.0f), BoxSize);
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->enabled, 0) << "made disabled";
    PhysicsTrigger* physical = door->physicsTriggerObject();
    ASSERT_NE(physical, nullptr);
    EXPECT_EQ(physical->actor(), nullptr);
    ASSERT_TRUE(lua("trigger.onEnter = 'entered'"));
    TestOwner hero("hero", {1, 1, 1});
    PhysicsModel* walker = character(hero);
    ASSERT_NE(walker, nullptr);
    // 2 units along, short of the box's near side at 2.5.
    walk(*walker, 40);
    engine().processEvents();
    EXPECT_EQ(luaValue("calls"), "");
    EXPECT_EQ(door->insideCount, 0);

    // On, then off again before the character gets there.
    ASSERT_TRUE(door->enable(true));
    EXPECT_NE(physical->actor(), nullptr);
    ASSERT_TRUE(door->enable(false));
    EXPECT_EQ(physical->actor(), nullptr);
    // Another 80 steps make 6 units in all, through the box and out past 3.5.
    walk(*walker, 80);
    engine().processEvents();
    EXPECT_EQ(luaValue("calls"), "");
}

TEST_F(Triggers, TheScriptObjectSwitchesTestsAndCountsByName)
{
    ASSERT_NE(hall().triggers.addTrigger("door", boxAt(3.0f), BoxSize), nullptr);
    struct Case {
        const char* expression;
        const char* value;
        const char* logged;
    };
    // The cases run in order on one door and depend on each other. enable returns whether the
    // state changed: off when already off is false, on is true, on again is false. The scene's
    // name is not part of the lookup, so 'hall.door' is not found. Where the third entry is null
    // the log is not checked.
    const Case cases[] = {
        {"trigger:classof()", "Trigger", nullptr},
        {"trigger.onEnter", "", nullptr},
        {"trigger:test('door')", "true", nullptr},
        {"trigger:test('hall.door')", "false", nullptr},
        {"trigger:test('nothing')", "false", nullptr},
        {"trigger:enable('door', false)", "false", nullptr},
        {"trigger:enable('door', true)", "true", nullptr},
        {"trigger:enable('door', true)", "false", nullptr},
        {"trigger:count('door')", "0", nullptr},
        {"trigger:enable('nothing', true)", "false", " Can't find trigger with name [nothing]"},
        {"trigger:count('nothing')", "0", " Can't find trigger with name [nothing]"},
    };
    for (const Case& c : cases) {
        LogWatch log;
        EXPECT_EQ(luaValue(c.expression), c.value) << c.expression;
        if (c.logged)
            EXPECT_TRUE(log.saw(c.logged)) << c.expression;
    }
    ASSERT_TRUE(lua("trigger.onLeave = 'left'"));
    EXPECT_EQ(GameCore::instance().scripts().triggers().onLeave, "left");
}

// The limit is applied when the name is set: the assignment raises a Lua error and the old name
// stays. So a name that was accepted also fits the saved block.
TEST_F(Triggers, AHandlerNameTheSaveCannotCarryIsRefusedAndTheBlockRoundTrips)
{
    SceneTriggers& triggers = GameCore::instance().scripts().triggers();
    ASSERT_TRUE(lua("trigger.onEnter = 'kept' trigger.onLeave = 'kept too'"));
    for (const char* property : {"onEnter", "onLeave"}) {
        const ::testing::AssertionResult refused =
            lua(std::string("trigger.") + property + " = string.rep('a', 2048)");
        ASSERT_FALSE(refused) << property;
        EXPECT_NE(std::string(refused.message()).find(std::string("trigger.") + property +
                                                      ": a handler name of 2048 characters is longer than 2047"),
                  std::string::npos)
            << refused.message();
    }
    EXPECT_EQ(triggers.onEnter, "kept");
    EXPECT_EQ(triggers.onLeave, "kept too");

    // The longest name a script may set reads back from the saved block.
    ASSERT_TRUE(lua("trigger.onLeave = string.rep('q', 2047)"));
    MemoryStream block;
    ASSERT_GT(triggers.write(block), 0);
    // Emptied between writing and reading, so the names compared below can come from the block
    // alone.
    triggers.onEnter.clear();
    triggers.onLeave.clear();
    block.setPosition(0);
    ASSERT_GT(triggers.read(block), 0);
    EXPECT_EQ(triggers.onEnter, "kept");
    EXPECT_EQ(triggers.onLeave, std::string(2047, 'q'));
}

// Lookups go through the save game's current scene; without one they give an empty handle, an
// empty name or false. modelTriggerName puts a name together whether or not such a trigger exists:
// there is no bench here.
TEST_F(Triggers, WithoutACurrentSceneNothingIsFound)
{
    ASSERT_NE(hall().triggers.addTrigger("door", boxAt(3.0f), BoxSize), nullptr);
    GameCore& core = GameCore::instance();
    EXPECT_FALSE(core.findTrigger("door").empty());
    EXPECT_TRUE(core.findTrigger("gate").empty());
    EXPECT_EQ(core.modelTriggerName("bench"), "^bench");
    core.saveGame().setCurrentScene(nullptr);
    EXPECT_TRUE(core.findTrigger("door").empty());
    EXPECT_EQ(core.modelTriggerName("bench"), "");
    EXPECT_EQ(luaValue("trigger:test('door')"), "false");
}

// onLeave is called directly, with no enter before it. The count has no floor at zero, and the
// event is queued as it is after an enter.
TEST_F(Triggers, LeavingWithoutEnteringCountsMinusOne)
{
    TriggerStatic* door = hall().triggers.addTrigger("door", boxAt(3.0f), BoxSize);
    ASSERT_NE(door, nullptr);
    ASSERT_TRUE(lua("trigger.onLeave = 'left'"));
    TestOwner hero("hero", {1, 1, 1});
    door->onLeave(&hero);
    EXPECT_EQ(door->insideCount, -1);
    EXPECT_EQ(luaValue("trigger:count('door')"), "-1");
    engine().processEvents();
    EXPECT_EQ(luaValue("calls"), "leave(hero,door) ");
}

// createModel takes no owner, unlike createModelForObject, which the walkers come from. Without an
// owning object there is no name to put in an event, so the report stops before the count and the
// queue.
TEST_F(Triggers, AReportWithoutAnOwningModelIsDroppedBeforeTheHandlers)
{
    TriggerStatic* door = hall().triggers.addTrigger("door", boxAt(30.0f), BoxSize);
    ASSERT_NE(door, nullptr);
    ASSERT_TRUE(door->enable(true));
    PhysicsModel* ownerless = world.scene->createModel("crate");
    ASSERT_NE(ownerless, nullptr);
    namespace layer = platform::physics;
    layer::Shape& doorShape = door->physicsTriggerObject()->actor()->getShape();
    layer::Shape& modelShape = ownerless->records()[0].actor->getShape();
    // Both flags go in one report. An enter and a leave would cancel out in the count, so it is
    // the empty queue that shows neither handler ran.
    world.core.triggerReport()->onTrigger(doorShape, modelShape, layer::triggerflag::Enter | layer::triggerflag::Leave);
    EXPECT_EQ(door->insideCount, 0);
    EXPECT_EQ(engine().queuedEvents(), 0u);
}

// Blocking acts on the script event, not on the trigger. A blocked event is dropped, not put off,
// so nothing runs once the block is lifted.
TEST_F(Triggers, BlockedEventsAreDroppedAndLoggedWhileTheCountGoesOn)
{
    TriggerStatic* door = hall().triggers.addTrigger("door", boxAt(3.0f), BoxSize);
    ASSERT_NE(door, nullptr);
    ASSERT_TRUE(door->enable(true));
    ASSERT_TRUE(lua("trigger.onEnter = 'entered'"));
    TestOwner hero("hero", {1, 1, 1});
    PhysicsModel* walker = character(hero);
    ASSERT_NE(walker, nullptr);
    GameCore::instance().scripts().setEventsBlocked(true);
    LogWatch log;
    walk(*walker, 60);
    EXPECT_TRUE(log.saw("SCRIPT: event [entered('hero', 'door');] blocked: disabled by engine at this time"));
    EXPECT_EQ(door->insideCount, 1);
    GameCore::instance().scripts().setEventsBlocked(false);
    engine().processEvents();
    EXPECT_EQ(luaValue("calls"), "");
}

// No handler name was set, yet the enter queues one event. It is not run here; TearDown clears the
// queue.
TEST_F(Triggers, AnEmptyHandlerNameIsQueuedAsItIs)
{
    TriggerStatic* door = hall().triggers.addTrigger("door", boxAt(3.0f), BoxSize);
    ASSERT_NE(door, nullptr);
    TestOwner hero("hero", {1, 1, 1});
    door->onEnter(&hero);
    EXPECT_EQ(engine().queuedEvents(), 1u);
    EXPECT_EQ(door->insideCount, 1);
}

// name() is the name within the scene and the one find compares; nameField() has the scene's name
// in front.
TEST_F(Triggers, NamesAreTheTriggersOwnAndTakenNamesAreRefused)
{
    TriggersCore& set = hall().triggers;
    TriggerStatic* door = set.addTrigger("door", boxAt(3.0f), BoxSize);
    ASSERT_NE(door, nullptr);
    EXPECT_STREQ(door->name(), "door");
    EXPECT_STREQ(door->nameField(), "hall.door");
    EXPECT_EQ(door->kind(), GameObjectKind::Trigger);
    EXPECT_EQ(door->ownerHandle(), hall().handle());
    EXPECT_STREQ(door->physicsTriggerObject()->name(), "door");

    LogWatch log;
    EXPECT_EQ(set.addTrigger("door", boxAt(9.0f), BoxSize), nullptr);
    EXPECT_TRUE(log.saw("Can't add new trigger with name [door]: this name already used"));
    EXPECT_EQ(set.count(), 1);
    EXPECT_EQ(world.scene->triggers.count(), 1);

    // Action triggers: "^" and the pose name, enabled at once, of unit size.
    TriggerStatic* bench = set.addModelTrigger("bench", "^npc", boxAt(12.0f));
    ASSERT_NE(bench, nullptr);
    EXPECT_STREQ(bench->name(), "^bench");
    EXPECT_EQ(bench->enabled, 1);
    EXPECT_EQ(bench->size, (Vector{1.0f, 1.0f, 1.0f}));
    EXPECT_NE(bench->physicsTriggerObject()->actor(), nullptr);
    EXPECT_EQ(set.find("^bench"), 1);
    EXPECT_EQ(set.find("bench"), -1);
    // The plain name is checked, so door is refused although ^door is free. The second argument
    // needs its ^ as well.
    EXPECT_EQ(set.addModelTrigger("door", "^npc", boxAt(12.0f)), nullptr);
    EXPECT_TRUE(log.saw("Can't add new model trigger with name [door]: this name already used"));
    EXPECT_EQ(set.addModelTrigger("chair", "npc", boxAt(12.0f)), nullptr);
    EXPECT_TRUE(log.saw("Can't create model trigger: Expected action mode"));
    // A pose name that fills the field keeps it without the prefix.
    const std::string longest(127, 'p');
    // With ^ the name would take 128 characters, so it is left off with a log entry and the
    // trigger is still made. The full name, hall. and 127 characters, would take 132 and is cut to
    // 127.
    TriggerStatic* plain = set.addModelTrigger(longest.c_str(), "^npc", boxAt(15.0f));
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(log.saw("Can't add string to start : Out of pre-allocated buffer size"));
    EXPECT_EQ(plain->name(), longest);
    EXPECT_EQ(std::string(plain->nameField()).size(), 127u) << "object names are cut like every other";
    EXPECT_EQ(set.count(), 3);
}

// Removal moves the last entry into the gap: hatch goes from index 2 to 1. An index found earlier
// may not hold afterwards.
TEST_F(Triggers, RemovalDeletesTheTriggerAndItsPhysicsTrigger)
{
    TriggersCore& set = hall().triggers;
    TriggerStatic* door = set.addTrigger("door", boxAt(3.0f), BoxSize);
    TriggerStatic* gate = set.addTrigger("gate", boxAt(6.0f), BoxSize);
    TriggerStatic* hatch = set.addTrigger("hatch", boxAt(9.0f), BoxSize);
    ASSERT_TRUE(door && gate && hatch);
    ASSERT_TRUE(gate->enable(true));
    // Copied first, because the gate pointer dangles after the removal. A handle can still be
    // asked then, and gives null.
    const ObjectHandle gateHandle = gate->handle();
    const ObjectHandle physicalHandle = gate->physicsTrigger;
    EXPECT_TRUE(set.remove(gate));
    EXPECT_EQ(set.count(), 2);
    EXPECT_EQ(set.find("hatch"), 1) << "the last trigger takes the removed one's place";
    LogWatch log;
    EXPECT_EQ(gateHandle.get(), nullptr);
    EXPECT_EQ(physicalHandle.get(), nullptr);
    EXPECT_EQ(world.scene->triggers.count(), 2);

    TriggerStatic stranger(&hall(), "stranger");
    EXPECT_FALSE(set.remove(&stranger));
    EXPECT_TRUE(log.saw("Can't find trigger to delete"));
    EXPECT_FALSE(set.remove(nullptr));
    EXPECT_TRUE(log.saw("Memory broken in GameObject index access"));
}

TEST_F(Triggers, ReleaseDeletesEveryTriggerAndADestructorReportsTheRest)
{
    TriggerStatic* door = hall().triggers.addTrigger("door", boxAt(3.0f), BoxSize);
    ASSERT_NE(door, nullptr);
    ASSERT_TRUE(door->enable(true));
    const ObjectHandle handle = door->handle();
    hall().triggers.release();
    EXPECT_EQ(hall().triggers.count(), 0);
    LogWatch log;
    EXPECT_EQ(handle.get(), nullptr);
    EXPECT_TRUE(world.scene->triggers.empty());

    {
        // annex shares hall's physics scene, which is empty by now, so the count of 1 is vent's.
        // annex is destroyed at the closing brace with vent still in it; the log is declared
        // outside to catch what the destructor reports.
        Scene annex("annex");
        annex.physicsScene = world.scene->handle();
        ASSERT_NE(annex.triggers.addTrigger("vent", boxAt(3.0f), BoxSize), nullptr);
        EXPECT_EQ(world.scene->triggers.count(), 1);
    }
    EXPECT_TRUE(log.saw(" Triggers core for scene [annex] contain triggers. Required release call before descrutor"));
    EXPECT_TRUE(world.scene->triggers.empty()) << "the reported triggers are deleted all the same";
}

// A missing physics scene does not stop the trigger from being made, but leaves it no physics
// object, so enabling fails and the flag stays 0.
TEST_F(Triggers, WithoutAPhysicsSceneATriggerIsMadeButCannotBeEnabled)
{
    Scene annex("annex");
    LogWatch log;
    TriggerStatic* vent = annex.triggers.addTrigger("vent", boxAt(3.0f), BoxSize);
    ASSERT_NE(vent, nullptr);
    EXPECT_TRUE(log.saw(" Cannot create static trigger [vent]: physics scene not found"));
    EXPECT_FALSE(vent->enable(true));
    EXPECT_TRUE(log.saw(" Can't find assigned physics trigger object for trigger [vent]"));
    EXPECT_EQ(vent->enabled, 0);
    // A trigger made for loading has an all-zero frame, axes included, not an identity; a read
    // fills it in.
    std::unique_ptr<TriggerStatic> loading = TriggerStatic::createForLoad(&annex);
    EXPECT_STREQ(loading->name(), "load");
    EXPECT_EQ(loading->size, (Vector{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(loading->frame.translation(), (Vector{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(loading->frame.axis(0), (Vector{0.0f, 0.0f, 0.0f}));
    annex.release();
    EXPECT_EQ(annex.triggers.count(), 0);
}

// The door is disabled when the scene is pushed and has no actor yet, so enabling must do the push
// for it. Disabling takes it back.
TEST_F(Triggers, PushedScenesPushTheTriggersTheyEnable)
{
    TriggerStatic* door = hall().triggers.addTrigger("door", boxAt(3.0f), BoxSize);
    ASSERT_NE(door, nullptr);
    ASSERT_TRUE(hall().push());
    ASSERT_TRUE(door->enable(true));
    EXPECT_TRUE(door->physicsTriggerObject()->pushed());
    ASSERT_TRUE(door->enable(false));
    EXPECT_FALSE(door->physicsTriggerObject()->pushed());
    ASSERT_TRUE(hall().pop(0));
}

// The pose named bench holds the rule for the trigger of that name: it takes ^walker. The
// character's object is called hero, so it is not counted although its physics model is called
// walker.
TEST_F(Triggers, ActionTriggersRaiseNoScriptEvent)
{
    auto pose = std::make_unique<Q7Pose_Model>();
    pose->setName("bench");
    pose->setObjectName("^walker", false);
    hall().waypointData = std::make_unique<WaypointDataInstance>();
    hall().waypointData->add(std::move(pose));
    TriggerStatic* bench = hall().triggers.addModelTrigger("bench", "^walker", boxAt(3.0f));
    ASSERT_NE(bench, nullptr);
    ASSERT_TRUE(lua("trigger.onEnter = 'entered' trigger.onLeave = 'left'"));
    TestOwner hero("hero", {1, 1, 1});
    PhysicsModel* walker = character(hero);
    ASSERT_NE(walker, nullptr);
    // 120 steps cover 6 units, across the box at 3. A trigger made with addTrigger would queue an
    // enter and a leave on the way.
    walk(*walker, 120);
    EXPECT_EQ(engine().queuedEvents(), 0u);
    EXPECT_EQ(bench->insideCount, 0) << "not a model the rule takes";
    hall().waypointData.reset();
}

// The trigger goes into the current scene, disabled, and the pose keeps a handle to it. Releasing
// the pose takes the trigger out of the set and clears the handle.
TEST_F(Triggers, TriggerPosesMakeAndReleaseTheirTriggers)
{
    Q7Pose_Trigger pose;
    pose.setName("door");
    pose.matrix = boxAt(3.0f);
    pose.size = BoxSize;
    ASSERT_TRUE(pose.createObject(0));
    auto* door = static_cast<TriggerStatic*>(pose.handle.get());
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(hall().triggers.find("door"), 0);
    EXPECT_EQ(door->size, BoxSize);
    EXPECT_EQ(door->frame, boxAt(3.0f));
    EXPECT_EQ(door->enabled, 0);

    // Its handle stays empty, so a release of this pose cannot take the first one's trigger.
    Q7Pose_Trigger again;
    again.setName("door");
    LogWatch log;
    EXPECT_FALSE(again.createObject(0));
    EXPECT_TRUE(again.handle.empty());
    EXPECT_TRUE(log.saw("Can't add new trigger with name [door]: this name already used"));

    const ObjectHandle made = pose.handle;
    pose.releaseObject();
    EXPECT_TRUE(pose.handle.empty());
    EXPECT_EQ(hall().triggers.count(), 0);
    EXPECT_EQ(made.get(), nullptr);
    // A handle that names nothing any more is kept.
    pose.handle = made;
    // The object is gone already, so the release changes nothing and logs no failure. A pose can
    // thus be released after its trigger has gone some other way.
    pose.releaseObject();
    EXPECT_EQ(pose.handle, made);
    EXPECT_FALSE(log.saw("Fail to release trigger door"));
    pose.handle.clear();

    GameCore::instance().saveGame().setCurrentScene(nullptr);
    EXPECT_FALSE(pose.createObject(0));
    EXPECT_EQ(hall().triggers.count(), 0);
}

} // namespace
