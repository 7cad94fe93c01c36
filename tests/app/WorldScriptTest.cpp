// The script object "world" on the game's own Lua state, over a current scene
// made from written data: the models "Barrel", "barrel" and "crate" of one model
// with a root bone, the scene's own sprite "town" and a second one "sign", the
// light "lamp", a camera waypoint, an aim waypoint and the screen "hall" with
// one action layer. Every row is also asked without a scene.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/Matrix43.h"
#include "core/Time.h"
#include "core/Vector.h"
#include "input/InputCore.h"
#include "input/ModelController.h"
#include "model/Model.h"
#include "model/ModelDataManager.h"
#include "physics/PhysicsScene.h"
#include "platform/physics/Actor.h"
#include "platform/physics/Scene.h"
#include "render/RenderCore.h"
#include "scene/LightSetLibrary.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "scene/WaypointData.h"
#include "scene/camera/CameraCore.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "script/ScriptEvent.h"
#include "script/Timer.h"
#include "story/SaveGame.h"
#include "tests/app/SceneScriptFixture.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/model/ModelFixture.h"
#include "tests/render/TextureFixture.h"
#include "tests/platform/FakeOpener.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/ActionsWriter.h"
#include "tools/packwriter/AnimationWriter.h"
#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/LightWriter.h"
#include "tools/packwriter/ModelWriter.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/SpriteWriter.h"

namespace {

using testsupport::LogWatch;

// Builds one waypoint for the scene's waypoint file. The matrix is a flat 4 x 3 array whose
// translation starts at element 9, so 9 takes x and 11 takes z while y keeps its default;
// "gatecam" written with z = 9 is later read back as a pivot whose z is 9.
packwriter::PoseSpec worldPose(uint32_t type, const char* name, float x, float z)
{
    packwriter::PoseSpec pose;
    pose.type = type;
    pose.name = name;
    pose.matrix[9] = x;
    pose.matrix[11] = z;
    return pose;
}

// The game core is one instance shared by the tests of this program, so SetUp keeps a copy of the
// core settings the rows change and TearDown puts them back. Between the two, each test works on a
// freshly started scene "town".
class WorldScript : public apptest::SceneScriptTest {
protected:
    void SetUp() override
    {
        SceneScriptTest::SetUp();
        GameCore& core = GameCore::instance();
        // Light sets are held by the core and not by the scene, so they are cleared before the
        // scene starts and again in TearDown; sets of one test then do not answer the lookups of
        // the next.
        core.lightSets().reset();
        // Kept as the fixture's own string, because a test may replace the core's mask before
        // TearDown hands this text back.
        savedMask = core.cameraMask();
        savedFpsOffset = core.input().fpsView.offset;
        savedForwardOffset = core.input().fpsView.forwardOffset;
        savedFixedDistance = core.input().fixedView.distance;
        savedFixedPivot = core.input().fixedView.pivot;
        savedMode = core.cameraMode();
        savedFlags = core.stateFlags();
        savedLogFlags = core.logFlags();
        packwriter::Package package;
        const packwriter::ModelRecord box = modeltest::oneElementModel(modeltest::simpleMesh());
        package.add(".mh4", "", "box", packwriter::modelHeader(box), packwriter::BlockMode::Raw);
        package.add(".mx4", "", "box", packwriter::modelData(box), packwriter::BlockMode::Raw);
        packwriter::SpriteRecord board;
        board.elements.push_back({"background", "sky_tex"});
        package.add(".sprite", "", "board", packwriter::spriteFile(board), packwriter::BlockMode::Raw);
        // The name "town" ties several records together: the scene, its first sprite, its
        // waypoints, its action screens and the prefix of its light names. Renaming it here means
        // changing the rows that ask for "town", "town.lamp" and "town_default" as well.
        packwriter::SceneDataSpec town;
        town.name = "town";
        // "Barrel" comes first: a search for the lower-cased name must pass it by.
        for (const char* instance : {"Barrel", "barrel", "crate"}) {
            packwriter::ModelPlacementSpec placement;
            placement.instance = instance;
            placement.model = "box";
            town.models.push_back(placement);
        }
        // Only the crate is moved, to x = 3 and z = 4, while both barrels stay at the origin. That
        // makes the crate 5 away from either of them, the number the distance rows expect.
        town.models[2].world[9] = 3.0f;
        town.models[2].world[11] = 4.0f;
        // The sprite that shares the scene's name is the one the 2d camera mode looks for; "sign"
        // is there as a second one that must not be taken for it.
        for (const char* instance : {"town", "sign"}) {
            packwriter::SpritePlacementSpec sprite;
            sprite.instance = instance;
            sprite.sprite = "board";
            town.sprites.push_back(sprite);
        }
        packwriter::LightRecord lamp;
        lamp.name = "lamp";
        lamp.radius = 4.0f;
        town.lights.push_back(lamp);
        package.add(".ms4", "", "town", packwriter::sceneDataFile(town));
        package.add(".wp", "", "town",
                    packwriter::waypointFile({worldPose(3, "gatecam", 0.0f, 9.0f), worldPose(0, "aim_door", 6.0f, 8.0f)}),
                    packwriter::BlockMode::Raw);
        // The fixed pipeline's set too: a device an earlier test left may be on it.
        packwriter::LightSetFileSpec fixedLights;
        fixedLights.set.name = "town_default-ffp";
        package.add(".ls", "", fixedLights.set.name, packwriter::lightSetFile(fixedLights));
        package.add(".dds", "", "rock", texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4),
                    packwriter::BlockMode::Raw);
        package.add(".amap", "", "default", packwriter::animationMapFile({{"root", {1, 1, 1, 0, 0}}}),
                    packwriter::BlockMode::Raw);
        // The town's screen "hall" with its one action layer "door".
        package.add(".as", "", "town", packwriter::actionsFile({{"hall", {{"door", 0, 0, 0, {}, {{10, 10}}, 0, {}}}, {}}}));
        // The scene is started from the package as filled above, so whatever the scene names has
        // to be added before this call.
        startScene(package, "town",
                   ".mh4 >> models\r\n.mx4 >> models\r\n.sprite >> sprite\r\n.dds >> textures\r\n.amap >> anims\r\n"
                   ".as >> actions\r\n");
    }

    void TearDown() override
    {
        SceneScriptTest::TearDown();
        GameCore& core = GameCore::instance();
        // Written through the reference instead of setCameraMode, so the restore does not run the
        // work of a mode change, such as pushing or popping sprites.
        core.cameraMode() = savedMode;
        core.setCameraMask(savedMask.c_str());
        core.input().fpsView.offset = savedFpsOffset;
        core.input().fpsView.forwardOffset = savedForwardOffset;
        core.input().fixedView.distance = savedFixedDistance;
        core.input().fixedView.pivot = savedFixedPivot;
        // An event that already has a handler refuses another one, so a handler left here would
        // make the first setEvent of a later test on that event answer false.
        core.scripts().worldHandlers() = {};
        // This also takes back CameraStackActive, should a test end early between setting and
        // clearing it.
        core.stateFlags() = savedFlags;
        core.logFlags() = savedLogFlags;
        // Clears a pause that a failed assertion may have left behind, since a later test would
        // otherwise find the game clock stopped.
        core.clocks().game.paused = false;
        core.lightSets().reset();
    }

    // Takes the current scene away for the rows asked without one.
    static void noScene() { GameCore::instance().saveGame().setCurrentScene(nullptr); }

    // Asks the scene directly, with the exact spelling of the name, so the checks on a model do
    // not lean on the script rows under test. "Barrel" and "barrel" are two different models here.
    Model& model(const char* name) const
    {
        auto* found = dynamic_cast<Model*>(scene->findModel(name).get());
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    Sprite& sprite(const char* name) const
    {
        auto* found = dynamic_cast<Sprite*>(scene->findSprite(name).get());
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    // The core's settings as SetUp found them. They are members because TearDown runs even when a
    // fatal assertion ends the test body early.
    std::string savedMask;
    Vector savedFpsOffset{};
    float savedForwardOffset = 0.0f;
    float savedFixedDistance = 0.0f;
    Vector savedFixedPivot{};
    int32_t savedMode = 0;
    uint32_t savedFlags = 0;
    uint32_t savedLogFlags = 0;
};

TEST_F(WorldScript, CameraModesOutsideTheTableAreRefusedAndTheSameModeDoesNothing)
{
    GameCore& core = GameCore::instance();
    // Camera logging is on for the whole test, so the empty log of the repeated mode further down
    // means that nothing was done, not merely that logging was off.
    core.logFlags() |= debugflags::CameraLog;
    ASSERT_EQ(run("world.camera = World.Game"), "");
    EXPECT_EQ(eval("world.camera"), "1");
    // The two values just outside the valid range 0..11. After each refusal the mode still reads
    // 1, and the assignment itself raises no Lua error.
    for (const char* mode : {"12", "-1"}) {
        SCOPED_TRACE(mode);
        LogWatch log;
        EXPECT_EQ(run(std::string("world.camera = ") + mode), "");
        EXPECT_TRUE(log.asError(std::string("Can't set game camera mode to invalid value [") + mode +
                                "]. Valid range is 0..11"));
        EXPECT_EQ(eval("world.camera"), "1");
    }
    LogWatch same;
    // Mode 1 is already in force, so the call reports success but writes no text.
    EXPECT_TRUE(core.setCameraMode(1, CurrentTime(-1.0)));
    EXPECT_TRUE(same.texts().empty());
    // Lua joins the numbers into one string, which checks nine constants at once: 0, 2, 3, 4, 5,
    // 6, 7, 9 and 10. World.Game is left out because the rows above already show it to be 1.
    EXPECT_EQ(eval("World.Observer .. World.Dialog .. World.DialogCursor .. World.Fixed .. World.Movie .. "
                   "World.Stillframe .. World.Editor .. World.Sprite .. World.Auto"),
              "02345679" "10");
}

// The message names the mode asked for first and then where the camera is. While CameraStackActive
// is set the second name is "Player"; once the flag is cleared it is the new mode itself.
TEST_F(WorldScript, TheModeChangeNamesPlayerWhileACameraStackRuns)
{
    GameCore& core = GameCore::instance();
    core.logFlags() |= debugflags::CameraLog;
    core.stateFlags() |= stateflags::CameraStackActive;
    LogWatch log;
    EXPECT_EQ(run("world.camera = World.Fixed"), "");
    EXPECT_TRUE(log.saw("Set camera mode to [Fixed]. Now camera in [Player]"));
    core.stateFlags() &= ~stateflags::CameraStackActive;
    // A different mode from the first one is needed, since setting Fixed again would do nothing
    // and log nothing.
    EXPECT_EQ(run("world.camera = World.Movie"), "");
    EXPECT_TRUE(log.saw("Set camera mode to [Movie]. Now camera in [Movie]"));
}

TEST_F(WorldScript, TheTwoDScreenSpritesLeaveForStillframesAndComeBackAfter)
{
    GameCore& core = GameCore::instance();
    // Sprites start hidden, and the part 'i' matches "sign" but not "town". Showing "sign" is what
    // sets its PushedFlag, the state the mode changes are then watched on.
    ASSERT_EQ(run("world:setGroupVisibility(World.OBJ_SPRITE, 'i', true)"), "");
    // Reads the flag afresh on every call, so it can be asked after each step.
    const auto pushed = [this] { return (sprite("sign").flags & Sprite::PushedFlag) != 0; };
    ASSERT_TRUE(pushed());
    // Each step starts from the mode the one before it left, so the order of the rows is part of
    // the test. Mode 6 is entered from 1 and later from 9, with opposite results.
    struct Step {
        int32_t mode;
        bool pushedAfter;
    };
    // Game -> Stillframe changes no sprite; 2d -> Stillframe pops them;
    // Stillframe -> Game pushes them back.
    const Step steps[] = {{1, true}, {6, true}, {1, true}, {9, true}, {6, false}, {1, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mode);
        EXPECT_TRUE(core.setCameraMode(step.mode, CurrentTime(-1.0)));
        EXPECT_EQ(pushed(), step.pushedAfter);
    }
}

TEST_F(WorldScript, TheTwoDModeLooksForTheScenesOwnSprite)
{
    GameCore& core = GameCore::instance();
    core.logFlags() |= debugflags::CameraLog;
    LogWatch log;
    // The script names no sprite: the mode finds the one called after the scene, which is why the
    // log shows "town" and not "sign".
    EXPECT_EQ(run("world.camera = World.Sprite"), "");
    EXPECT_TRUE(log.saw("Assign camera position to screen [town]"));
    // A null name asks for the scene's own sprite.
    EXPECT_EQ(core.findSprite(nullptr, false), sprite("town").handle());
}

// Two script properties stop the same game clock. The one on world.time just sets the clock's
// paused flag; the one on world also logs and remembers that it was asked for.
TEST_F(WorldScript, PauseLogsAndStopsTheGameClockWhileTimePauseIsSilent)
{
    GameCore& core = GameCore::instance();
    {
        LogWatch log;
        EXPECT_EQ(run("world.time.pause = true"), "");
        EXPECT_TRUE(core.clocks().game.paused);
        // The clock is paused here and world.pause still answers false, so that property does not
        // simply report the clock's flag.
        EXPECT_EQ(eval("world.pause"), "false");
        EXPECT_TRUE(log.texts().empty());
        // The clock has to run again before the second half, or the check after world.pause = true
        // would pass on the earlier pause.
        EXPECT_EQ(run("world.time.pause = false"), "");
    }
    LogWatch log;
    EXPECT_EQ(run("world.pause = true"), "");
    EXPECT_TRUE(log.saw("Pause [ON]"));
    EXPECT_TRUE(core.clocks().game.paused);
    EXPECT_EQ(eval("world.pause"), "true");
    EXPECT_EQ(run("world.pause = false"), "");
    EXPECT_TRUE(log.saw("Pause [OFF]"));
    EXPECT_FALSE(core.clocks().game.paused);
    EXPECT_EQ(eval("world.picker_enable"), "false");
    // The assignment is accepted without a Lua error, yet the value still reads false afterwards.
    EXPECT_EQ(run("world.picker_enable = true"), "");
    EXPECT_EQ(eval("world.picker_enable"), "false");
}

TEST_F(WorldScript, TheMainCharacterWithAndWithoutAController)
{
    GameCore& core = GameCore::instance();
    {
        LogWatch log;
        // A model without a controller is still selected: the call answers true and the model gets
        // the flag, but an error is logged and there is no main controller.
        EXPECT_EQ(eval("world:setMainCharacter('crate')"), "true");
        EXPECT_TRUE(log.saw("Select main character [crate]"));
        EXPECT_TRUE(log.asError("Main character without controller: Attach conroller first"));
        EXPECT_TRUE(model("crate").flags & modelflag::MainCharacter);
        EXPECT_EQ(core.getMainController(), nullptr);
    }
    // The controller has to be there before the selection, because this half checks the path
    // without the error message.
    model("barrel").setController(ModelController::PositionControllerType);
    ASSERT_NE(model("barrel").controller(), nullptr);
    LogWatch log;
    EXPECT_EQ(eval("world:setMainCharacter('barrel')"), "true");
    // Selecting another model moves the flag, so the crate loses it when the barrel gets it.
    EXPECT_FALSE(model("crate").flags & modelflag::MainCharacter);
    EXPECT_TRUE(model("barrel").flags & modelflag::MainCharacter);
    EXPECT_FALSE(log.saw("Main character without controller: Attach conroller first"));
    EXPECT_EQ(core.getMainController(), model("barrel").controller());

    // A failed lookup leaves the earlier choice alone: the barrel keeps its flag. Two errors are
    // logged, one by the lookup and one by the selection.
    LogWatch missing;
    EXPECT_EQ(eval("world:setMainCharacter('nobody')"), "false");
    EXPECT_TRUE(missing.asError("Can't find game object with name [nobody]"));
    EXPECT_TRUE(missing.asError("Can't set main character to object [nobody]: Object NOT found"));
    EXPECT_TRUE(model("barrel").flags & modelflag::MainCharacter);
    noScene();
    LogWatch without;
    EXPECT_EQ(eval("world:setMainCharacter('barrel')"), "false");
    // The barrel was selected with a controller, but the main controller is looked for through the
    // current scene, so without one the answer is null.
    EXPECT_EQ(core.getMainController(), nullptr);
}

TEST_F(WorldScript, ObjectListsCountNameAndFindLowerCasedNames)
{
    // Names are numbered from 1, so three objects have the places 1 to 3. Lights cannot be listed
    // this way: the count is 0 although the scene has "lamp".
    expectAnswers({
        {"world:enum_obj(World.OBJ_OBJECT)", "3"},
        {"world:enum_obj(World.OBJ_SPRITE)", "2"},
        {"world:enum_obj(World.OBJ_PARTICLE)", "0"},
        {"world:enum_obj(World.OBJ_LIGHT)", "0"},
        {"world:enum_obj_name(World.OBJ_OBJECT, 1)", "Barrel"},
        {"world:enum_obj_name(World.OBJ_OBJECT, 3)", "crate"},
    });
    {
        // At the count and before the first: the 0-based index in the message.
        LogWatch log;
        // The light row has a shorter message than the two object rows, because there the kind is
        // refused and not the index.
        expectAnswers(log, Logged::AsError,
                      {
                          {"world:enum_obj_name(World.OBJ_OBJECT, 4)", "INVALID",
                           "Can't enum  obj name for index [3]: INDEX IS INVALID"},
                          {"world:enum_obj_name(World.OBJ_OBJECT, 0)", "INVALID",
                           "Can't enum  obj name for index [-1]: INDEX IS INVALID"},
                          {"world:enum_obj_name(World.OBJ_LIGHT, 1)", "INVALID", "Can't enum  obj name for index [0]"},
                      });
    }
    // "Barrel" is asked as "barrel": the second model, never the first.
    expectAnswers({
        {"world:enum_obj_find(World.OBJ_OBJECT, 'Barrel')", "2"},
        {"world:enum_obj_find(World.OBJ_OBJECT, 'CRATE')", "3"},
        {"world:enum_obj_find(World.OBJ_OBJECT, 'door')", "0"},
        {"world:enum_obj_find(World.OBJ_SPRITE, 'Sign')", "2"},
        {"world:enum_obj_find(World.OBJ_WAYPOINT, 'AIM_DOOR')", "1"},
        {"world:enum_obj_find(World.OBJ_WAYPOINT, 'aim_window')", "0"},
        {"world:enum_obj_find(World.OBJ_OBJECT, string.rep('b', 127) .. 'crate')", "0"},
    });
    // A name of 205 characters that merely begins with "crate" must not match the crate, as it
    // would if it were cut short. The C++ call counts from 0 and answers -1 for not found, where
    // the script row answers 0.
    EXPECT_EQ(GameCore::instance().findObjectIndex((std::string("crate") + std::string(200, 'x')).c_str(), 1), -1);

    noScene();
    EXPECT_EQ(eval("world:enum_obj(World.OBJ_OBJECT)"), "0");
    EXPECT_EQ(eval("world:enum_obj_find(World.OBJ_OBJECT, 'crate')"), "0");
    LogWatch log;
    // Without a scene the message is the short one, without the words about an invalid index, the
    // same as for a kind that cannot be listed.
    EXPECT_EQ(eval("world:enum_obj_name(World.OBJ_OBJECT, 1)"), "INVALID");
    EXPECT_TRUE(log.asError("Can't enum  obj name for index [0]"));
}

TEST_F(WorldScript, LookupsByNameAnswerTheObjectOrNil)
{
    LogWatch log;
    // An unknown sprite name gives nil, but a nil name still gives a sprite, in line with
    // findSprite, which takes a null name for the scene's own one.
    expectAnswers(log, Logged::AsError,
                  {
                      {"world:object('nobody')", "nil", "Can't find game object with name [nobody]"},
                      {"world:sprite('nowhere')", "nil", "Can't find game sprite with name [nowhere]"},
                      {"world:particle('smoke')", "nil", "Can't find particle with name [smoke]"},
                      {"world:sprite('sign'):classof()", "Sprite", ""},
                      {"world:sprite(nil):classof()", "Sprite", ""},
                  });
    EXPECT_EQ(eval("world:object('crate'):classof()"), "Object");
    noScene();
    LogWatch without;
    expectAnswers(without, Logged::AsError,
                  {
                      {"world:object('crate')", "nil", "Can't find game object with name [crate]"},
                      {"world:light('town.lamp')", "nil", "Can't find game light with name [town.lamp]"},
                  });
}

// In Lua world:light('x') reads the field world.light and calls it with world and 'x'. That field
// is a number, so the lookup works only because calling this number is given a meaning; the rows
// on a plain number check that other calls still fail as usual.
TEST_F(WorldScript, LightIsTheLightModeAndStillFindsALightWhenCalled)
{
    EXPECT_EQ(eval("world.light"), "1");
    EXPECT_EQ(run("world.light = World.Evening"), "");
    EXPECT_EQ(eval("world.light"), "2");
    // The scene names its lights after itself.
    EXPECT_EQ(eval("world:light('town.lamp'):classof()"), "Light");
    LogWatch log;
    EXPECT_EQ(eval("world:light('candle')"), "nil");
    EXPECT_TRUE(log.asError("Can't find game light with name [candle]"));
    // Any other call of a number is Lua's own error.
    EXPECT_EQ(run("local n = 5; n('lamp')"), "test:1: attempt to call a number value");
    // A call without arguments is tried as well, since there is then nothing at all to take for
    // the world or a name.
    EXPECT_EQ(run("local n = 5; n()"), "test:1: attempt to call a number value");
    noScene();
    // The mode belongs to the scene: Evening was set above, but without a scene the answer is back
    // at 1.
    EXPECT_EQ(eval("world.light"), "1");
}

TEST_F(WorldScript, GroupVisibilityMatchesNamePartsCaseSensitively)
{
    const auto shown = [this](const char* name) { return !sprite(name).isHidden(); };
    // Both sprites must start hidden, or the rows that expect no change would prove nothing.
    ASSERT_FALSE(shown("town"));
    ASSERT_FALSE(shown("sign"));
    // An empty or nil part matches no sprite instead of all of them. The call still answers true,
    // so true says that the kind could be handled, not that something was changed.
    EXPECT_EQ(eval("world:setGroupVisibility(World.OBJ_SPRITE, '', true)"), "true");
    EXPECT_EQ(eval("world:setGroupVisibility(World.OBJ_SPRITE, nil, true)"), "true");
    EXPECT_FALSE(shown("town"));
    EXPECT_FALSE(shown("sign"));
    EXPECT_EQ(eval("world:setGroupVisibility(World.OBJ_SPRITE, 'IGN', true)"), "true");
    EXPECT_FALSE(shown("sign"));
    EXPECT_EQ(eval("world:setGroupVisibility(World.OBJ_SPRITE, 'ig', true)"), "true");
    EXPECT_TRUE(shown("sign"));
    EXPECT_FALSE(shown("town"));
    // Leaving out the first letter reaches "Barrel" and "barrel" alike although the match is
    // case-sensitive, and passes the crate by.
    EXPECT_EQ(eval("world:setGroupVisibility(World.OBJ_OBJECT, 'arrel', false)"), "true");
    EXPECT_TRUE(model("Barrel").isHidden());
    EXPECT_TRUE(model("barrel").isHidden());
    EXPECT_FALSE(model("crate").isHidden());
    // Lights are not a kind this call handles, so the answer is false even though the scene's
    // light has "lamp" in its name.
    EXPECT_EQ(eval("world:setGroupVisibility(World.OBJ_LIGHT, 'lamp', false)"), "false");
    noScene();
    EXPECT_EQ(eval("world:setGroupVisibility(World.OBJ_SPRITE, 'ig', false)"), "false");
}

TEST_F(WorldScript, DistancesBetweenTheCameraObjectsBonesAndWaypoints)
{
    scene->camera()->matrix = Matrix43::identity();
    // The camera stands at z = 4, level with the crate at x = 3 and z = 4, so the two are 3 apart.
    scene->camera()->matrix.translation() = Vector{0.0f, 0.0f, 4.0f};
    LogWatch log;
    // The other three rows all come to 5 by the 3-4-5 triangle. The root bone sits at the model's
    // own position, and "aim_door" at (6, 8) is 3 and 4 away from the crate at (3, 4).
    expectAnswers({
        {"world:distance2object('barrel', 'crate')", "5"},
        {"world:distance2object('%camera%', 'crate')", "3"},
        {"world:distance2object('crate:root', 'barrel:root')", "5"},
        {"world:distance2object('aim_door', 'crate')", "5"},
    });
    EXPECT_TRUE(log.texts().empty()) << testing::PrintToString(log.texts());
    // A name that resolves to nothing counts as the origin.
    expectAnswers(
        log, Logged::Seen,
        {
            {"world:distance2object('nothing', 'crate')", "5", "Invalid arg1 [nothing]: enter correct value"},
            {"world:distance2object('crate', 'crate:nobone')", "5", "Invalid arg2 [crate:nobone]: enter correct value"},
        });
}

TEST_F(WorldScript, AimPointsTakeTwoOrThreeArgumentsAndNeedAScene)
{
    // The name is looked up with "aim_" before it and without regard to case, so 'DOOR' finds the
    // waypoint "aim_door". The name of 300 characters must simply not be found.
    expectAnswers({
        {"world:testObjectAim('DOOR')", "true"},
        {"world:testObjectAim('window')", "false"},
        {"world:testObjectAim(string.rep('d', 300))", "false"},
    });
    // Two arguments stand the aim point at the main character, three at the third place.
    ASSERT_EQ(eval("world:setMainCharacter('crate')"), "true");
    // The expected place (3, 4) is the crate's, not the (6, 8) of "aim_door", which shows that the
    // second argument does not give the position.
    EXPECT_EQ(eval("world:alignAim('aim', 'aim_door')"), "true");
    Matrix43 aim;
    ASSERT_TRUE(GameCore::instance().get_pose(aim, "aim", nullptr, 0));
    EXPECT_FLOAT_EQ(aim.translation().x, 3.0f);
    EXPECT_FLOAT_EQ(aim.translation().z, 4.0f);
    // The barrel stands at the origin, so the same aim point has to move from (3, 4) to (0, 0).
    EXPECT_EQ(eval("world:alignAim('aim', 'aim_door', 'barrel')"), "true");
    ASSERT_TRUE(GameCore::instance().get_pose(aim, "aim", nullptr, 0));
    EXPECT_FLOAT_EQ(aim.translation().x, 0.0f);
    EXPECT_FLOAT_EQ(aim.translation().z, 0.0f);
    noScene();
    LogWatch log;
    // The two and three argument forms fail with different texts, "align" and "move", so these
    // rows also show which form was taken.
    expectAnswers(
        log, Logged::AsError,
        {
            {"world:alignAim('aim', 'crate')", "false", "Can't align current scene aim point: load scene first"},
            {"world:alignAim('aim', 'crate', 'barrel')", "false",
             "Can't move current scene aim point: load scene first"},
            {"world:catchAim('aim')", "false", "Can't update current scene aim point: load scene first"},
            {"world:testObjectAim('door')", "false", ""},
        });
}

TEST_F(WorldScript, TheCursorPicksReadTheCurrentCamerasItem)
{
    CameraCore& camera = *scene->camera();
    // With nothing picked, the model and the layer answer "none" but the action name answers an
    // empty string. Scripts that compare these values depend on the difference.
    expectAnswers({
        {"world:getActionModel()", "none"},
        {"world:getActionName()", ""},
        {"world:getActionLayer()", "none"},
        {"world:getCursorInCurrentArea()", "false"},
    });
    // The order of these calls fixes the indices: "handle" becomes 0 and "lid" becomes 1, the
    // index put into the picked item next.
    model("crate").actionItems().add("handle");
    model("crate").actionItems().add("lid");
    // The picked item: the model's handle, its action point's index in the top byte.
    camera.currentActionItem = model("crate").handle().value() | (1u << 24);
    EXPECT_EQ(eval("world:getActionModel()"), "crate");
    EXPECT_EQ(eval("world:getActionName()"), "lid");
    // An action point the model does not have gives no name.
    camera.currentActionItem = model("crate").handle().value() | (5u << 24);
    EXPECT_EQ(eval("world:getActionName()"), "");
    // The picked layer of the current screen, by its index.
    ASSERT_TRUE(GameCore::instance().selectActionsScreen("hall"));
    camera.screenAction = 0;
    EXPECT_EQ(eval("world:getActionLayer()"), "door");
    // The screen has a single layer, so index 1 is already past its end.
    camera.screenAction = 1;
    EXPECT_EQ(eval("world:getActionLayer()"), "none");
    // The valid index is put back before the scene goes, so that "none" afterwards comes from the
    // missing scene and not from a bad index. The picked item still names the crate for the same
    // reason.
    camera.screenAction = 0;
    noScene();
    EXPECT_EQ(eval("world:getActionModel()"), "none");
    EXPECT_EQ(eval("world:getActionLayer()"), "none");
}

TEST_F(WorldScript, CameraPoseAndViewOffsetsRefuseWhatTheyCannotUse)
{
    InputCore& input = GameCore::instance().input();
    // The waypoint gives the pivot and the second argument the distance, both kept in the input
    // core's fixed view.
    EXPECT_EQ(eval("world:setCameraPose('gatecam', 2.5)"), "true");
    EXPECT_FLOAT_EQ(input.fixedView.distance, 2.5f);
    EXPECT_FLOAT_EQ(input.fixedView.pivot.z, 9.0f);
    LogWatch log;
    EXPECT_EQ(eval("world:setCameraPose('backcam', 1)"), "false");
    EXPECT_TRUE(log.asError("Can't setup fixed camera position to camera waypoint [backcam]: Waypoint not found"));
    // In Lua 0/0 is not a number. The pose is refused as a whole, and the distance stays at the
    // 2.5 set before.
    EXPECT_EQ(eval("world:setCameraPose('gatecam', 0/0)"), "false");
    EXPECT_FLOAT_EQ(input.fixedView.distance, 2.5f);
    EXPECT_EQ(run("world:set_fps_pose(1, 2, 3); world:set_fps_offset(0.5)"), "");
    EXPECT_FLOAT_EQ(input.fpsView.offset.y, 2.0f);
    EXPECT_FLOAT_EQ(input.fpsView.forwardOffset, 0.5f);
    // 1/0 and -1/0 are infinities. One bad component refuses the whole offset: y keeps its 2 and
    // the forward offset its 0.5, and the script goes on without a Lua error.
    EXPECT_EQ(run("world:set_fps_pose(1, 1/0, 3); world:set_fps_offset(-1/0)"), "");
    EXPECT_TRUE(log.asError("Can't set first person view offset: value is not a finite number"));
    EXPECT_FLOAT_EQ(input.fpsView.offset.y, 2.0f);
    EXPECT_FLOAT_EQ(input.fpsView.forwardOffset, 0.5f);
}

TEST_F(WorldScript, EventsMaskLocalesAndLightSets)
{
    EXPECT_EQ(eval("world:setEvent(onActionOver, 'hover')"), "true");
    // The handler goes into the table the script block of a save holds.
    EXPECT_STREQ(GameCore::instance().scripts().worldHandlers().get(static_cast<int>(S_EVENT::onActionOver)), "hover");
    LogWatch log;
    // The second setEvent on the same event is refused, and the next row shows that the first
    // handler is still in place. An event without a handler answers an empty string.
    expectAnswers({
        {"world:setEvent(onActionOver, 'other')", "false"},
        {"world:getEvent(onActionOver)", "hover"},
        {"world:getEvent(onActionOut)", ""},
        {"world:classof() .. world.time:classof()", "WorldTime"},
        {"world:locales()", "en"},
    });
    EXPECT_EQ(run("world.camera_mask = 'hall;yard'"), "");
    // For the clipboard just the type is checked, because its text depends on the machine the test
    // runs on. A nil first argument to setTriggerLightSet is accepted as well.
    expectAnswers({
        {"world.camera_mask", "hall;yard"},
        {"type(world.clipboard)", "string"},
        {"world:setLightSet('town_default', 0)", "true"},
        {"world:setTriggerLightSet(nil, 'town_default', 0)", "true"},
    });
    noScene();
    expectAnswers(log, Logged::AsError,
                  {
                      {"world:setLightSet('town_default', 0)", "false", "Can't set scene lightset: Create scene first"},
                      {"world:collision('wall', false)", "false",
                       "Can't change scene physics elements visibility: Create scene first"},
                  });
}

// Rows that hand their work to the scene's camera, the texture store, the scene's
// physics model, its aim points and its light-set areas, with a scene.
TEST_F(WorldScript, EffectsTexturesCollisionsAimsAndCameraLightSetsReachTheScene)
{
    LogWatch log;
    // The effect is given by name and read back from the scene's camera, so the row is checked by
    // what it changed and not just by its answer.
    EXPECT_EQ(eval("world:camera_effect('crazy')"), "true");
    EXPECT_EQ(scene->camera()->effect, CameraEffect::Crazy);
    EXPECT_EQ(eval("world:camera_effect('none')"), "true");
    EXPECT_EQ(scene->camera()->effect, CameraEffect::None);
    expectAnswers(log, Logged::Seen,
                  {
                      {"world:importExternalTexture('../outside.dds')", "false",
                       "Texture import failed: Expected external texture [../outside.dds]"},
                  });
    // The package holds no physics model for the town, hence the collision error. The unknown
    // light set makes both trigger rows fail, each with its own text, which tells the area path
    // from the camera path.
    expectAnswers(log, Logged::AsError,
                  {
                      {"world:collision('wall', false)", "false",
                       "Can't change scene physics elements visibility: Create scene physics model first"},
                      // A waypoint of that name (its kind is not asked) takes the set for its area;
                      // without one the camera of that name takes it.
                      {"world:setTriggerLightSet('gatecam', 'town_nowhere', 0)", "false",
                       "Can't set area scene lightset to [town_nowhere]: LightSet not found"},
                      {"world:setTriggerLightSet('porchcam', 'town_nowhere', 0)", "false",
                       "Can't set camera [porchcam] scene lightset to [town_nowhere]: LightSet not found"},
                  });
    EXPECT_EQ(eval("world:setTriggerLightSet('gatecam', 'town_default', 0)"), "true");
    // No waypoint is called "porchcam", yet the call succeeds once the light set exists, because
    // the name is then taken as a camera's.
    EXPECT_EQ(eval("world:setTriggerLightSet('porchcam', 'town_default', 0)"), "true");
    // A static waypoint's name is no aim point.
    EXPECT_EQ(eval("world:catchAim('aim_door')"), "false");
    // The scene is there, so the false from catchAim must come from the name and not from the
    // check for a scene.
    EXPECT_FALSE(log.saw("Can't update current scene aim point: load scene first"));
}

// Every row that needs the current scene gives its neutral value without one,
// through the game's Lua state, never a Lua error.
TEST_F(WorldScript, WithoutASceneEveryRowGivesItsNeutralValue)
{
    noScene();
    LogWatch log;
    // These are the rows that work or fail differently with a scene. The camera effect reports the
    // camera as (null) since there is none to name, and the light set row complains of the scene
    // before it asks for the waypoint.
    expectAnswers(log, Logged::AsError,
                  {
                      {"world:setCameraPose('gatecam', 2)", "false",
                       "Can't setup fixed camera position to camera waypoint [gatecam]: Waypoint not found"},
                      {"world:setTriggerLightSet('gatecam', 'town_default', 0)", "false",
                       "Can't set scene lightset: Create scene first"},
                      {"world:getActionName()", "", ""},
                      {"world:getCursorInCurrentArea()", "false", ""},
                      {"world:enum_obj(World.OBJ_SPRITE)", "0", ""},
                      {"world:particle('smoke')", "nil", "Can't find particle with name [smoke]"},
                      {"world:sprite('sign')", "nil", ""},
                      {"world:camera_effect('crazy')", "false",
                       "Can't set effect [crazy] to camera [(null)]: Effect NOT found"},
                      {"world:link_objects('crate', 'barrel', 'root')", "false",
                       "Failed attach model [crate] to [barrel->root]"},
                      {"world:unlink_object('crate')", "false", "Failed deattach model [crate]"},
                      {"world:setGroupVisibility(World.OBJ_OBJECT, 'arrel', false)", "false", ""},
                  });
    // Neither name resolves: both count as the origin.
    LogWatch distance;
    // With the scene these two models are 5 apart; as two origins they are 0 apart, and each name
    // gets its own message.
    EXPECT_EQ(eval("world:distance2object('crate', 'barrel')"), "0");
    EXPECT_TRUE(distance.saw("Invalid arg1 [crate]: enter correct value"));
    EXPECT_TRUE(distance.saw("Invalid arg2 [barrel]: enter correct value"));
}

TEST_F(WorldScript, LinksToAParentsBoneAndBackNeedBothModels)
{
    LogWatch log;
    EXPECT_EQ(eval("world:link_objects('crate', 'barrel', 'root')"), "true");
    // The link holds the parent's handle, which unlinking empties again.
    EXPECT_EQ(model("crate").link.target, model("barrel").handle());
    EXPECT_EQ(eval("world:unlink_object('crate')"), "true");
    EXPECT_TRUE(model("crate").link.target.empty());
    EXPECT_EQ(eval("world:link_objects('ghost', 'barrel', 'root')"), "false");
    // A missing model is reported twice, first by the lookup and then by the link that needed it.
    EXPECT_TRUE(log.asError("Can't find game object with name [ghost]"));
    EXPECT_TRUE(log.asError("Failed attach model [ghost] to [barrel->root]"));
    EXPECT_EQ(eval("world:unlink_object('ghost')"), "false");
    EXPECT_TRUE(log.asError("Failed deattach model [ghost]"));
}

TEST_F(WorldScript, OpenWebPassesOnlyWebAddressesAsOneArgument)
{
    // Takes the place of the program that opens web pages and notes how it was called, so no
    // browser starts during the test.
    platformtest::FakeOpener opener;
    EXPECT_EQ(eval("world:openWeb('https://e.org/?a=1;touch x')"), "true");
    // The 1 in front is the number of arguments. The address has a semicolon and a space in it,
    // which a shell would split into a second command, touch x; one argument and no file "x" show
    // that no shell took part.
    EXPECT_EQ(opener.calls(), "1|https://e.org/?a=1;touch x\n");
    EXPECT_FALSE(opener.leftFile("x"));
    LogWatch log;
    // Other schemes, something that looks like an option, an empty text and a web address with a
    // line break in it are all refused. The doubled backslash leaves \n for Lua to turn into the
    // line break, which the message shows as a question mark.
    for (const char* address : {"'file:///etc'", "'javascript:'", "'-h'", "''", "'https://e.org/\\nx'"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(eval(std::string("world:openWeb(") + address + ")"), "false");
    }
    EXPECT_TRUE(log.asError("Can't open web page [https://e.org/?x]: only http:// and https:// addresses are opened"));
    // The record is the same as after the first call, so none of the refused addresses reached the
    // opener.
    EXPECT_EQ(opener.calls(), "1|https://e.org/?a=1;touch x\n");
    // With the opener gone an accepted address fails later, when the program is started, and the
    // call still answers false instead of raising an error.
    opener.remove();
    EXPECT_EQ(eval("world:openWeb('http://e.org')"), "false");
    EXPECT_TRUE(log.asError("Can't open web page [http://e.org]: xdg-open not started"));
}


TEST_F(WorldScript, PostedEventsAreLoggedWithTheirCallTextAndRunFromTheQueue)
{
    GameCore& core = GameCore::instance();
    ScriptEngine& engine = core.scripts().engine();
    // f writes down its arguments, so the table shows which calls ran and in what order; g raises
    // an error, to see how a failing event is reported.
    ASSERT_EQ(run("posted = {}\n"
                  "function f(a, b) posted[#posted + 1] = tostring(a) .. '|' .. tostring(b) end\n"
                  "function g() error('refused') end"),
              "");
    struct Case {
        ScriptEvent event;
        const char* label;
        const char* logged;
    };
    // The label given on posting goes in front of the logged call text. An event without a
    // function is logged as NULL.
    const Case cases[] = {
        {ScriptEvent("f", {"a", "b"}), "test", "test: Add script event f('a', 'b');"},
        {ScriptEvent("f"), "bare", "bare: Add script event f();"},
        {ScriptEvent(), "empty", "empty: Add script event NULL"},
        {ScriptEvent("g"), "failing", "failing: Add script event g();"},
    };
    LogWatch log;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.logged);
        // Posting answers true even for the empty event and for g, because their failures come
        // when the queue is run.
        EXPECT_TRUE(core.postScriptEvent(row.event, row.label));
        EXPECT_TRUE(log.saw(row.logged));
    }
    // Queued, not called yet.
    EXPECT_EQ(eval("#posted"), "0");
    engine.processEvents();
    // The two calls of f arrive in posting order, the second with nil for both missing arguments.
    // The empty event and g add nothing.
    EXPECT_EQ(eval("table.concat(posted, ',')"), "a|b,nil|nil");
    EXPECT_TRUE(log.asError("Can't call NULL Lua function"));
    // The queued copy keeps the name it was built with (none), not the label.
    bool failedUnnamed = false;
    // rfind with position 0 tests for a text that begins this way; what follows the prefix is
    // Lua's own wording. Finding it also shows that g ran although the empty event before it had
    // failed.
    for (const std::string& text : log.texts())
        failedUnnamed = failedUnnamed || text.rfind("Exception (g();): ", 0) == 0;
    EXPECT_TRUE(failedUnnamed) << testing::PrintToString(log.texts());
}

TEST_F(WorldScript, EventsPostedWhileBlockedAreLoggedAndNeverRun)
{
    GameCore& core = GameCore::instance();
    ASSERT_EQ(run("posted = 0\nfunction f() posted = posted + 1 end"), "");
    core.scripts().setEventsBlocked(true);
    LogWatch log;
    const bool posted = core.postScriptEvent(ScriptEvent("f", {"c"}), "blocked");
    // Events are allowed again before the queue is run, so the 0 at the end shows that the blocked
    // event was dropped and not merely held back.
    core.scripts().setEventsBlocked(false);
    // The answer is still true: a caller cannot tell from it that the event was blocked.
    EXPECT_TRUE(posted);
    EXPECT_TRUE(log.saw("blocked: Add script event f('c');"));
    EXPECT_TRUE(log.saw("SCRIPT: event [f('c');] blocked: disabled by engine at this time"));
    EXPECT_EQ(core.scripts().engine().queuedEvents(), 0u);
    core.scripts().engine().processEvents();
    EXPECT_EQ(eval("posted"), "0");
}

TEST_F(WorldScript, TheScenesOwnTimersAreReachedOnlyWithAScene)
{
    GameCore& core = GameCore::instance();
    ASSERT_EQ(core.timersInterface(), scene->timers());
    // The script asks for the timers without naming the scene, so the two lookups after it show
    // where the timer went: into the scene's own set, not the global one.
    ASSERT_EQ(run("timersAPI:get():create('tick', 2)"), "");
    EXPECT_NE(scene->timers()->find("tick"), nullptr);
    EXPECT_EQ(core.globalTimers().find("tick"), nullptr);
    noScene();
    LogWatch log;
    // There is no falling back to the global timers: the interface is null with an error, and the
    // script gets nil.
    EXPECT_EQ(core.timersInterface(), nullptr);
    EXPECT_TRUE(log.asError("Can't get timers interface: Create scene first"));
    EXPECT_EQ(eval("timersAPI:get()"), "nil");
}

TEST_F(WorldScript, RaysStopAtTheScenesPhysicsShapesOfTheMask)
{
    GameCore& core = GameCore::instance();
    auto* physics = dynamic_cast<PhysicsScene*>(scene->physicsScene.get());
    ASSERT_NE(physics, nullptr);
    ASSERT_NE(physics->layerScene(), nullptr);
    // A static box whose near face stands 4 ahead of the origin along -z.
    platform::physics::ActorDesc wall;
    wall.shape.type = platform::physics::ShapeType::Box;
    // The dimensions are half sizes: the centre at z = -5 plus 1 puts the near face at z = -4, the
    // distance of 4 expected below.
    wall.shape.dimensions = {1.0f, 1.0f, 1.0f};
    wall.shape.group = PhysicsCollisionGroup::Static;
    wall.group = PhysicsCollisionGroup::Static;
    wall.globalPose.t = {0.0f, 0.0f, -5.0f};
    ASSERT_NE(physics->layerScene()->createActor(wall), nullptr);

    // A value no hit gives, so a ray that meets nothing can be shown to leave the output alone.
    const Vector untouched{7.0f, 7.0f, 7.0f};
    // A mask has one bit for each collision group, at the position of the group's number.
    const uint32_t statics = 1u << PhysicsCollisionGroup::Static;
    const uint32_t dynamics = 1u << PhysicsCollisionGroup::Dynamic;
    struct Case {
        const char* name;
        Vector direction;
        float maxDistance;
        uint32_t mask;
        float distance;
    };
    // A ray that finds nothing answers its full length, so the three misses expect 20, 3 and 20.
    // The third ends 1 short of the face, and the last passes through the box because its group is
    // not in the mask.
    const Case cases[] = {
        {"toward the box", {0.0f, 0.0f, -1.0f}, 20.0f, statics, 4.0f},
        {"away from it", {0.0f, 0.0f, 1.0f}, 20.0f, statics, 20.0f},
        {"short of it", {0.0f, 0.0f, -1.0f}, 3.0f, statics, 3.0f},
        {"other groups", {0.0f, 0.0f, -1.0f}, 20.0f, dynamics, 20.0f},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Vector hit = untouched;
        EXPECT_NEAR(core.traceRay(hit, Vector{0.0f, 0.0f, 0.0f}, row.direction, row.maxDistance, row.mask),
                    row.distance, 1e-3f);
        // A distance below the maximum marks a hit. The output is then the normal of the face,
        // which looks back along +z and so has z = 1; the point of the hit would have z = -4.
        if (row.distance < row.maxDistance)
            EXPECT_NEAR(hit.z, 1.0f, 1e-3f);
        else
            EXPECT_EQ(hit.z, untouched.z);
    }
    noScene();
    Vector hit = untouched;
    // Without a scene the ray answers like a miss, the full 20 with the output untouched, although
    // the same ray hit the box at 4 before.
    EXPECT_EQ(core.traceRay(hit, Vector{0.0f, 0.0f, 0.0f}, Vector{0.0f, 0.0f, -1.0f}, 20.0f, statics), 20.0f);
    EXPECT_EQ(hit.z, untouched.z);
}

} // namespace
