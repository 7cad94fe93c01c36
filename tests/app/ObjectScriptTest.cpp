// The script class "Object" on the game's own Lua state, over a current scene
// made from written data: a door model of two elements ("door", "frame") with
// a root bone, a face bone, a clip and action items stored out of name order, a
// barrel to link to, a point waypoint and a camera waypoint, the scene's sprite
// "sign". Models speak lip-sync lines whose voices play on the game's sound core
// on the null audio output.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/Matrix43.h"
#include "core/Time.h"
#include "input/ModelController.h"
#include "model/Model.h"
#include "model/ModelDataManager.h"
#include "model/ModelSettings.h"
#include "model/MorphPlayer.h"
#include "model/animation/AnimationCore.h"
#include "model/animation/AnimationTrackerMap.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "scene/WaypointData.h"
#include "scene/camera/CameraCore.h"
#include "script/bind/Bind.h"
#include "sound/Sound.h"
#include "sound/SoundCore.h"
#include "tests/app/SceneScriptFixture.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/model/ModelFixture.h"
#include "tests/model/animation/SkeletonFixture.h"
#include "tests/support/LogWatch.h"
#include "tests/support/FullVolume.h"
#include "tools/packwriter/AnimationWriter.h"
#include "tools/packwriter/LipWriter.h"
#include "tools/packwriter/ModelSaveWriter.h"
#include "tools/packwriter/ModelWriter.h"
#include "tools/packwriter/OggWriter.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/SpriteWriter.h"

namespace {

using testsupport::LogWatch;

// The tests tell waypoints apart by type: a teleport accepts "well" of type 0 and refuses
// "gatecam" of type 3.
packwriter::PoseSpec posed(uint32_t type, const char* name, float x)
{
    packwriter::PoseSpec pose;
    pose.type = type;
    pose.name = name;
    // Index 9 is the x of the translation: teleporting to "well", posed with 4, leaves the door's
    // world translation at x = 4. The two waypoints get different values so that a move to the
    // wrong one shows.
    pose.matrix[9] = x;
    return pose;
}

// Names the item and leaves its ranges at the record's defaults. The range test relies on this: it
// expects untouched ranges to equal the values in modelActionConfig().
packwriter::ActionRecord zone(const char* name)
{
    packwriter::ActionRecord action;
    action.name = name;
    return action;
}

// Two elements over a mesh whose root bone is "pelvis", with a face bone "jaw";
// three action items in the order "door", "apple", "window".
packwriter::ModelRecord doorRecord()
{
    packwriter::MeshRecord mesh = modeltest::simpleMesh(3, 2);
    // The door's root bone name must differ from "root", because the link test tells the model's
    // own root bone ("pelvis") from a bone named in the call ("root"). The animation map and the
    // clip use the same name, so a rename has to be made there as well.
    mesh.bones[0].name = "pelvis";
    mesh.bones.push_back({"jaw", 1u | (1u << 8)});
    packwriter::ModelRecord record = modeltest::oneElementModel(mesh, "door");
    // A copy, not a reference: renaming it must leave element 0 called "door". Both elements
    // therefore have the same mesh contents and differ in name alone.
    packwriter::ElementRecord frame = record.elements[0];
    frame.name = "frame";
    record.elements.push_back(frame);
    // The stored order is deliberately not the name order, which gives the index test something to
    // prove. The header and the data part of the model carry the same list.
    record.headerActions = {zone("door"), zone("apple"), zone("window")};
    record.dataActions = record.headerActions;
    return record;
}

// Key k of a line: channel 0 weighs k.
std::vector<packwriter::LipKey> countingKeys(int count)
{
    // A key's number is also its weight, so a weight read back tells the position in the line.
    // With 100 keys over 2 s there are 50 keys a second, and one second in the weight is 50.
    std::vector<packwriter::LipKey> keys(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
        keys[static_cast<std::size_t>(k)][0] = static_cast<float>(k);
    return keys;
}

// Writes a package of small assets, starts the scene "yard" from it, then creates the two models
// and publishes them to Lua under their object names. Tests drive the models through script
// expressions and check the C++ objects behind them. The game core is a single shared instance, so
// what is changed there has to be put back in TearDown.
class ObjectScript : public apptest::SceneScriptTest {
protected:
    void SetUp() override
    {
        SceneScriptTest::SetUp();
        GameCore& core = GameCore::instance();
        // The clock belongs to the shared core and would otherwise carry the test's time into
        // whatever runs next in the process.
        savedTime_ = core.clocks().game.time;
        // The voice tests count from this moment: a line started at 10 is one second in at step
        // 11.
        core.clocks().game.time = 10.0;
        packwriter::Package package;
        // A model is two files of one name, a header (.mh4) and a data part (.mx4). The first
        // entry spells out its pair type because the list's element type is deduced from it; the
        // bare braces of the second give the compiler nothing to deduce from.
        for (const auto& [name, record] :
             {std::pair<const char*, packwriter::ModelRecord>{"door_model", doorRecord()},
              {"barrel_model", modeltest::oneElementModel(modeltest::simpleMesh(), "staves")}}) {
            package.add(".mh4", "", name, packwriter::modelHeader(record), packwriter::BlockMode::Raw);
            package.add(".mx4", "", name, packwriter::modelData(record), packwriter::BlockMode::Raw);
        }
        package.add(".amap", "", "default",
                    packwriter::animationMapFile({{"pelvis", {1, 1, 1, 0, 0}}, {"root", {1, 1, 1, 0, 0}}}),
                    packwriter::BlockMode::Raw);
        // A clip of 26 frames sliding the door's bones along x.
        package.add(".ani4", "", "swing", packwriter::animationFile(skeletontest::translating(26, {"pelvis", "jaw"})),
                    packwriter::BlockMode::Raw);
        packwriter::SpriteRecord board;
        board.elements.push_back({"background", "sky_tex"});
        package.add(".sprite", "", "board", packwriter::spriteFile(board), packwriter::BlockMode::Raw);
        packwriter::SceneDataSpec spec;
        // The scene data, the waypoint file and the call to startScene must all use this name.
        spec.name = "yard";
        packwriter::SpritePlacementSpec sprite;
        // Scripts and findSprite use the instance name "sign"; "board" refers to the sprite file
        // packed above.
        sprite.instance = "sign";
        sprite.sprite = "board";
        spec.sprites.push_back(sprite);
        package.add(".ms4", "", "yard", packwriter::sceneDataFile(spec));
        package.add(".wp", "", "yard", packwriter::waypointFile({posed(3, "gatecam", 9.0f), posed(0, "well", 4.0f)}),
                    packwriter::BlockMode::Raw);
        // A line of 2 s over a voice of 2 s, and one whose voice is half as long.
        package.add(".lip", "", "hello", packwriter::lipFile(packwriter::lipLine(2.0, countingKeys(100))),
                    packwriter::BlockMode::Raw);
        package.add(".ogg", "voice", "hello", packwriter::writeOgg({1, 22050, 2.0}), packwriter::BlockMode::Raw);
        package.add(".lip", "", "short", packwriter::lipFile(packwriter::lipLine(2.0, countingKeys(4))),
                    packwriter::BlockMode::Raw);
        package.add(".ogg", "voice", "short", packwriter::writeOgg({1, 22050, 1.0}), packwriter::BlockMode::Raw);
        package.add(".ogg", "voice", "mute", packwriter::writeOgg({1, 22050, 1.0}), packwriter::BlockMode::Raw);
        // A line whose file is damaged: its voice starts before the line fails.
        packwriter::LipFile broken = packwriter::lipLine(1.0, countingKeys(2));
        // Nine keys are declared over the two that are stored, so reading the line fails. The
        // voice file of the same name is intact, which lets a test reach the failure after the
        // sound has started.
        broken.keyCount = 9;
        package.add(".lip", "", "broken", packwriter::lipFile(broken), packwriter::BlockMode::Raw);
        package.add(".ogg", "voice", "broken", packwriter::writeOgg({1, 22050, 1.0}), packwriter::BlockMode::Raw);
        // A fatal assertion inside a called function ends that function alone. The wrapper stops
        // SetUp as well, before it uses a scene that was not made. The text maps each file
        // extension of the package to its folder, so a new kind of asset needs a line here too.
        ASSERT_NO_FATAL_FAILURE(startScene(package, "yard",
                                           ".sprite >> sprite\r\n.mh4 >> models\r\n.mx4 >> models\r\n"
                                           ".amap >> animations\r\n.ani4 >> animations\r\n.lip >> morphs\r\n.ogg >> sounds\r\n"));
        door = scene->createModel("door_model", "door", Matrix43::identity(), nullptr, 0);
        barrel = scene->createModel("barrel_model", "barrel", Matrix43::identity(), nullptr, 0);
        ASSERT_NE(door, nullptr);
        ASSERT_NE(barrel, nullptr);
        // The Lua globals stay after a model is deleted, which the test of a deleted model depends
        // on.
        bind::setGlobal(state(), "door", door);
        bind::setGlobal(state(), "barrel", barrel);
    }

    // The base class goes first, and the lip-sync data held by the shared core is released after
    // it, so lines loaded by one test do not stay cached for another.
    void TearDown() override
    {
        SceneScriptTest::TearDown();
        GameCore& core = GameCore::instance();
        core.animation().morphs().release();
        core.clocks().game.time = savedTime_;
    }

    // Needs the sprite that SetUp places in the scene: the result of the cast is dereferenced
    // without a check.
    Sprite& sign() { return *dynamic_cast<Sprite*>(scene->findSprite("sign").get()); }

    // The model's update phases at game time `seconds`.
    void step(Model& model, double seconds)
    {
        // The core's clock and the time handed to the model are set to the same moment, so code
        // that reads either one sees the same time. The audio output is not advanced, so a playing
        // voice does not end by stepping.
        GameCore::instance().clocks().game.time = seconds;
        CurrentTime time;
        for (CurrentTime::Clock* clock : {&time.game, &time.world, &time.real})
            clock->time = seconds;
        // Set on every step because a script can clear it, as stop_force_animation_update() does.
        model.flags |= modelflag::ForceAnimationUpdate;
        model.updateSubStep(time, 0);
    }

    // Both models belong to the scene. These plain pointers go stale when the scene deletes a
    // model, so a test that deletes one must also clear its pointer.
    Model* door = nullptr;
    Model* barrel = nullptr;

private:
    double savedTime_ = 0.0;
};

// Indexes count from 0, and a bad one is answered rather than raised as an error: names give a
// fixed text, which differs between elements or actions ("INVALID INDEX") and animations
// ("INVALID"), while the triangle count gives 0.
TEST_F(ObjectScript, NamesAndCountsOfTheModelAndItsData)
{
    struct Case {
        const char* expression;
        const char* value;
    };
    const Case cases[] = {
        {"door:classof()", "Object"},
        {"door:object_name()", "door"},
        {"door:model_name()", "door_model"},
        {"door:element_count()", "2"},
        {"door:element_name(1)", "frame"},
        {"door:element_name(2)", "INVALID INDEX"},
        {"door:element_triangles(0)", "2"},
        {"door:element_materials(0)", "1"},
        {"door:element_triangles(-1)", "0"},
        {"door:animation_count()", "0"},
        {"door:animation_name(-1)", "INVALID"},
        {"door:action_count()", "3"},
        {"door:action_name(1)", "apple"},
        {"door:action_name(-1)", "INVALID INDEX"},
        {"door:action_name(3)", "INVALID INDEX"},
        {"door.texture", "0"},
        {"door:test_open()", "false"},
        {"door:test_voice()", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.expression), c.value) << c.expression;
}

// A hit returns the stored index, not the place in name order: "door" gives 0 although it sorts
// second. A miss returns minus the place where the name would be inserted, minus one. "cat" would
// go between apple and door, at place 1, so it gives -2; "zzz" would go last, at place 3, so it
// gives -4. The extra one keeps a miss at place 0 distinct from a hit at index 0.
TEST_F(ObjectScript, ActionIndexFindsItemsStoredOutOfOrderAndPlacesMissesInNameOrder)
{
    struct Case {
        const char* name;
        const char* index;
    };
    // Stored: door 0, apple 1, window 2; in name order apple, door, window.
    const Case cases[] = {
        {"door", "0"}, {"apple", "1"}, {"window", "2"}, {"aaa", "-1"}, {"cat", "-2"}, {"zzz", "-4"}, {"", "-1"},
    };
    for (const Case& c : cases) {
        // A fresh watch for each name, so a message logged for an earlier miss cannot count for
        // this one.
        LogWatch log;
        EXPECT_EQ(eval(std::string("door:action_index('") + c.name + "')"), c.index) << c.name;
        EXPECT_EQ(log.saw(std::string("Can't find model [door] actions with name [") + c.name + "]"), c.index[0] == '-')
            << c.name;
    }
}

TEST_F(ObjectScript, ActionRangesOfItemsAndTheirDefaultsOutsideThem)
{
    const float fallback = modelActionConfig().minSize2d;
    // The expected number also goes through Lua, since std::to_string writes six decimals
    // ("12.500000") where Lua prints "12.5". Index 7 is past the three items, so the configured
    // default is answered.
    EXPECT_EQ(eval("door:get_action_size2D(7)"), eval(std::to_string(fallback)));
    EXPECT_EQ(run("door:set_action_distance(1, 12.5)"), "");
    EXPECT_EQ(eval("door:get_action_distance(1)"), "12.5");
    EXPECT_FLOAT_EQ(door->actionItems().items()[1].maxRange3d, 12.5f);
    EXPECT_EQ(run("door:set_action_distance(9, 3)"), "");
    // A range property without an index stands for the first item, here "door".
    run("door.action_min_distance2D = 4");
    EXPECT_FLOAT_EQ(door->actionItems().items()[0].minRange2d, 4.0f);
    // Not a number: refused, logged, nothing changed.
    LogWatch log;
    // In Lua 0/0 is NaN and math.huge is infinity; both are refused, through the property and
    // through the indexed setter alike. The checks below use ranges that this test has not written
    // before, so they must still hold their defaults.
    run("door.action_distance = 0/0");
    run("door:set_action_size2D(2, math.huge)");
    EXPECT_EQ(door->actionItems().items()[0].maxRange3d, modelActionConfig().maxRange3d);
    EXPECT_EQ(door->actionItems().items()[2].minSize2d, fallback);
    EXPECT_TRUE(log.saw("Object [door] action range: invalid number"));
    // A model without items reads the [action] default and ignores a write.
    barrel->actionItems().items().clear();
    run("barrel.action_distance = 3");
    EXPECT_EQ(eval("barrel.action_distance"), eval(std::to_string(modelActionConfig().maxRange3d)));
    EXPECT_EQ(eval("barrel:action_valid()"), "false");
    EXPECT_EQ(eval("door:action_valid(9)"), "false");
}

TEST_F(ObjectScript, ElementsAreShownHiddenAndHighlightedByName)
{
    LogWatch log;
    // Element names match in any case, and the log keeps the spelling the script used. A nil name
    // is handled like an empty one and simply finds no element.
    EXPECT_EQ(eval("door:element_hide('DOOR', 1)"), "true");
    EXPECT_TRUE(log.saw("Script call: Hide element [DOOR] for model [door]"));
    EXPECT_FALSE(door->elements[0]->has(elementstate::Shown));
    EXPECT_EQ(eval("door:element_visible('door')"), "false");
    EXPECT_EQ(eval("door:element_visible('frame')"), "true");
    EXPECT_EQ(eval("door:element_show('door')"), "true");
    EXPECT_TRUE(door->elements[0]->has(elementstate::Shown));
    expectAnswers(
        log, Logged::Seen,
        {
            {"door:element_hide('hinge')", "false",
             "ELEMENT_HIDE: Can't find element with name [hinge] in model [door]"},
            {"door:element_visible('hinge')", "false",
             "ELEMENT_VISIBLE: Can't find element with name [hinge] in model [door]"},
            {"door:element_show(nil)", "false", "ELEMENT_SHOW: Can't find element with name [] in model [door]"},
        });
    run("door:highlight(true)");
    EXPECT_TRUE(door->elements[0]->has(elementstate::Highlighted));
    EXPECT_TRUE(door->elements[1]->has(elementstate::Highlighted));
    run("door:highlight(false)");
    EXPECT_FALSE(door->elements[1]->has(elementstate::Highlighted));
}

TEST_F(ObjectScript, TexturesOfTheModelAndOfOneElement)
{
    EXPECT_EQ(eval("door:set_element_texture('FRAME', 3)"), "true");
    EXPECT_EQ(door->elements[1]->textureSet(), 3);
    EXPECT_EQ(door->elements[0]->textureSet(), 0);
    LogWatch log;
    EXPECT_EQ(eval("door:set_element_texture('hinge', 3)"), "false");
    EXPECT_TRUE(log.saw("Can't find element with name [hinge] in model [door]"));
    // A refused set number leaves the element's earlier choice of 3 in place.
    EXPECT_EQ(eval("door:set_element_texture('frame', 100)"), "false");
    EXPECT_EQ(door->elements[1]->textureSet(), 3);
    // Setting the model's texture also replaces a choice made for a single element: "frame" goes
    // from 3 to 5.
    run("door.texture = 5");
    EXPECT_EQ(eval("door.texture"), "5");
    EXPECT_EQ(door->elements[1]->textureSet(), 5);
}

TEST_F(ObjectScript, HideAndShowWithTheirFadeTimes)
{
    // A fade time of 0 takes effect within the call, with no update step in between. That is why
    // other tests can use hide(0) and rely on the model being hidden at once.
    EXPECT_EQ(eval("door:hide(0)"), "true");
    EXPECT_TRUE(door->isHidden());
    EXPECT_EQ(eval("door:show(0)"), "true");
    EXPECT_FALSE(door->isHidden());
    LogWatch log;
    EXPECT_EQ(eval("door:hide(0/0)"), "false");
    EXPECT_FALSE(door->isHidden());
    EXPECT_TRUE(log.saw("Object [door] hide: invalid number"));
}

TEST_F(ObjectScript, SpritesListTheModelAsHiddenOnceAndDropIt)
{
    // The sprite lists hidden objects by handle value as a signed 32-bit number, so the handle is
    // converted the same way before the lookup.
    const auto handle = static_cast<int32_t>(door->handle().value());
    LogWatch log;
    EXPECT_EQ(eval("door:hide_sprite('sign')"), "true");
    EXPECT_EQ(eval("door:hide_sprite('sign')"), "true");
    EXPECT_TRUE(log.saw("Script call: Hide object [door] for sprite [sign]"));
    EXPECT_EQ(sign().hiddenObjects.count(), 1);
    EXPECT_EQ(sign().hiddenObjects.indexOf(handle), 0);
    EXPECT_EQ(eval("barrel:hide_sprite('sign')"), "true");
    EXPECT_EQ(eval("door:show_sprite('sign')"), "true");
    EXPECT_TRUE(log.saw("Script call: Show object [door] for sprite [sign]"));
    // The last entry took the place of the one removed.
    EXPECT_EQ(sign().hiddenObjects.count(), 1);
    EXPECT_EQ(sign().hiddenObjects.indexOf(static_cast<int32_t>(barrel->handle().value())), 0);
    // The first watch has already seen this message, so a new one is needed to show that showing
    // an unlisted object logs nothing. The call still answers true.
    LogWatch again;
    EXPECT_EQ(eval("door:show_sprite('sign')"), "true");
    EXPECT_FALSE(again.saw("Script call: Show object [door] for sprite [sign]"));
    expectAnswers(
        again, Logged::Seen,
        {
            {"door:hide_sprite('poster')", "false", "Can't hide object [door] for sprite [poster]: Sprite NOT found"},
            {"door:show_sprite('poster')", "false", "Can't show object [door] for sprite [poster]: Sprite NOT found"},
        });
}

TEST_F(ObjectScript, ControllersAreAttachedByTypeNameInAnyCaseAndReleased)
{
    EXPECT_EQ(eval("door:control()"), "nil");
    EXPECT_EQ(eval("door:add_control('Character')"), "true");
    ASSERT_NE(door->controller(), nullptr);
    EXPECT_EQ(door->controller()->getType(), ModelController::CharacterType);
    EXPECT_EQ(eval("door:control():classof()"), "Controller");
    EXPECT_EQ(eval("door:add_control('BOAT')"), "true");
    EXPECT_EQ(door->controllerKind(), ModelController::BoatControlType);
    // This controller is the one that must survive the two refused names below: a failed
    // add_control leaves the current controller attached. Removing it takes the explicit name
    // "none".
    EXPECT_EQ(eval("door:add_control('position')"), "true");
    EXPECT_EQ(door->controllerKind(), ModelController::PositionControllerType);
    LogWatch log;
    EXPECT_EQ(eval("door:add_control('horse')"), "false");
    EXPECT_TRUE(log.saw("Invalid ModelControllerType map name [horse]"));
    EXPECT_TRUE(log.saw("Unsupported controller type [horse] for object [door]"));
    EXPECT_EQ(eval("door:add_control('')"), "false");
    EXPECT_TRUE(log.saw("Unsupported controller type [] for object [door]"));
    EXPECT_EQ(door->controllerKind(), ModelController::PositionControllerType);
    EXPECT_EQ(eval("door:add_control('none')"), "true");
    EXPECT_EQ(door->controller(), nullptr);
    EXPECT_EQ(eval("door:control()"), "nil");
}

TEST_F(ObjectScript, LinksGoToAParentBoneOrTheModelsOwnRootBoneName)
{
    // With no bone named, the link stores the root bone name of the door itself, "pelvis", and not
    // one taken from the barrel.
    EXPECT_EQ(eval("door:link_object('barrel')"), "true");
    EXPECT_EQ(door->link.target, barrel->handle());
    EXPECT_STREQ(door->link.bone, "pelvis");
    EXPECT_EQ(eval("door:link_object('barrel', 'root')"), "true");
    EXPECT_STREQ(door->link.bone, "root");
    EXPECT_EQ(eval("door:unlink()"), "true");
    EXPECT_TRUE(door->link.target.empty());
    LogWatch log;
    // Object names are matched by exact case, unlike element names, so "Barrel" does not find
    // "barrel". The failed call leaves the door unlinked.
    EXPECT_EQ(eval("door:link_object('Barrel', '')"), "false");
    EXPECT_TRUE(log.saw("Can't find game object with name [Barrel]"));
    EXPECT_TRUE(log.saw("Object  [door] link: Can't find parent object [Barrel] to link"));
    EXPECT_TRUE(door->link.target.empty());
}

// A camera waypoint is refused with the same message as a missing one, so the log does not tell
// the two apart.
TEST_F(ObjectScript, TeleportsGoToPointWaypointsAndNeverToACamerasOrANumberThatIsNone)
{
    EXPECT_EQ(eval("door:teleport('well', 0)"), "true");
    EXPECT_FLOAT_EQ(door->world.translation().x, 4.0f);
    LogWatch log;
    expectAnswers(log, Logged::Seen,
                  {
                      {"door:teleport('gatecam', 0)", "false",
                       "Required waypoint with name [gatecam] to execute TELEPORT for object [door]"},
                      {"door:teleport('nowhere', 0)", "false",
                       "Required waypoint with name [nowhere] to execute TELEPORT for object [door]"},
                      {"door:teleport('well', 0/0)", "false", "Object [door] teleport: invalid number"},
                  });
    // Still the place of "well". Had the call for "gatecam" moved the door, x would be 9.
    EXPECT_FLOAT_EQ(door->world.translation().x, 4.0f);
}

TEST_F(ObjectScript, DistancesAndTheForcedAnimationFlag)
{
    run("door.look_distance = 7 door.walk_distance = 2");
    EXPECT_FLOAT_EQ(door->lookDistance, 7.0f);
    EXPECT_FLOAT_EQ(door->walkDistance, 2.0f);
    // Infinity is refused and the earlier 7 is kept.
    run("door.look_distance = math.huge");
    EXPECT_EQ(eval("door.look_distance"), "7");
    door->flags |= modelflag::ForceAnimationUpdate;
    run("door:stop_force_animation_update()");
    EXPECT_FALSE(door->hasFlag(modelflag::ForceAnimationUpdate));
    EXPECT_EQ(eval("door:current_lightset()"), std::string(door->lightSet));
    // The scene has no path grid: logged with the model data's name.
    LogWatch log;
    // The message carries the name of the model data, "door_model", where most messages in these
    // tests use the object's name.
    EXPECT_EQ(eval("door:isOnPathGrid()"), "false");
    EXPECT_TRUE(log.saw("Can't find grid [door_model]"));
}

TEST_F(ObjectScript, ASequenceThatDoesNotCompileLeavesTheStacks)
{
    // A lone bracket is no complete sequence. The failed call must put nothing on the stack, hence
    // the zero period and count.
    LogWatch log;
    EXPECT_EQ(eval("door:sequence('[')"), "false");
    EXPECT_TRUE(log.saw("Fail to play animation sequence for object [door]"));
    EXPECT_EQ(eval("door:anim_period()"), "0");
    EXPECT_EQ(eval("door:animation_count()"), "0");
}

// The four sequence rows on the body and face stacks, and what the stacks answer
// for the body's level once the clip runs.
TEST_F(ObjectScript, SequencesPlayOnTheBodyAndFaceStacksAndTheBodyLevelIsAnswered)
{
    // Does what step() does for the door but also gives each clock a delta of 0.1 s, matching the
    // distance between the calls at 10.1 and 10.2.
    const auto frame = [this](double seconds) {
        GameCore::instance().clocks().game.time = seconds;
        CurrentTime time;
        for (CurrentTime::Clock* clock : {&time.game, &time.world, &time.real}) {
            clock->time = seconds;
            clock->delta = 0.1;
        }
        door->flags |= modelflag::ForceAnimationUpdate;
        door->updateSubStep(time, 0);
    };
    // Empty stacks answer 0 or false, so scripts may ask before anything has played.
    expectAnswers({{"door:anim_speed()", "0"},
                   {"door:anim_direction()", "0"},
                   {"door:anim_position()", "0"},
                   {"door:anim_period()", "0"},
                   {"door:test_open()", "false"}});
    // The 2 after the comma is the playing speed, read back below through anim_speed().
    ASSERT_EQ(eval("door:sequence('[swing ,2]')"), "true");
    frame(10.1);
    frame(10.2);
    expectAnswers({{"door:test_open()", "true"},
                   {"door:animation_count()", "1"},
                   {"door:animation_name(0)", "swing"},
                   {"door:animation_name(1)", "INVALID"},
                   {"door:anim_speed()", "2"},
                   {"door:anim_direction()", "1"}});
    // The level's position weighed by the blend weights of the last bones evaluated.
    const float position = std::stof(eval("door:anim_position()"));
    EXPECT_GE(position, 0.0f);
    EXPECT_LT(position, 1.0f);
    EXPECT_GT(std::stof(eval("door:anim_period()")), 0.0f);
    // A plain sequence leaves nothing to repeat; the idle calls further down are what fill
    // repeatSequence.
    EXPECT_TRUE(door->animation.body.repeatSequence.elements.empty());

    {
        // This watch checks nothing by itself: it collects the log so that a failed assertion can
        // print why the sequence was refused.
        LogWatch face;
        ASSERT_EQ(eval("door:face_sequence('[swing]')"), "true") << testing::PrintToString(face.texts());
    }
    ASSERT_EQ(door->animation.face.instances.size(), 1u);
    EXPECT_EQ(door->animation.face.instances[0]->level, 3);
    // The count covers the body stack alone: it stays 1 although the face stack now holds a clip
    // as well.
    EXPECT_EQ(eval("door:animation_count()"), "1");

    // An idle of one clip is played once, with its message; of two it repeats.
    LogWatch log;
    // The single-clip idle still answers true, so a script cannot tell from the result that it
    // will not repeat.
    EXPECT_EQ(eval("door:sequence_idle('[swing]')"), "true");
    EXPECT_TRUE(log.saw("Animation idle must be at least 2 different animations or more. Don't use idle in case of "
                        "single animation. (object [door], model [door_model]), animation {[swing]}"));
    EXPECT_TRUE(door->animation.body.repeatSequence.elements.empty());
    EXPECT_EQ(eval("door:sequence_idle('[swing] [swing ,2]')"), "true");
    EXPECT_FALSE(door->animation.body.repeatSequence.elements.empty());
    // The face stack has no two-clip rule: a single clip is kept for repeating and no message is
    // logged. A new watch is needed because the earlier one already holds the body's message.
    LogWatch faceIdle;
    EXPECT_EQ(eval("door:face_sequence_idle('[swing]')"), "true");
    EXPECT_FALSE(door->animation.face.repeatSequence.elements.empty());
    EXPECT_FALSE(faceIdle.saw("Animation idle must be at least 2 different animations or more."));

    expectAnswers(faceIdle, Logged::Seen,
                  {
                      {"door:face_sequence('[')", "false", "Fail to play face animation sequence for object [door]"},
                      {"door:sequence_idle('[')", "false", "Fail to play animation sequence IDLE for object [door]"},
                      {"door:face_sequence_idle('[')", "false",
                       "Fail to play face animation sequence IDLE for object [door]"},
                  });
}

// The five ranges of each action item, in the order of the rows below.
std::vector<std::vector<float>> rangesOf(Model& model)
{
    std::vector<std::vector<float>> out;
    for (const ModelActionItem& item : model.actionItems().items())
        out.push_back({item.maxRange3d, item.minRange3d, item.maxRange2d, item.minRange2d, item.minSize2d});
    return out;
}

// Each indexed getter and setter pair and the first item's property reach their
// own range of the item.
TEST_F(ObjectScript, EachActionRangeRowReadsAndWritesItsOwnRange)
{
    struct Row {
        const char* getter;
        const char* setter;
        const char* property;
        float ModelActionItem::*field;
    };
    const Row rows[] = {
        {"get_action_distance", "set_action_distance", "action_distance", &ModelActionItem::maxRange3d},
        {"get_action_min_distance", "set_action_min_distance", "action_min_distance", &ModelActionItem::minRange3d},
        {"get_action_distance2D", "set_action_distance2D", "action_distance2D", &ModelActionItem::maxRange2d},
        {"get_action_min_distance2D", "set_action_min_distance2D", "action_min_distance2D",
         &ModelActionItem::minRange2d},
        {"get_action_size2D", "set_action_size2D", "action_size2D", &ModelActionItem::minSize2d},
    };
    // The value grows by one per row, so the indexed setters write 21 to 25 and the properties 121
    // to 125. No two writes share a number, and one that lands in the wrong range cannot pass
    // unnoticed.
    float value = 20.0f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.getter);
        value += 1.0f;
        // Taken anew for each row, so it includes what earlier rows wrote. The row's place in the
        // table picks the range to change: the third row has index 2, which rangesOf fills with
        // maxRange2d. Reordering either list means reordering the other.
        std::vector<std::vector<float>> expected = rangesOf(*door);
        EXPECT_EQ(run(std::string("door:") + row.setter + "(2, " + std::to_string(value) + ")"), "");
        EXPECT_EQ(eval(std::string("door:") + row.getter + "(2)"), eval(std::to_string(value)));
        // That range of that item, nothing else.
        expected[2][static_cast<std::size_t>(&row - rows)] = value;
        EXPECT_EQ(rangesOf(*door), expected);

        EXPECT_EQ(run(std::string("door.") + row.property + " = " + std::to_string(value + 100.0f)), "");
        EXPECT_EQ(eval(std::string("door.") + row.property), eval(std::to_string(value + 100.0f)));
        EXPECT_EQ(door->actionItems().items()[0].*row.field, value + 100.0f);
    }
}

// The current camera's view volume decides; without a camera or a scene the
// answer is false.
TEST_F(ObjectScript, AModelIsInTheCameraAreaWhileTheCurrentCameraSeesIt)
{
    // Ten units behind the door, looking at it along -z.
    CameraCore& camera = *scene->camera();
    Matrix43 place = Matrix43::identity();
    place.translation() = {0.0f, 1.0f, 10.0f};
    camera.frustum.setPerspective(60.0f, 45.0f, 0.1f, 100.0f);
    // Takes the inverse first and then the camera's own placement. The door at the origin is then
    // about 10 units in front of the camera, well within the far distance of 100.
    camera.frustum.setTransform(Matrix43::invert(place), place);
    EXPECT_EQ(eval("door:isInCameraArea()"), "true");
    Matrix43 behind = Matrix43::identity();
    // The camera stands at z = 10 and looks towards smaller z, so z = 30 is 20 units behind it.
    behind.translation() = {0.0f, 0.0f, 30.0f};
    barrel->setTransform(behind);
    EXPECT_EQ(eval("barrel:isInCameraArea()"), "false");
    // The camera still sees the door, so the false answer comes from the missing scene. The scene
    // is made current again afterwards, so that teardown finds things as SetUp left them.
    GameCore::instance().saveGame().setCurrentScene(nullptr);
    EXPECT_EQ(eval("door:isInCameraArea()"), "false");
    GameCore::instance().saveGame().setCurrentScene(scene.get());
}

TEST_F(ObjectScript, AScriptHoldingADeletedModelGetsALuaError)
{
    // Lua still holds its reference to the barrel after this. The call below must end in an error
    // text from eval and never reach the freed model.
    scene->deleteModel(barrel);
    barrel = nullptr;
    EXPECT_NE(eval("barrel:object_name()").find("error: "), std::string::npos);
}

// The game's sound core started on the null audio backend, every volume full.
class ObjectVoice : public ObjectScript {
protected:
    // The volumes live in the shared sound core, so the old ones are kept here for TearDown to
    // restore.
    void SetUp() override
    {
        ObjectScript::SetUp();
        ASSERT_TRUE(testsupport::startAtFullVolume(GameCore::instance().sound(), savedVolumes_));
    }
    void TearDown() override
    {
        // The scene is torn down while the sound core is still running, so models that are still
        // speaking can let go of their voices before the core is released.
        ObjectScript::TearDown();
        GameCore::instance().sound().release();
        GameCore::instance().sound().volumes() = savedVolumes_;
    }

private:
    SoundVolumes savedVolumes_;
};

// A voice starts its sound and its lips; the lips follow the game clock.
TEST_F(ObjectVoice, AVoiceSpeaksItsLineAndStopsWhenItsVoiceHasEnded)
{
    ASSERT_TRUE(door->hasFlag(modelflag::Registered));
    EXPECT_EQ(eval("door:voice('hello')"), "true");
    EXPECT_EQ(eval("door:test_voice()"), "true");
    ASSERT_NE(door->voicePlayer(), nullptr);
    // A model's voice is found under the object's name with ".morph" added, on the voice channel.
    Sound* voice = GameCore::instance().findSound("door.morph", MorphPlayer::VoiceChannel);
    ASSERT_NE(voice, nullptr);
    EXPECT_TRUE(voice->is(Sound::Playing));
    step(*door, 10.0);
    step(*door, 11.0);
    // One second into a line of 100 keys over 2 s is key 50, whose weight is 50.
    EXPECT_FLOAT_EQ(door->animation.skeleton.morphWeights[0], 50.0f);
    // The line is over while its voice still plays: the weights go, the voice stays.
    step(*door, 12.5);
    EXPECT_EQ(door->animation.skeleton.morphWeights[0], 0.0f);
    EXPECT_TRUE(GameCore::instance().test_voice(door->handle()));
    // Stepping does not move the audio output, so the voice is ended by hand. The next step
    // notices this and drops the player together with its sound.
    voice->stop(false);
    step(*door, 12.6);
    EXPECT_FALSE(GameCore::instance().test_voice(door->handle()));
    EXPECT_EQ(GameCore::instance().findSound("door.morph", MorphPlayer::VoiceChannel), nullptr);
}

TEST_F(ObjectVoice, AStoppedVoiceGoesWithItsSoundAndItsWeights)
{
    // Goes through the core's own call instead of the script, so both ways of starting a voice are
    // covered.
    ASSERT_TRUE(GameCore::instance().object_voice(door->handle(), "hello"));
    step(*door, 10.0);
    step(*door, 10.5);
    EXPECT_NE(door->animation.skeleton.morphWeights[0], 0.0f);
    run("door:stop_voice()");
    EXPECT_EQ(door->voicePlayer(), nullptr);
    EXPECT_EQ(door->animation.skeleton.morphWeights[0], 0.0f);
    EXPECT_EQ(GameCore::instance().findSound("door.morph", MorphPlayer::VoiceChannel), nullptr);
    EXPECT_EQ(eval("door:test_voice()"), "false");
    run("door:stop_voice()");
    // Stopping a model that is already silent counts as success.
    EXPECT_TRUE(GameCore::instance().stop_voice(door->handle()));
}

TEST_F(ObjectVoice, VoicesAreRefusedWithTheirMessagesAndLeaveNothingPlaying)
{
    LogWatch log;
    // The lengths differ by a second: a warning, and the line plays.
    EXPECT_EQ(eval("door:voice('short')"), "true");
    // Lip and voice lengths of 2.0 and 1.0 seconds only bring a warning; the line is accepted.
    EXPECT_TRUE(log.saw("The [short] Lip file (2.0 sec) and Voice file (1.0 sec) has DIFFERENT durations"));
    // A second voice releases the first before it starts.
    EXPECT_EQ(eval("door:voice('hello')"), "true");
    EXPECT_STREQ(door->voicePlayer()->morphName(), "hello");
    // The script call replaces a running line, but createMorph itself refuses while one is
    // present. Direct callers must release the old line first.
    EXPECT_FALSE(door->createMorph("short"));
    EXPECT_TRUE(log.saw("Can't create model [door] morph [short]: First release old morph [hello]"));
    // No line of that name: no player, no sound.
    EXPECT_EQ(eval("door:voice('mute')"), "false");
    EXPECT_TRUE(log.saw("Fail to create morph [mute] for object [door]"));
    // "hello" was speaking before this call, so a request that fails still ends the previous line.
    EXPECT_EQ(door->voicePlayer(), nullptr);
    EXPECT_EQ(GameCore::instance().findSound("door.morph", MorphPlayer::VoiceChannel), nullptr);
    // A line that fails after its voice started: the voice goes again.
    EXPECT_EQ(eval("door:voice('broken')"), "false");
    EXPECT_TRUE(log.saw("Can't play morph [broken] for model [door]"));
    EXPECT_EQ(door->voicePlayer(), nullptr);
    EXPECT_EQ(GameCore::instance().findSound("door.morph", MorphPlayer::VoiceChannel), nullptr);
    // A hidden model speaks no line.
    run("door:hide(0)");
    EXPECT_EQ(eval("door:voice('hello')"), "false");
    EXPECT_TRUE(log.saw("Can't play voice [hello] invisible object [door]"));
    EXPECT_FALSE(door->createMorph("hello"));
    EXPECT_TRUE(log.saw("Can't create morph for invisible object [door]"));
}

TEST_F(ObjectVoice, ASavedVoiceReadsBackAndResumesWhereItWas)
{
    ASSERT_EQ(eval("door:voice('hello')"), "true");
    step(*door, 10.0);
    step(*door, 11.0);
    MemoryStream first;
    ASSERT_GT(door->write(first), 0);
    // The record ends in the writer's voice part: the tag, the line, its flags
    // (played, pushed) and its start a second back; then the light set.
    const packwriter::Bytes record = modeltest::bytesOf(first);
    // Only the end of the record is rebuilt and compared. The start is saved relative to the time
    // of saving: the line began at 10 and is written at 11, which gives -1.
    packwriter::ByteWriter tail;
    tail.u32(packwriter::VoiceTag)
        .bytes(packwriter::morphPlayerSave("hello", MorphPlayer::Played | MorphPlayer::Pushed, -1.0))
        .string16(door->lightSet);
    // Must hold before the iterator arithmetic below, which would otherwise step before the
    // beginning of the record.
    ASSERT_GE(record.size(), tail.size());
    EXPECT_EQ(packwriter::Bytes(record.end() - static_cast<std::ptrdiff_t>(tail.size()), record.end()), tail.data());
    // No cut of it is taken; the reading model stays silent.
    for (std::size_t size = 0; size < record.size(); ++size) {
        MemoryStream cut;
        cut.write(record.data(), static_cast<int>(size));
        // Writing leaves the position behind the last byte, so the stream is rewound before it is
        // read.
        cut.setPosition(0);
        Model reader("reader");
        ASSERT_LT(reader.read(cut), 0) << size << " of " << record.size();
        ASSERT_EQ(reader.voicePlayer(), nullptr) << size;
    }
    first.setPosition(0);
    Model copy("copy");
    // The read must consume exactly as many bytes as were written; leftover bytes would mean that
    // reader and writer disagree about the layout.
    ASSERT_EQ(copy.read(first), first.size());
    ASSERT_NE(copy.voicePlayer(), nullptr);
    EXPECT_TRUE(copy.isVoicePlaying());
    // The start is still relative after reading. It takes an update with a current time to place
    // it on the new clock.
    EXPECT_DOUBLE_EQ(copy.voicePlayer()->start, -1.0);
    // Read back, the record writes the same bytes again (the first held the
    // registration the reader drops).
    MemoryStream second;
    ASSERT_GT(copy.write(second), 0);
    second.setPosition(0);
    Model again("again");
    ASSERT_EQ(again.read(second), second.size());
    MemoryStream third;
    ASSERT_EQ(again.write(third), second.size());
    EXPECT_EQ(modeltest::bytesOf(third), modeltest::bytesOf(second));
    // Restored at 40: one second in, where it was.
    std::array<float, 8> weights{};
    CurrentTime time;
    time.game.time = 40.0;
    // At time 40 a start of -1 becomes 39, so the line is one second in and the weight is again
    // that of key 50.
    copy.voicePlayer()->update(time, weights);
    EXPECT_FLOAT_EQ(weights[0], 50.0f);
    copy.releaseVoice();
}

} // namespace
