// The character animator carrying out move commands in the scene "town" (its
// grid written by packwriter), on real Bullet, with real Lua handlers: the walk
// from the turn to the action with its logged states and script events, a
// command that skips the walk, invalid and direct endings, two commands in a
// frame, the straight route off the grid, a scene without a grid, the look
// frame, a follower, a boat a script sends over the water through its turn and
// its swim, a boat near its waypoint, a boat's action ending by the time its
// rule left, and the model linked to another in a real scene.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "character/BoatControl.h"
#include "character/Character.h"
#include "character/Grid.h"
#include "core/CoreServices.h"
#include "core/IniFile.h"
#include "model/Model.h"
#include "model/animation/AnimCtrlRules.h"
#include "model/animation/AnimationCore.h"
#include "physics/PhysicsModel.h"
#include "scene/Q7Pose.h"
#include "scene/WaypointData.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "script/bind/Bind.h"
#include "story/SaveGame.h"
#include "tests/character/CharacterFixture.h"
#include "tests/physics/PhysicsModelFixture.h"
#include "tests/scene/SceneFixture.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/LogWatch.h"
#include "tests/support/LuaChunks.h"
#include "tools/packwriter/AnimationWriter.h"

namespace {

using testsupport::LogWatch;

// Seconds in one frame: added to now and handed to the controller's update. The physics step takes
// no length from it.
constexpr double Step = 0.04;
// A boat's forward force factor and turning torque factor for the hull on the water.
constexpr float SwimForce = 40.0f;
constexpr float TurnTorque = 20.0f;
// The walk animation's root motion, units a second along the figure's facing.
constexpr float RootSpeed = 2.5f;

// Each handler appends to the global string calls, so a single comparison checks which handlers
// ran, with which arguments and in which order. arrived and acted get the kind of the event as
// their first argument; near, moored and landed start with the model's name.
constexpr const char* Handlers = R"(
calls = ""
function arrived(kind, model, text) calls = calls .. "moved:" .. kind .. "," .. model .. "," .. text .. ";" end
function near(model) calls = calls .. "near:" .. model .. ";" end
function acted(kind, model, text, action)
  calls = calls .. "acted:" .. kind .. "," .. model .. "," .. text .. "," .. action .. ";"
end
function moored(model, name, action) calls = calls .. "moored:" .. model .. "," .. name .. "," .. action .. ";" end
function landed(model) calls = calls .. "landed:" .. model .. ";" end
)";

// A rule's mask has one bit for each value of a state, so with all bits set the rule fits whatever
// the value is. The mask 1u << 1 fits the value 1 alone.
constexpr uint32_t AnyValue = 0xFFFFFFFFu;

// A boat's animation rules: rowing idle for five seconds whatever the state,
// and the action "open" (value 1) played as "moor" for `moorLength` seconds.
packwriter::AnimRulesSpec boatRules(double moorLength)
{
    // Builds a rule with a single sequence element. Only the masks, the clip and the play length
    // differ between the rules; the play length is what the boat later reads as the time left.
    const auto rule = [](std::array<uint32_t, 5> masks, const char* clip, double length) {
        packwriter::AnimRuleSpec r;
        r.masks = masks;
        packwriter::SequenceElement element;
        element.name = clip;
        element.duration = 1.0;
        element.blendPeriod = 0.2;
        element.playLength = length;
        r.elements.push_back(element);
        return r;
    };
    packwriter::AnimRulesSpec rules;
    // While the action is "open" both rules fit, since the idle rule takes any value. The action
    // test then expects playTime[0] to equal moorLength, so the second rule has to be the one
    // played.
    rules.channels[0] = {rule({AnyValue, AnyValue, AnyValue, AnyValue, AnyValue}, "row_idle", 5.0),
                         rule({AnyValue, AnyValue, AnyValue, 1u << 1, AnyValue}, "moor", moorLength)};
    return rules;
}

// Boats whose rules leave their action "moor" less than a frame, a whole frame
// and a second.
struct MooringBoat {
    // Names both the model and its rules file in the test's package. The two must agree for the
    // boat to find its own rules.
    const char* name;
    double moorLength;
    // True where the time left is below one frame, so that the action ends by itself without an
    // action event.
    bool ends;
    const char* what;
};
const MooringBoat MooringBoats[] = {
    {"skiff", 0.02, true, "0.02 s left, below the frame of 0.04"},
    {"punt", 0.04, false, "0.04 s left: one whole frame"},
    {"barge", 1.0, false, "a second left"},
};

// A hull that floats: the water's drag slows it and its turning, and the
// boat's own forces drive it.
packwriter::PhysicsRigit raftHull()
{
    packwriter::PhysicsRigit hull =
        physicstest::rigit("raft", 0, {1.0f, 0.5f, 0.5f}, physicstest::rigitflag::ModelLink);
    hull.mass = 1.0f;
    // In Bullet a damping of 0.99 leaves one hundredth of the speed after a second, so the raft
    // soon stops once its force ends instead of gliding past the pier.
    hull.linearDamping = 0.99f;
    hull.angularDamping = 0.99f;
    return hull;
}

// The rows are the forward, up and right axes. facing has to be a horizontal unit vector, as
// nothing here normalizes it. Facing {1, 0, 0} gives the right axis {0, 0, 1}, which is the
// identity rotation.
Matrix43 standing(float x, float z, Vector facing)
{
    Matrix43 m = Matrix43::identity();
    m.rows[0] = facing;
    m.rows[1] = {0, 1, 0};
    m.rows[2] = cross(facing, Vector{0, 1, 0});
    m.translation() = {x, 0.0f, z};
    return m;
}

// Height is left out because a waypoint made by standing() lies at height 0, while a floating
// boat's centre is at 0.5.
float horizontalDistance(const Vector& a, const Vector& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

// Holds one actor at a time: place() and launch() both fill hero and physics. A test that puts in
// a second actor first has to clear the physics model and release the controller of the one
// before.
class Animator : public scenetest::SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        GameCore& core = GameCore::instance();
        packwriter::Package package;
        package.add(".grid", "", "grid_town", packwriter::gridFile(gridtest::field(20, 20)));
        package.add(".lua", "", "handlers", Handlers);
        package.add(".lua", "", "entry", scripttest::EntryFunctions);
        for (const MooringBoat& boat : MooringBoats)
            package.add(".adb", "", boat.name, packwriter::animationRulesFile(boatRules(boat.moorLength)));
        // Sends each file extension of the package to its own folder. The rules and the package
        // must be written before the paths are set up, the paths before the package system starts,
        // and the packages before the script engine, which is given them.
        root.writeRules("[pak/g#.pak]\r\n.grid >> grid\r\n.lua >> scripts\r\n.adb >> anims\r\n");
        root.writePackage("pak/g#.pak", 0, package);
        root.initializePaths(core.paths());
        ASSERT_TRUE(core.packages().initialize());
        ASSERT_TRUE(core.scripts().engine().initialize(core.packages(), core.variables()));
        // New waypoint data for each test, filled by point() and modelPose(), so a name such as
        // "door" can be used again at another place.
        scene->waypointData = std::make_unique<WaypointDataInstance>();
        core.saveGame().setCurrentScene(scene.get());
        // After the repository was emptied for the test: the physics world registers objects.
        world = std::make_unique<physicstest::ModelWorld>(std::vector<physicstest::ModelFiles>{
            {"walker", {physicstest::rigit("body", 1, {1.0f, 0.3f}, physicstest::rigitflag::Controller)}, {}},
            {"ground", {physicstest::rigit("floor", 0, {25.0f, 0.5f, 25.0f}, physicstest::rigitflag::Static)}, {}},
            {"hull", {physicstest::rigit("hull", 0, {1.0f, 0.5f, 0.5f}, physicstest::rigitflag::ModelLink)}, {}},
            {"raft", {raftHull()}, {}}});
        ASSERT_TRUE(world->initialized);
        // The ground under the grid, its top at height 0.
        floor = std::make_unique<Model>("floor", scene->handle());
        // Half extents of 25 around (10, 10) make the ground reach from -15 to 35 on x and z. The
        // pier at x = 32.5, beyond the grid, therefore still has floor under it.
        floor->setWorldMatrix(standing(10.0f, 10.0f, {1, 0, 0}));
        floor->world.translation().y = -0.5f;
        ASSERT_NE(world->scene->createModelForObject("ground", *floor), nullptr);
    }

    void TearDown() override
    {
        GameCore& core = GameCore::instance();
        // Tests that placed no actor have no hero. Otherwise the hero gives up its physics model
        // and controller and is destroyed while the physics world still exists.
        if (hero) {
            hero->physicsModel.clear();
            hero->releaseController();
            hero.reset();
        }
        // The world goes before the floor model, for which its ground object was created.
        world.reset();
        floor.reset();
        // The boats' rules come from this test's package: the next test reads its own.
        core.animation().rules().releaseAll();
        core.scripts().engine().clearEvents();
        core.scripts().release();
        core.saveGame().setCurrentScene(nullptr);
        SceneTest::TearDown();
        // Empty rules and a fresh start of the packages take this test's files out of the shared
        // core, so the next test does not find them.
        root.writeRules("");
        root.initializePaths(core.paths());
        EXPECT_TRUE(core.packages().initialize());
    }

    // The hero of the scene at (x, 0, z) facing `facing`, with its physics capsule.
    Character& place(float x, float z, Vector facing = {1, 0, 0}, GameObject* owner = nullptr)
    {
        // The assignment destroys an earlier hero, whose physics model and controller must have
        // been let go by then. owner puts the hero into another scene than the fixture's, as the
        // test without a grid does.
        hero = std::make_unique<Model>("hero", owner ? owner->handle() : scene->handle());
        hero->setWorldMatrix(standing(x, z, facing));
        hero->setController(ModelController::CharacterType);
        physics = world->scene->createModelForObject("walker", *hero);
        EXPECT_NE(physics, nullptr);
        hero->physicsModel.assign(physics);
        return character();
    }
    // A boat of the scene at (x, height, z) facing `facing`, with its physics
    // hull of the physics model `hull`.
    BoatControl& launch(const char* name, float x, float z, Vector facing = {1, 0, 0}, float height = 0.0f,
                        const char* hull = "hull")
    {
        hero = std::make_unique<Model>(name, scene->handle());
        Matrix43 placed = standing(x, z, facing);
        // standing() sets the height to 0, so the boat's height is put in afterwards and before
        // the physics hull is created from the model.
        placed.translation().y = height;
        hero->setWorldMatrix(placed);
        hero->setController(ModelController::BoatControlType);
        physics = world->scene->createModelForObject(hull, *hero);
        EXPECT_NE(physics, nullptr);
        hero->physicsModel.assign(physics);
        return *static_cast<BoatControl*>(hero->controller());
    }
    // One frame of the boat: its controller's update, then a physics step.
    void boatFrame()
    {
        // Nothing here places the model from its hull. That is enough for boats that only turn or
        // act near their waypoint; the test that follows a swim uses modelFrame().
        now += Step;
        hero->updateController(charactertest::frame(now, Step));
        world->step();
    }
    // An unchecked cast, valid only for a hero made by place(); a boat from launch() has another
    // controller type.
    Character& character() { return *static_cast<Character*>(hero->controller()); }
    CharacterAnimator& animator() { return character().animator; }

    void point(const char* name, float x, float z, Vector facing)
    {
        auto pose = std::make_unique<Q7Pose_Point>();
        pose->setName(name);
        pose->matrix = standing(x, z, facing);
        ASSERT_TRUE(scene->waypointData->add(std::move(pose)));
    }
    // Adds a waypoint of the model kind, the one at which a direct command plays its sequence. A
    // waypoint from point() makes the same command log a message instead.
    void modelPose(const char* name, float x, float z)
    {
        auto pose = std::make_unique<Q7Pose_Model>();
        pose->setName(name);
        pose->matrix = standing(x, z, {1, 0, 0});
        ASSERT_TRUE(scene->waypointData->add(std::move(pose)));
    }
    // The tests call this after go2waypoint(), since a command clears the handlers set before it,
    // as the boat's command test shows. An ASSERT that fails in here leaves only this helper, not
    // the test that called it.
    void events()
    {
        ASSERT_TRUE(character().setEvent("onmovedone", "arrived"));
        ASSERT_TRUE(character().setEvent("onbeforemovedone", "near"));
        ASSERT_TRUE(character().setEvent("onactiondone", "acted"));
    }

    // One frame: the walk animation's root motion, the controller's update, a
    // physics step and the model placed where its physics controller went.
    void frame()
    {
        now += Step;
        // No walk animation is loaded, so its root motion is supplied by hand: 2.5 * 0.04 = 0.1
        // units a frame along the facing. It is added only in the two walking states and before
        // the update that uses it; without it the figure would stay where it is.
        if (animator().state == CharacterAnimator::WalkFar || animator().state == CharacterAnimator::WalkNear)
            character().addLocalMove(Vector{RootSpeed * static_cast<float>(Step), 0.0f, 0.0f}, Quaternion{0, 0, 0, 0});
        hero->updateController(charactertest::frame(now, Step));
        world->step();
        Matrix43 placed = hero->world;
        // The model is moved only when the physics object has a controller to report; otherwise it
        // keeps its place.
        if (physics->getControllerMatrix(placed))
            hero->setWorldMatrix(placed);
    }
    // One frame through the model's own update phases, which run the
    // controller's update and place the model from its physics, then a physics step.
    void modelFrame()
    {
        // Unlike frame(), this adds no root motion, so a character driven by it can turn but gets
        // no walking movement.
        now += Step;
        const CurrentTime time = charactertest::frame(now, Step);
        hero->updateSubStep(time, 0);
        hero->updateSubStepLate(time, 0);
        world->step();
    }
    // Frames until the animator is in `state`, at most `limit`; false when it never got there.
    bool until(int32_t state, int limit = 400)
    {
        // The state is looked at between frames only. A state already reached costs no frame, and
        // one entered and left within a single update goes unseen.
        for (int i = 0; i < limit && animator().state != state; ++i)
            frame();
        return animator().state == state;
    }
    static std::string scriptCalls()
    {
        ScriptEngine& engine = GameCore::instance().scripts().engine();
        // Script events wait in a queue. Without this call the handlers would not have run yet and
        // calls would still be missing them.
        engine.processEvents();
        lua_getglobal(engine.state(), "calls");
        // The text is copied before the pop, because Lua guarantees the pointer only while the
        // value is on the stack. lua_tostring gives null for a value that is neither string nor
        // number, and that becomes an empty text.
        std::string text = lua_tostring(engine.state(), -1) ? lua_tostring(engine.state(), -1) : "";
        lua_pop(engine.state(), 1);
        return text;
    }
    // Picks out the logged state changes and cuts off the prefix. The 29 is the prefix's length
    // including both spaces after the colon, so the two must change together. rfind with position
    // 0 tests whether the line starts with the prefix.
    static std::vector<std::string> stateChanges(const LogWatch& log)
    {
        std::vector<std::string> changes;
        for (const std::string& text : log.texts())
            if (text.rfind("Character [hero] animator :  ", 0) == 0)
                changes.push_back(text.substr(29));
        return changes;
    }

    std::unique_ptr<physicstest::ModelWorld> world;
    std::unique_ptr<Model> floor;
    std::unique_ptr<Model> hero;
    // Not owned: it points to an object created in world and must not be used after world is
    // reset.
    PhysicsModel* physics = nullptr;
    double now = 1.0;
};

TEST_F(Animator, AWalkTurnsWalksSlidesTurnsActsAndTellsScripts)
{
    point("door", 10.5f, 3.5f, {0, 0, -1});
    place(3.5f, 3.5f, {0, 0, 1});
    // State changes and the "go to" line are logged only while this switch is on. The scope has to
    // be open before the command, or the first changes would be missing from the list.
    scripttest::LogFlagsScope flags(debugflags::CharacterAnimatorLog);
    LogWatch log;
    // The braces carry both the waypoint and the action to perform there: "door" and "open".
    ASSERT_TRUE(character().go2waypoint("{door==open}", false));
    events();
    ASSERT_TRUE(until(CharacterAnimator::ExecuteAction));
    const Vector at = hero->world.translation();
    EXPECT_LT(horizontalDistance(at, {10.5f, 0.0f, 3.5f}), 0.2f);
    EXPECT_NEAR(hero->world.rows[0].z, -1.0f, 1e-3) << "the waypoint's facing";
    EXPECT_EQ(character().getState("action"), std::string("open"));
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(animator().state, CharacterAnimator::ExecuteAction) << "the action runs until its event";
    EXPECT_TRUE(hero->controller()->onActionEvent("open"));
    ASSERT_TRUE(until(CharacterAnimator::SkipWalking, 5));
    // The order matters here: "near" comes before the action, and "moved" only after the action is
    // done. The scripts get the whole command text "{door==open}", not just the waypoint's name.
    EXPECT_EQ(scriptCalls(), "near:hero;acted:onActionDone,hero,{door==open},open;moved:onMoveDone,hero,{door==open};");
    // The complete list in order, so a state entered twice or left by another way fails the test
    // too.
    const std::vector<std::string> expected = {
        "(Disabled)->(Begin walking)",
        "(Begin walking)->(Rotate 2 aim)",
        "(Rotate 2 aim)->(Walk far)",
        "(Walk far)->(Walk near)",
        "(Walk near)->(Walk close)",
        "(Walk close)->(Aim position reached)",
        "(Aim position reached)->(Rotate dest direction)",
        "(Rotate dest direction)->(Execute action)",
        "(Execute action)->(Done)",
        "(Done)->(update Orientation)",
        "(update Orientation)->(Wait command)",
        "(Wait command)->(Skip walking)",
    };
    EXPECT_EQ(stateChanges(log), expected);
    EXPECT_TRUE(log.saw("Controller[hero]: go to [{door==open}]"));
}

TEST_F(Animator, AQuarterTurnTakesItsTimeAndTheModelKeepsItsHeadingThroughItsUpdates)
{
    // The hero faces +x; the door lies along +z: a quarter turn to the left.
    point("door", 3.5f, 10.5f, {0, 0, 1});
    place(3.5f, 3.5f, {1, 0, 0});
    ASSERT_TRUE(character().go2waypoint("door", false));
    // Counts the frames that ended in the turning state; their number times Step is the measured
    // length of the turn.
    int turning = 0;
    float facingZ = 0.0f;
    for (int i = 0; i < 100 && animator().state != CharacterAnimator::WalkFar; ++i) {
        modelFrame();
        if (animator().state != CharacterAnimator::Rotate2Aim)
            continue;
        ++turning;
        // Each frame turns on from where the last one left the figure.
        EXPECT_GE(hero->world.rows[0].z, facingZ - 1e-4f) << "frame " << i;
        // Starting from +x, the z of the facing is the sine of the angle turned so far. It grows
        // from 0 toward 1 and may not fall back between frames.
        facingZ = hero->world.rows[0].z;
    }
    ASSERT_EQ(animator().state, CharacterAnimator::WalkFar);
    // 85 of the 90 degrees at "angular_stay" (3 radians a second); the last
    // 5 degrees are left to the walk.
    const double turnSeconds = (90.0 - 5.0) * std::acos(-1.0) / 180.0 / 3.0;
    // 85 degrees are 1.4835 radians, at 3 radians a second 0.4945 s or about 12.4 frames. Two
    // frames of tolerance cover the rounding to whole frames.
    EXPECT_NEAR(turning * Step, turnSeconds, 2 * Step);
    // Allows 6 degrees of error, one more than the 5 left to the walk: the z has to be above about
    // 0.9945.
    EXPECT_GT(hero->world.rows[0].z, std::cos(6.0f * std::acos(-1.0f) / 180.0f));

    // Standing, the figure keeps the heading its controller holds, frame after frame.
    ASSERT_TRUE(character().stay());
    // Taken after stay(), so the frames below are compared with the heading at which the figure
    // was stopped.
    const Vector heading = hero->world.rows[0];
    for (int i = 0; i < 10; ++i) {
        modelFrame();
        EXPECT_NEAR(hero->world.rows[0].x, heading.x, 1e-4f) << "frame " << i;
        EXPECT_NEAR(hero->world.rows[0].z, heading.z, 1e-4f) << "frame " << i;
    }
    Matrix43 orientation;
    // The controller keeps an orientation of its own. It has to agree with the model's, or the
    // next update would turn the figure to another heading.
    character().getOrientation(orientation);
    EXPECT_NEAR(orientation.rows[0].z, heading.z, 1e-4f);
}

TEST_F(Animator, WithoutTheDebugSwitchNothingIsLogged)
{
    point("door", 4.5f, 3.5f, {1, 0, 0});
    place(3.5f, 3.5f);
    // A real walk follows with the switch off, so an empty list of changes comes from the switch
    // and not from a command that did nothing.
    scripttest::LogFlagsScope flags(0);
    LogWatch log;
    ASSERT_TRUE(character().go2waypoint("door", false));
    ASSERT_TRUE(until(CharacterAnimator::SkipWalking));
    EXPECT_TRUE(stateChanges(log).empty());
    EXPECT_FALSE(log.saw("Controller[hero]: go to [door]"));
}

TEST_F(Animator, AWaypointCloserThanTheSkipDistanceIsReachedWithoutWalking)
{
    point("door", 10.5f, 3.5f, {0, 0, -1});
    // 10.5 - 10.3 = 0.2 units away, below the skip distance of 0.25 that the settings test checks
    // as the default.
    place(10.3f, 3.5f);
    scripttest::LogFlagsScope flags(debugflags::CharacterAnimatorLog);
    LogWatch log;
    ASSERT_TRUE(character().go2waypoint("door", false));
    events();
    ASSERT_TRUE(until(CharacterAnimator::SkipWalking));
    EXPECT_LT(horizontalDistance(hero->world.translation(), {10.3f, 0.0f, 3.5f}), 0.01f) << "no step taken";
    EXPECT_NEAR(hero->world.rows[0].z, -1.0f, 1e-3);
    // The scripts still get both events, although no step was taken.
    EXPECT_EQ(scriptCalls(), "near:hero;moved:onMoveDone,hero,door;");
    const std::vector<std::string> changes = stateChanges(log);
    // Protects the index below: with a shorter list, changes[1] would read past the end.
    ASSERT_GE(changes.size(), 3u);
    EXPECT_EQ(changes[1], "(Begin walking)->(Aim position reached)");
}

TEST_F(Animator, AnInvalidActionEndsOnlyThroughItsEvent)
{
    point("door", 10.5f, 3.5f, {1, 0, 0});
    place(10.4f, 3.5f);
    LogWatch log;
    ASSERT_TRUE(character().go2waypoint("{door==}", false));
    events();
    ASSERT_TRUE(until(CharacterAnimator::ExecuteAction));
    for (int i = 0; i < 20; ++i)
        frame();
    EXPECT_EQ(animator().state, CharacterAnimator::ExecuteAction);
    EXPECT_TRUE(log.asError("invalid animation state AC_ACTION value"));
    // The event's name need not match the command: "wave" ends the action as well, and the script
    // is told "unknown".
    EXPECT_TRUE(hero->controller()->onActionEvent("wave"));
    ASSERT_TRUE(until(CharacterAnimator::SkipWalking, 5));
    EXPECT_EQ(scriptCalls(), "near:hero;acted:onActionDone,hero,{door==},unknown;moved:onMoveDone,hero,{door==};");
}

TEST_F(Animator, ADirectCommandEndsWithTheWaypointsSequenceOrItsMessage)
{
    modelPose("bench", 10.5f, 3.5f);
    point("door", 3.5f, 10.5f, {1, 0, 0});
    struct Case {
        const char* waypoint;
        float x, z;
        const char* message;
    };
    // Both heroes start 0.1 units from their waypoint, inside the skip distance, so each case goes
    // straight to its ending. A null message means that the sequence has to be tried instead.
    const Case cases[] = {
        {"bench", 10.4f, 3.5f, nullptr},
        {"door", 3.4f, 10.5f, "Model [hero]: Expected model waypoint destination (door) for direct control target"},
    };
    for (const Case& c : cases) {
        place(c.x, c.z);
        LogWatch log;
        ASSERT_TRUE(character().go2waypoint(c.waypoint, true));
        // The handlers are set although none may report the end of the move: without onmovedone
        // set, its absence from calls would prove nothing.
        events();
        for (int i = 0; i < 60 && animator().state != CharacterAnimator::SkipWalking; ++i)
            frame();
        EXPECT_EQ(animator().state, CharacterAnimator::SkipWalking) << c.waypoint;
        EXPECT_EQ(scriptCalls().find("moved:"), std::string::npos) << c.waypoint << ": no onmovedone";
        // The sequence "^" + the name was compiled: its text after the "^" is
        // quoted by the compiler, and the model has no animation to play.
        EXPECT_EQ(log.saw(c.waypoint) && log.saw("Fail to play animation sequence for object [hero]"),
                  c.message == nullptr)
            << c.waypoint;
        if (c.message)
            EXPECT_TRUE(log.asError(c.message));
        // The next place() replaces the hero, so this one lets go of its physics model and
        // controller first.
        hero->physicsModel.clear();
        hero->releaseController();
    }
}

TEST_F(Animator, TheModelsDirectWalkPlaysOnlyForACharacterAtAModelPose)
{
    modelPose("bench", 10.5f, 3.5f);
    point("door", 3.5f, 10.5f, {1, 0, 0});
    place(3.5f, 3.5f);
    const Vector start = hero->world.translation();
    LogWatch log;
    EXPECT_TRUE(hero->walkToWaypoint("door", true));
    EXPECT_TRUE(log.asError("Model [hero]: Expected model waypoint destination (door) for direct control target"));
    // This has to be checked before the walk to "bench" below: the log keeps what it has seen, and
    // that call brings up this very message.
    EXPECT_FALSE(log.saw("Fail to play animation sequence for object [hero]"));
    EXPECT_TRUE(hero->walkToWaypoint("ghost", true)) << "a missing waypoint is logged the same way";
    EXPECT_TRUE(log.asError("Model [hero]: Expected model waypoint destination (ghost) for direct control target"));
    // The result is true for the refused waypoints as well, so only the log tells whether a
    // sequence was tried.
    EXPECT_TRUE(hero->walkToWaypoint("bench", true));
    EXPECT_TRUE(log.saw("Fail to play animation sequence for object [hero]")) << "the sequence was played";
    EXPECT_EQ(hero->world.translation(), start);
    EXPECT_EQ(animator().target, nullptr) << "the direct end starts no command";

    Model crate("crate", scene->handle());
    crate.setController(ModelController::PositionControllerType);
    EXPECT_FALSE(crate.walkToWaypoint("bench", true)) << "not a character";
}

TEST_F(Animator, TheSecondOfTwoCommandsInAFrameIsTheOneWalked)
{
    point("door", 10.5f, 3.5f, {1, 0, 0});
    point("gate", 3.5f, 8.5f, {0, 0, 1});
    place(3.5f, 3.5f, {0, 0, 1});
    ASSERT_TRUE(character().go2waypoint("door", false));
    ASSERT_TRUE(character().go2waypoint("gate", false));
    // The second command replaces the target at once, without a frame in between.
    ASSERT_EQ(std::string(animator().target->getName()), "gate");
    ASSERT_TRUE(until(CharacterAnimator::SkipWalking));
    EXPECT_LT(horizontalDistance(hero->world.translation(), {3.5f, 0.0f, 8.5f}), 0.2f);
}

TEST_F(Animator, AWaypointOffTheGridIsWalkedToInAStraightLine)
{
    // More than the goal search's ten units beyond the grid's last cells.
    point("pier", 32.5f, 3.5f, {1, 0, 0});
    place(19.5f, 3.5f);
    ASSERT_TRUE(character().go2waypoint("pier", false));
    frame();
    // One frame is enough to create the path object and lay the route. The empty cells show that
    // the grid was not searched, while pointPath still holds the straight line.
    const Grid* grid = animator().pathGrid();
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->cells.empty()) << "no search without a goal cell";
    EXPECT_FALSE(grid->pointPath.empty());
    // The way is 32.5 - 19.5 = 13 units, about 130 frames at 0.1 a frame, well within the limit of
    // 400.
    ASSERT_TRUE(until(CharacterAnimator::SkipWalking));
    EXPECT_LT(horizontalDistance(hero->world.translation(), {32.5f, 0.0f, 3.5f}), 0.2f);
}

TEST_F(Animator, WithoutAGridNothingWalksAndTheFailureIsLoggedOnce)
{
    Scene bare("bare");
    // The hero belongs to the scene without a grid, while the waypoint is added to the fixture's
    // current scene. The command therefore finds its aim but has nothing to plan a path on.
    place(3.5f, 3.5f, {1, 0, 0}, &bare);
    point("door", 10.5f, 3.5f, {1, 0, 0});
    LogWatch log;
    ASSERT_TRUE(character().go2waypoint("door", false));
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(animator().state, CharacterAnimator::SkipWalking);
    EXPECT_EQ(animator().pathGrid(), nullptr);
    int failures = 0;
    // Adds 1 for each matching line. Over ten frames a failure logged in every frame would give
    // more than one.
    for (const std::string& text : log.texts())
        failures += text == "Character [hero]: no path object for the move command";
    EXPECT_EQ(failures, 1);
    EXPECT_LT(horizontalDistance(hero->world.translation(), {3.5f, 0.0f, 3.5f}), 0.01f);
    // The hero outlives this local scene, so its physics model and controller are let go before
    // the scene is released. TearDown() destroys the model itself.
    hero->physicsModel.clear();
    hero->releaseController();
    bare.release();
}

TEST_F(Animator, TheEyeLooksAlongTheRouteWhileWalking)
{
    point("door", 12.5f, 3.5f, {1, 0, 0});
    place(3.5f, 3.5f);
    Matrix43 eye;
    EXPECT_FALSE(character().getEye(eye)) << "disabled";
    ASSERT_TRUE(character().go2waypoint("door", false));
    ASSERT_TRUE(until(CharacterAnimator::WalkFar));
    frame();
    ASSERT_TRUE(character().getEye(eye));
    // The eye frame's origin is a point one unit away from the model in the direction of the
    // route, so the difference is a unit vector.
    const Vector ahead = eye.translation() - hero->world.translation();
    EXPECT_NEAR(ahead.length(), 1.0f, 1e-3);
    EXPECT_GT(ahead.x, 0.9f) << "along the route";
    ASSERT_TRUE(until(CharacterAnimator::SkipWalking));
    EXPECT_FALSE(character().getEye(eye)) << "idle at the end";
}

TEST_F(Animator, CommandsOfTheKindsThatNeedNoWalkerAreRefused)
{
    place(3.5f, 3.5f);
    // Both kinds have to be refused before a target is stored, so the animator is left with none.
    for (int32_t type : {2, 3}) {
        LogWatch log;
        EXPECT_FALSE(animator().go("door", type, 0.0f, 0.0f, false)) << type;
        EXPECT_TRUE(log.asError("Invalid character animation go() function call.")) << type;
        EXPECT_EQ(animator().target, nullptr);
    }
    ASSERT_TRUE(character().go2waypoint("door", false));
    // The frame lets the path object come into being. Only then does the null pointer after stay()
    // show that it was deleted.
    frame();
    ASSERT_TRUE(character().stay());
    EXPECT_EQ(animator().target, nullptr);
    EXPECT_EQ(animator().pathGrid(), nullptr) << "staying deletes the path object";
}

TEST_F(Animator, AFollowerSetsOffOncePerCompanionPeriodAndRunsWhileFarBehind)
{
    Model& guide =
        static_cast<Model&>(scene->adopt(Scene::List::Models, std::make_unique<Model>("guide", scene->handle())));
    guide.setWorldMatrix(standing(12.5f, 10.5f, {1, 0, 0}));
    place(3.5f, 3.5f);
    ASSERT_TRUE(character().follow2model("guide", 1.5f, 3.0f));
    // 40 frames are 1.6 s, short of the two-second companion period. The next loop adds up to 0.8
    // s and so passes it.
    for (int i = 0; i < 40; ++i)
        frame();
    EXPECT_EQ(animator().state, CharacterAnimator::SkipWalking) << "nothing resolved before the period";
    EXPECT_TRUE(scene->teleports.points.empty());
    for (int i = 0; i < 20 && animator().state == CharacterAnimator::SkipWalking; ++i)
        frame();
    EXPECT_NE(animator().state, CharacterAnimator::SkipWalking) << "set off after two seconds";
    EXPECT_TRUE(character().isRun()) << "far behind";
    EXPECT_EQ(scene->teleports.points.size(), 1u) << "the goal cell offered as a teleport spot";
    ASSERT_TRUE(until(CharacterAnimator::SkipWalking));
    const Vector offset = guide.world.translation() - hero->world.translation();
    // The follower has to end within (1.5 + 3.0) * 0.6 = 2.7 units of the guide; it began about
    // 11.4 units away.
    EXPECT_LT(std::hypot(offset.x, offset.z), (1.5f + 3.0f) * 0.6f);
    EXPECT_FALSE(character().isRun()) << "caught up";
    EXPECT_NE(animator().target, nullptr) << "a follower keeps its target";
}

TEST_F(Animator, ABoatNearItsWaypointGoesStraightToTheFinalTurn)
{
    point("dock", 10.5f, 3.5f, {0, 0, -1});
    // The boat is 0.2 units from the dock, so swimming is skipped. It faces +x while the dock
    // faces -z, which leaves a quarter turn to do and keeps it in FinalTurn.
    BoatControl& boat = launch("skiff", 10.3f, 3.5f);
    ASSERT_TRUE(boat.go2waypoint("dock", false));
    ASSERT_TRUE(boat.setEvent("onbeforemovedone", "near"));
    for (int i = 0; i < 4; ++i)
        boatFrame();
    EXPECT_EQ(boat.animator.state, BoatAnimator::FinalTurn);
    EXPECT_EQ(std::string(boat.getState("movement")), "rotate");
    EXPECT_EQ(scriptCalls(), "near:skiff;");
    // A boat whose encoder finds no physics model loses its controller in the update, so a
    // controller still in place shows that the torque reached the hull.
    EXPECT_NE(hero->controller(), nullptr) << "the hull takes the torque";
}

TEST_F(Animator, ABoatSentByAScriptTurnsSwimsFarThenNearAndStopsAtItsPier)
{
    // The pier lies six units along +x from the boat, which floats on the water
    // (the hull's bottom on its top) facing +z: a quarter turn, then the swim.
    point("pier", 9.5f, 3.5f, {1, 0, 0});
    BoatControl& boat = launch("skiff", 3.5f, 3.5f, {0, 0, 1}, 0.5f, "raft");
    lua_State* L = GameCore::instance().scripts().engine().state();
    // The script gets the plain pointer, so it may use the name only while this hero exists.
    bind::setGlobal(L, "skiff", hero.get());
    // The forward force and turning torque factors, scaled to the hull's mass.
    const auto speed = [](int slot, float value) {
        return "c:setCharacterSpeed(" + std::to_string(slot) + ", " + std::to_string(value) + ")\n";
    };
    // Slot 0 takes the force factor and slot 2 the turning torque. The handler is set after
    // go2waypoint, because the command clears the handlers set before it.
    ASSERT_EQ(testsupport::runLua(L, "local c = skiff:control()\n" + speed(0, SwimForce) + speed(2, TurnTorque) +
                                         "sent = c:go2waypoint('pier')\nc:setEvent('onbeforemovedone', 'near')"),
              "");
    ASSERT_EQ(testsupport::evalLua(L, "sent"), "true");
    const BoatConfig& config = boatConfig();
    // The force expected in each far frame: swimPower * 40 * 0.04, or 1.6 times swimPower. Near
    // the pier it is multiplied by swimNearPower once more.
    const float farForce = config.swimPower * SwimForce * static_cast<float>(Step);
    std::vector<int32_t> states;
    float turnedX = 0.0f;
    int turning = 0, far = 0, near = 0;
    for (int i = 0; i < 600 && boat.animator.state != BoatAnimator::Finished; ++i) {
        const int32_t before = boat.animator.state;
        modelFrame();
        const int32_t state = boat.animator.state;
        if (states.empty() || states.back() != state)
            states.push_back(state);
        // Keeps the facing of the first frame in SwimFar; 0 means that it has not been taken yet.
        if (state == BoatAnimator::SwimFar && turnedX == 0.0f)
            turnedX = hero->world.rows[0].x;
        // A frame that stayed in its state handed its force or torque to the hull.
        if (state != before)
            continue;
        if (state == BoatAnimator::TurnToRoute) {
            ++turning;
            // The pier lies to the right of the bow: the hull is turned by torque alone.
            EXPECT_EQ(std::string(boat.getState("direction")), "right") << "frame " << i;
        }
        if (state == BoatAnimator::SwimFar) {
            ++far;
            EXPECT_NEAR(boat.encoder.force.length(), farForce, farForce * 1e-3f) << "frame " << i;
        }
        if (state == BoatAnimator::SwimNear) {
            ++near;
            EXPECT_NEAR(boat.encoder.force.length(), config.swimNearPower * farForce, farForce * 1e-3f)
                << "frame " << i;
        }
    }
    ASSERT_EQ(boat.animator.state, BoatAnimator::Finished) << testing::PrintToString(states);
    const std::vector<int32_t> route = {BoatAnimator::TurnToRoute, BoatAnimator::SwimFar, BoatAnimator::SwimNear,
                                        BoatAnimator::Stopping};
    // Looks for the four states as one unbroken run. Other states may come before or after it, but
    // none between them.
    EXPECT_NE(std::search(states.begin(), states.end(), route.begin(), route.end()), states.end())
        << testing::PrintToString(states);
    EXPECT_GT(turning, 5) << "the torque takes its time";
    // With the default precision of 15 degrees the limit is cos(15°) - 0.05, about 0.916. The
    // margin allows for turning that goes on after the torque ends.
    EXPECT_GT(turnedX, std::cos(config.firstAnglePrecision * 3.1415926f / 180.0f) - 0.05f)
        << "the hull turned toward +x by its torque";
    EXPECT_GT(far, 0);
    EXPECT_GT(near, 0);
    EXPECT_LT(horizontalDistance(hero->world.translation(), {9.5f, 0.0f, 3.5f}), 0.5f);
    EXPECT_EQ(scriptCalls(), "near:skiff;");
}

TEST_F(Animator, ABoatsActionEndsWhenItsRemainingTimeIsBelowOneFrame)
{
    // The dock faces the way the boats already face: the final turn ends at once.
    point("dock", 10.5f, 3.5f, {1, 0, 0});
    for (const MooringBoat& c : MooringBoats) {
        // The script engine is shared by all rows, so waiting events and the text in calls are
        // cleared before each boat.
        GameCore::instance().scripts().engine().clearEvents();
        ASSERT_EQ(testsupport::runLua(GameCore::instance().scripts().engine().state(), "calls = ''"), "");
        BoatControl& boat = launch(c.name, 10.3f, 3.5f);
        ASSERT_TRUE(boat.go2waypoint("{dock==open}", false));
        ASSERT_TRUE(boat.setEvent("onbeforemovedone", "near"));
        ASSERT_TRUE(boat.setEvent("onactiondone", "moored"));
        ASSERT_TRUE(boat.setEvent("onmovedone", "landed"));
        // The boat starts 0.2 units from the dock, so no swim is needed and ten frames are enough
        // to reach the action.
        for (int i = 0; i < 10 && boat.animator.state != BoatAnimator::Acting; ++i)
            boatFrame();
        ASSERT_EQ(boat.animator.state, BoatAnimator::Acting) << c.what;
        // The first frame of the action plays its rule; the next ones read the time it left.
        boatFrame();
        EXPECT_EQ(std::string(boat.getState("action")), "open") << c.what;
        EXPECT_FLOAT_EQ(boat.animator.control.playTime[0], static_cast<float>(c.moorLength)) << c.what;
        // These 20 frames are 0.8 s, yet the punt with only 0.04 s left has to be acting still.
        // The time is not played away here, so the comparison with the frame decides: 0.02 is
        // below 0.04 and ends the action, 0.04 is not.
        for (int i = 0; i < 20 && boat.animator.state != BoatAnimator::Finished; ++i)
            boatFrame();
        if (c.ends) {
            EXPECT_EQ(boat.animator.state, BoatAnimator::Finished) << c.what;
            EXPECT_FALSE(boat.animator.update(charactertest::frame(now, Step))) << c.what << ": finished";
            const std::string name = c.name;
            // A boat's action handler gets the plain waypoint name "dock", while a character's
            // gets the whole command text in braces.
            EXPECT_EQ(scriptCalls(), "near:" + name + ";moored:" + name + ",dock,open;landed:" + name + ";") << c.what;
        } else {
            EXPECT_EQ(boat.animator.state, BoatAnimator::Acting) << c.what;
            EXPECT_EQ(scriptCalls(), std::string("near:") + c.name + ";") << c.what;
            EXPECT_TRUE(hero->controller()->onActionEvent("open")) << c.what << ": the action event still ends it";
            // The event moves the state on at once, without waiting for a frame.
            EXPECT_EQ(boat.animator.state, BoatAnimator::ActionDone) << c.what;
        }
        hero->physicsModel.clear();
        hero->releaseController();
    }
}

TEST_F(Animator, TheSceneFindsTheModelLinkedToAModel)
{
    // The scene takes ownership of the model through adopt(), and the reference stays usable while
    // the scene keeps it. The search goes through the scene's models, so a model merely on the
    // stack would not do.
    Model& parent =
        static_cast<Model&>(scene->adopt(Scene::List::Models, std::make_unique<Model>("rider", scene->handle())));
    Model& other =
        static_cast<Model&>(scene->adopt(Scene::List::Models, std::make_unique<Model>("other", scene->handle())));
    EXPECT_EQ(scene->findModelLinkedTo(parent), nullptr);
    Model& child =
        static_cast<Model&>(scene->adopt(Scene::List::Models, std::make_unique<Model>("lamp", scene->handle())));
    // The child holds the link to its parent. The search runs the other way: it is asked with the
    // parent and returns the child.
    ASSERT_TRUE(child.link.set(&parent, "", Matrix43::identity()));
    EXPECT_EQ(scene->findModelLinkedTo(parent), &child);
    EXPECT_EQ(scene->findModelLinkedTo(other), nullptr);
    EXPECT_EQ(scene->findModelLinkedTo(child), nullptr) << "a model is not linked to itself";
}

TEST(AnimatorSettings, TheCharacterKeysAreReadWithTheirDefaults)
{
    // The settings are shared by the whole process, so they are copied here and put back at the
    // end.
    const CharacterAnimatorConfig saved = characterAnimatorConfig();
    IniFile config;
    IniCategory& section = config.category("character");
    // Decimal comma and decimal point both have to work: "2,5" here and "12.5" further down.
    section.variable("angular_stay", false).setText("2,5");
    section.variable("angular_run", false).setText("7");
    section.variable("distance_near", false).setText("");
    section.variable("pathfind_companion_distance", false).setText("12.5");
    // Moved away from the defaults first, so that the defaults checked below must have been
    // written by the read and were not simply left standing.
    characterAnimatorConfig().distanceNear = 9.0f;
    characterAnimatorConfig().angularWalk = 9.0f;
    readCharacterAnimatorConfig(config);
    const CharacterAnimatorConfig& read = characterAnimatorConfig();
    EXPECT_EQ(read.angularStay, 2.5f);
    EXPECT_EQ(read.angularRun, 7.0f);
    EXPECT_EQ(read.pathfindCompanionDistance, 12.5f);
    EXPECT_EQ(read.distanceNear, 1.2f) << "no text: the default";
    EXPECT_EQ(read.angularWalk, 5.0f) << "missing: the default";
    EXPECT_EQ(read.distanceClose, 0.15f);
    EXPECT_EQ(read.distanceSkip, 0.25f);
    EXPECT_EQ(read.firstAnglePrecision, 5.0f);
    EXPECT_EQ(read.pathfindDistance, 30.0f);
    characterAnimatorConfig() = saved;
}

TEST(AnimatorTurning, TheTurnIsClampedToTheSpeedAndWrapsTheShorterWay)
{
    // angle is the whole angle between facing and wish, which is returned even when the step is
    // too short to cover it; turned is the facing after the step.
    struct Case {
        const char* what;
        Vector facing, desired;
        float speed;
        float angle;
        Vector turned;
    };
    const float quarter = 1.5707963f;
    // With speed 1 for one second only 1 radian of the quarter turn is done: sin(1) = 0.8415 and
    // -cos(1) = -0.5403. Across the back the angle is 2 * atan(0.1) = 0.1993, not the long way
    // round, and the result is the wish at unit length.
    const Case cases[] = {
        {"a quarter turn to the right of -z, clamped", {0, 0, -1}, {1, 0, 0}, 1.0f, quarter, {0.8415f, 0, -0.5403f}},
        {"done within the step", {0, 0, -1}, {1, 0, 0}, 100.0f, quarter, {1, 0, 0}},
        {"across the back: the shorter way", {0.1f, 0, 1}, {-0.1f, 0, 1}, 100.0f, 0.1993f, {-0.0995f, 0, 0.995f}},
        {"no horizontal wish: stays", {1, 0, 0}, {0, 1, 0}, 1.0f, 0.0f, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        Model model("walker");
        model.setDirection(c.facing);
        Vector turned;
        // The fourth argument is the frame time of one second, so speed is also the largest angle
        // of this step in radians.
        const float angle = turnFacing(model, c.desired, c.speed, 1.0f, turned);
        EXPECT_NEAR(angle, c.angle, 1e-3) << c.what;
        EXPECT_NEAR(turned.x, c.turned.x, 1e-3) << c.what;
        EXPECT_NEAR(turned.z, c.turned.z, 1e-3) << c.what;
    }
}

} // namespace
