// A scene's setup from the script variables, through a scene made from written
// scene data with its sky, waypoint list and models, the game's variables read
// from a written tree, and the game's sound core over OpenAL's null output:
// model scales by camera mode, lightmap sets by weather and time of day, the
// sound area under the camera, and the automatic ambient sounds.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/Random.h"
#include "model/Model.h"
#include "model/ModelDataManager.h"
#include "render/RenderCore.h"
#include "scene/AmbientSound.h"
#include "scene/LightSetLibrary.h"
#include "scene/Scene.h"
#include "scene/SceneContext.h"
#include "scene/SceneDataManager.h"
#include "scene/SceneSky.h"
#include "scene/camera/CameraCore.h"
#include "scene/SceneRain.h"
#include "script/ScriptEngine.h"
#include "script/ScriptVariable.h"
#include "script/VariablesCore.h"
#include "sound/Sound.h"
#include "sound/SoundCore.h"
#include "story/SaveGame.h"
#include "story/SceneActionData.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/model/ModelFixture.h"
#include "tests/render/TextureFixture.h"
#include "tests/scene/CameraFixture.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/OggWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/FullVolume.h"
#include "tools/packwriter/AnimationWriter.h"
#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/SkyWriter.h"
#include "tools/packwriter/VariableWriter.h"

namespace {

using packwriter::VariableNode;
using testsupport::LogWatch;

// The floor of the cellar's sound volume: a square of 10 units about (0, 0, 0).
packwriter::PoseSpec soundVolume(const char* name, float y)
{
    packwriter::PoseSpec pose;
    pose.type = 6;
    pose.name = name;
    pose.matrix = packwriter::identityMatrix();
    // The height is stored both in the matrix and in the four corners, and the two have to agree:
    // the loft has 3 in each.
    pose.matrix[10] = y;
    pose.points = {{-5, y, -5}, {5, y, -5}, {5, y, 5}, {-5, y, 5}};
    return pose;
}

// Makes the scene "town" from a package written for each test and enters it as the current scene
// of the save game and the sound core. Nearly all it touches belongs to the one GameCore, so
// TearDown has to put back the volumes, camera mode, variables and data libraries, or the next
// test would start from this one's state.
class SceneSetupTest : public objecttest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        releaseData();
        // The light sets are no part of releaseData() and are reset on their own, here and in
        // TearDown.
        GameCore::instance().lightSets().reset();
        packwriter::Package package;
        // One model serves both placements, so the barrel and the crate differ in name and not in
        // shape.
        const packwriter::ModelRecord box = modeltest::oneElementModel(modeltest::simpleMesh());
        package.add(".mh4", "", "box", packwriter::modelHeader(box), packwriter::BlockMode::Raw);
        package.add(".mx4", "", "box", packwriter::modelData(box), packwriter::BlockMode::Raw);
        packwriter::SceneDataSpec town;
        town.name = "town";
        for (const char* instance : {"barrel", "crate"}) {
            packwriter::ModelPlacementSpec placement;
            placement.instance = instance;
            placement.model = "box";
            town.models.push_back(placement);
        }
        package.add(".ms4", "", "town", packwriter::sceneDataFile(town));
        package.add(".sky", "", "town", packwriter::skyFile(packwriter::SkySpec()));
        // Two sound volumes: the cellar's floor at 0, the loft's at 3 over the same square.
        package.add(".wp", "", "town",
                    packwriter::waypointFile({soundVolume("sound:cellar", 0.0f), soundVolume("sound:loft", 3.0f)}),
                    packwriter::BlockMode::Raw);
        packwriter::LightSetFileSpec lighting;
        lighting.set.name = "town_default";
        package.add(".ls", "", "town_default", packwriter::lightSetFile(lighting));
        package.add(".dds", "", "rock", texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4),
                    packwriter::BlockMode::Raw);
        package.add(".amap", "", "default", packwriter::animationMapFile({{"root", {1, 1, 1, 0, 0}}}),
                    packwriter::BlockMode::Raw);
        package.add(".lua", "", "entry", scripttest::EntryFunctions);
        // The same half-second tone goes in under three folders and three names, nine files in
        // all. A name outside these, such as "thunder", has no file, which one of the tests relies
        // on.
        const packwriter::Bytes tone = testsupport::writeOgg({1, 44100, 0.5});
        for (const char* folder : {"ambient", "voice", "effect"})
            for (const char* name : {"wind", "bell", "drip"})
                package.add(".ogg", folder, name, tone, packwriter::BlockMode::Raw);
        root.writeRules("[pak/s#.pak]\r\n.ms4 >> scenes\r\n.sky >> scenes\r\n.wp >> waypoints\r\n"
                        ".ls >> lightsets\r\n.mh4 >> models\r\n.mx4 >> models\r\n.dds >> textures\r\n.amap >> anims\r\n.ogg >> sounds\r\n.lua >> scripts\r\n");
        root.writePackage("pak/s#.pak", 0, package);
        GameCore& core = GameCore::instance();
        root.initializePaths(core.paths());
        ASSERT_TRUE(core.packages().initialize());
        // Hands the volumes found at the start to savedVolumes, from which TearDown sets them
        // back.
        ASSERT_TRUE(testsupport::startAtFullVolume(sound(), savedVolumes));
        scene = SceneContext::createScene(sceneDataManager(core.render())->request("town", true));
        ASSERT_NE(scene, nullptr);
        // Gathers what is logged while the scene is initialised, so that a failure prints the
        // reason with it.
        LogWatch made;
        ASSERT_TRUE(scene->initialize(Matrix43::identity())) << testing::PrintToString(made.texts());
        core.saveGame().setCurrentScene(scene.get());
        sound().setScene(scene.get());
        // A fixed seed makes the random delays of the ambient sounds the same in each run.
        randomGenerator().seed(MersenneTwister::DefaultSeed);
    }

    void TearDown() override
    {
        GameCore& core = GameCore::instance();
        // The save game and the sound core hold plain pointers to the scene, so both are cleared
        // before it is destroyed.
        core.saveGame().setCurrentScene(nullptr);
        sound().setScene(nullptr);
        if (scene)
            scene->release();
        scene.reset();
        sound().release();
        sound().volumes() = savedVolumes;
        // Drops the tree the test loaded; otherwise the next test would find its scale, lightmap
        // and sound tables.
        core.variables().globals().release();
        core.cameraMode() = savedCameraMode;
        releaseData();
        core.lightSets().reset();
        ObjectTest::TearDown();
    }

    static SoundCore& sound() { return GameCore::instance().sound(); }
    // Every repository the scene "town" looked its files up in: an entry found
    // missing in this fixture's packages would stay missing in the next one's.
    static void releaseData()
    {
        RenderCore& render = GameCore::instance().render();
        sceneDataManager(render)->releaseAll();
        modelDataManager(render)->releaseAll();
        GameCore::instance().skyData().releaseAll();
        GameCore::instance().waypoints().releaseAll();
        GameCore::instance().sceneActionDataManager().release();
    }

    // The game's variables: the tree written and read as the start-up reads it.
    static void loadGlobals(const VariableNode& tree)
    {
        const packwriter::Bytes bytes = packwriter::variableTree(tree);
        MemoryStream stream;
        // Writing leaves the stream at its end, so it is set back to 0 before the tree is read
        // from it.
        stream.write(bytes.data(), static_cast<int>(bytes.size()));
        stream.setPosition(0);
        ASSERT_GT(GameCore::instance().variables().globals().readSingleFile(stream, "globals", 0), 0);
    }
    static ScriptVariable* variable(const char* path)
    {
        // The path starts below the root and leaves out the tree's own name: "sounds.ambient.3d",
        // not "globals.sounds.ambient.3d".
        return GameCore::instance().variables().globals().root()->find(path);
    }

    // The tests pass the two names placed in SetUp, "barrel" and "crate". The cast relies on
    // findModel() giving models.
    Model& model(const char* name)
    {
        GameObject* object = scene->findModel(name).get();
        EXPECT_NE(object, nullptr) << name;
        return *static_cast<Model*>(object);
    }

    // The camera at the point, looking along x.
    void cameraAt(const Vector& point)
    {
        scene->camera()->setMatrix(cameratest::looking(point, {1, 0, 0}), CurrentTime{});
    }

    // The scene's automatic ambient sounds by name.
    std::vector<Sound*> ambientSounds() const
    {
        // Walks the five channels, 0 to 4, and in each counts the index up until getSound() gives
        // null. The 13 characters compared are the length of "auto#amb@snd=", the prefix that
        // tells these sounds from ones added by hand.
        std::vector<Sound*> out;
        for (int channel = 0; channel < 5; ++channel)
            for (int index = 0;; ++index) {
                Sound* sound = scene->getSound(channel, index);
                if (!sound)
                    break;
                if (std::strncmp(sound->name(), AmbientSoundEntry::SoundPrefix, 13) == 0)
                    out.push_back(sound);
            }
        return out;
    }
    // Looks for the prefix followed by the file's name: "wind" is found as "auto#amb@snd=wind".
    // Null when no such sound is in the scene.
    Sound* ambient(const std::string& name) const
    {
        for (Sound* sound : ambientSounds())
            if (sound->name() == "auto#amb@snd=" + name)
                return sound;
        return nullptr;
    }

    // Declared before the data root, which is built on it and so has to be destroyed first.
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    SoundVolumes savedVolumes;
    // Read when the fixture object is constructed, before SetUp or a test can change the mode.
    int32_t savedCameraMode = GameCore::instance().cameraMode();
    std::unique_ptr<Scene> scene;
};

TEST_F(SceneSetupTest, ModelScalesFollowTheTableOnlyInCameraMode3d)
{
    VariableNode tree("root");
    // The table writes "Barrel" while the scene's model is "barrel": the scale has to be found
    // whatever the case. The ghost stands for a listed model that the scene lacks.
    tree.array("scale").array("town").number("Barrel", 2.5f).number("ghost", 4.0f);
    loadGlobals(tree);
    struct Case {
        int32_t mode;
        float barrel;
    };
    // Outside 3d the listed model goes back to 1.0 whatever the table says.
    const Case cases[] = {{cameramode::Mode3d, 2.5f}, {cameramode::Game, 1.0f}, {cameramode::Mode3d, 2.5f},
                          {cameramode::Mode2d, 1.0f}};
    // The cases run on the same model, so each starts from the scale the last one left: 2.5 goes
    // to 1.0 in game mode, back to 2.5 in 3d and to 1.0 again in 2d.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        GameCore::instance().cameraMode() = c.mode;
        LogWatch log;
        scene->applyScaleVariables();
        EXPECT_EQ(model("barrel").scale, (Vector{c.barrel, c.barrel, c.barrel}));
        // An unlisted model keeps its scale; a listed one the scene lacks is skipped quietly.
        EXPECT_EQ(model("crate").scale, (Vector{1, 1, 1}));
        EXPECT_TRUE(log.texts().empty());
    }
}

TEST_F(SceneSetupTest, TheModelBoundsHoldEveryModelOfTheScene)
{
    Matrix43 placement = Matrix43::identity();
    placement.translation() = {10, 2, -4};
    model("barrel").setTransform(placement);
    placement.translation() = {-6, 0, 3};
    model("crate").setTransform(placement);
    for (const char* name : {"barrel", "crate"})
        model(name).refreshElementBounds();
    Vector min, max;
    scene->modelBounds(min, max);
    // The comparisons are strict because each model's mesh reaches beyond its own position: the
    // barrel stands at x 10, z -4 and the crate at x -6, z 3.
    EXPECT_LT(min.x, -6.0f);
    EXPECT_GT(max.x, 10.0f);
    EXPECT_LT(min.z, -4.0f);
    EXPECT_GT(max.z, 3.0f);
    // The models stand 16 apart along x, so a width under 30 shows that the box is drawn close
    // around them and kept nothing of its 10000 starting values.
    EXPECT_LT(max.x - min.x, 30.0f);
    // A scene without models: the empty bounds, which no generation traces.
    Scene empty("field");
    // The bounds start inside out, the least at 10000 and the greatest at -10000, so that the
    // first point taken in would set both. With no model they come back that way.
    empty.modelBounds(min, max);
    EXPECT_EQ(min, (Vector{10000, 10000, 10000}));
    EXPECT_EQ(max, (Vector{-10000, -10000, -10000}));
}

TEST_F(SceneSetupTest, WithoutTheScenesScaleTableNothingChanges)
{
    VariableNode tree("root");
    // The table is for another scene, "village", so the lookup for "town" finds none.
    tree.array("scale").array("village").number("barrel", 2.5f);
    loadGlobals(tree);
    model("barrel").setScale({3, 3, 3});
    // In game mode a listed model would go back to 1.0. The barrel keeping its 3 shows that
    // without a table for the scene even that reset is left out.
    GameCore::instance().cameraMode() = cameramode::Game;
    scene->applyScaleVariables();
    EXPECT_EQ(model("barrel").scale, (Vector{3, 3, 3}));
}

TEST_F(SceneSetupTest, LightmapSetsFollowTheWeatherAndTimeOfDay)
{
    VariableNode tree("root");
    // The scene's table is named "lm_" and the scene's name; below it come the time of day and
    // then the weather.
    VariableNode& town = tree.array("lightmap").array("lm_town");
    VariableNode& day = town.array("day");
    day.array("clear").number("barrel", 2.0f).number("well", 1.0f);
    day.array("rain").number("barrel", 3.7f);
    town.array("nighttime").array("rain").number("barrel", 5.0f).number("crate", 6.0f);
    loadGlobals(tree);
    SceneSky& sky = *scene->sky();
    // The first step expects the day.clear table, so the sky has to start out clear and at day.
    ASSERT_EQ(sky.weather(), SkyWeather::Clear);
    ASSERT_EQ(sky.lightMode(), SkyLightMode::Day);
    // One change of the sky. The flag is the answer expected of updateLightmaps(), true when a
    // table was found for the pair; the two numbers are the models' lightmap sets afterwards.
    struct Step {
        int32_t weather, daytime;
        bool applied;
        int32_t barrel, crate;
    };
    // The steps build on one another. The crate stays at 0 until nighttime.rain lists it with 6,
    // the barrel's 3.7 arrives as 3, and the last step keeps the 5 and 6 of the step before.
    const Step steps[] = {
        {0, 1, true, 2, 0},   // day.clear; "well" is logged and skipped
        {2, 1, true, 3, 0},   // the new weather's table, its number truncated
        {2, 3, true, 5, 6},   // nighttime.rain
        {1, 3, false, 5, 6},  // no nighttime.clouds table: nothing changes
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.weather << "/" << s.daytime);
        ASSERT_TRUE(sky.setWeather(s.weather));
        ASSERT_TRUE(sky.setLightMode(s.daytime));
        // Made after the sky was changed, so it holds what the lightmap update itself logs.
        LogWatch log;
        EXPECT_EQ(sky.updateLightmaps(*scene), s.applied);
        EXPECT_EQ(model("barrel").getTexture(), s.barrel);
        EXPECT_EQ(model("crate").getTexture(), s.crate);
        // Of the tables used here day.clear alone lists the well, so the error is looked for in
        // that step. The message names the full path of the table.
        if (s.weather == 0)
            EXPECT_TRUE(log.asError("Lightmap update: Can't find lightmap object [well]: object not exist "
                                    "<<setup.lightmap.lm_town.day.clear>>"));
    }
}

TEST_F(SceneSetupTest, WeatherAndLightModeCommandsReapplyTheLightmapsAndRefuseValuesOutsideTheSky)
{
    VariableNode tree("root");
    VariableNode& town = tree.array("lightmap").array("lm_town");
    // Two tables for fog, one by day and one in the evening, so that the barrel's number tells
    // which change was applied last.
    town.array("day").array("fog").number("barrel", 4.0f);
    town.array("evening").array("fog").number("barrel", 7.0f);
    loadGlobals(tree);
    // One call both sets the sky and applies the matching table: weather 3 is fog, and with the
    // sky still at day the barrel gets 4.
    EXPECT_TRUE(scene->applyWeather(3));
    EXPECT_EQ(model("barrel").getTexture(), 4);
    // Light mode 2 is evening; the fog set before stays, so evening.fog gives 7.
    EXPECT_TRUE(scene->applyLightMode(2));
    EXPECT_EQ(model("barrel").getTexture(), 7);
    EXPECT_NE(scene->lastNpcRandomize, -1.0);
    // Both settings take 0 to 3, so -1 and 4 lie just outside the range on either side.
    for (int32_t bad : {-1, 4, 16}) {
        EXPECT_FALSE(scene->applyWeather(bad));
        EXPECT_FALSE(scene->applyLightMode(bad));
    }
    // The refused values must leave the last accepted ones in place.
    EXPECT_EQ(scene->sky()->weather(), SkyWeather::Fog);
    EXPECT_EQ(scene->sky()->lightMode(), SkyLightMode::Evening);
}

TEST_F(SceneSetupTest, WithoutTheVariablesEveryReaderLogsAndChangesNothing)
{
    // Leaves the globals empty, so none of the three readers below finds a table.
    GameCore::instance().variables().globals().release();
    LogWatch log;
    scene->applyScaleVariables();
    EXPECT_FALSE(scene->sky()->updateLightmaps(*scene));
    scene->updateAmbientSounds();
    // The two line breaks belong to the logged text. The paths show what was looked up: the scale
    // table by the scene's name, the lightmap table by the sky's starting state, day and clear.
    EXPECT_TRUE(log.asError("\n\nCan't find script variable [globals.scale.town]"));
    EXPECT_TRUE(log.asError("\n\nCan't find script variable [globals.lightmap.lm_town.day.clear]"));
    EXPECT_TRUE(ambientSounds().empty());
}

// Needs no fixture: the parser is static and fills the entry it is given, without a scene or a
// sound core.
TEST(AmbientSoundEntry, ParsedFromPrefixesAndDelayText)
{
    struct Case {
        const char* text;
        const char* delay;
        const char* name;
        int32_t channel;
        bool oneShot;
        // The range the delay has to fall in. With two numbers in the text it is drawn between
        // them, so a single expected value would not do.
        float low, high;
    };
    // The prefix picks the channel: effect 0, voice 1, ambient_loop 3, music 4, and 2 without one.
    // It is matched by exact case, so "Voice:bell" stays a whole name on channel 2. A leading '#'
    // or a delay text makes the sound play once, even a text like "x" that reads as 0. In "2,5"
    // the comma is a decimal point, and "4;" without an upper number gives 4.
    const Case cases[] = {
        {"wind", "", "wind", 2, false, 0, 0},
        {"#voice:bell", "", "bell", 1, true, 0, 0},
        // The other order: the channel is taken, the '#' stays in the name.
        {"voice:#bell", "", "#bell", 1, false, 0, 0},
        {"effect:drip", "", "drip", 0, false, 0, 0},
        {"ambient_loop:rain", "", "rain", 3, false, 0, 0},
        {"music:theme", "", "theme", 4, false, 0, 0},
        {"Voice:bell", "", "Voice:bell", 2, false, 0, 0},
        {"drip", "5;10", "drip", 2, true, 5, 10},
        {"drip", "2,5", "drip", 2, true, 2.5f, 2.5f},
        {"drip", "4;", "drip", 2, true, 4, 4},
        {"drip", "x", "drip", 2, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " / " << c.delay);
        AmbientSoundEntry entry;
        Scene::parseAmbientSound(entry, c.text, nullptr, c.delay);
        EXPECT_STREQ(entry.name, c.name);
        EXPECT_EQ(entry.channel, c.channel);
        EXPECT_EQ(entry.oneShot, c.oneShot);
        EXPECT_FALSE(entry.suppressed);
        EXPECT_GE(entry.delay, c.low);
        EXPECT_LE(entry.delay, c.high);
    }
    // A name of 300 characters is cut to 127 and still ends properly.
    AmbientSoundEntry entry;
    Scene::parseAmbientSound(entry, std::string(300, 'a'), nullptr, "");
    EXPECT_EQ(std::strlen(entry.name), 127u);
}

TEST_F(SceneSetupTest, TheSoundAreaIsTheVolumeTheCameraStandsLowestAbove)
{
    struct Case {
        Vector eye;
        int32_t mode;
        const char* area;
    };
    // The floors lie at 0 and 3 over a square from -5 to 5. From 1.7 only the cellar's is below
    // the eye; from 4.5 both are, 4.5 and 1.5 away, and the loft wins. At x 30 the eye is outside
    // the square and gets "default", while in 2d mode the area is empty even above the cellar.
    const Case cases[] = {
        {{1, 1.7f, 0.5f}, cameramode::Game, "cellar"},  // above the cellar's floor, below the loft's
        {{1, 4.5f, 0.5f}, cameramode::Game, "loft"},    // above both: the nearer floor
        {{30, 1.7f, 0}, cameramode::Game, "default"},
        {{1, 1.7f, 0.5f}, cameramode::Mode2d, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.area);
        GameCore::instance().cameraMode() = c.mode;
        cameraAt(c.eye);
        scene->updateSoundArea();
        EXPECT_EQ(scene->soundArea, c.area);
    }
}

// The ambient table of the cellar: a looping wind, and under the rain at
// daytime a bell that repeats after 5 to 10 seconds and a drip switched off.
VariableNode cellarSounds(const char* plain)
{
    VariableNode tree("root");
    VariableNode& ambient = tree.array("sounds").array("ambient").array("3d");
    // In this table "default" is a text that holds the sound itself, with its prefixes, so a test
    // can choose it by the argument or change it later.
    ambient.array("ambient_town").array("cellar").text("default", plain);
    VariableNode& rain = ambient.array("ambient_town#rain_day").array("cellar").array("default");
    // Here "default" is a table of its own: each key is a sound with its channel prefix, its text
    // the delay, empty for none. A flag named "enabled>" and the sound switches that sound on or
    // off.
    rain.text("voice:bell", "5;10").text("drip", "").flag("enabled>drip", false).text("wind", "");
    return tree;
}

TEST_F(SceneSetupTest, AnAreaSoundIsMadeOnceFadedInAndFadedOutWhenNoLongerWanted)
{
    loadGlobals(cellarSounds("wind"));
    GameCore::instance().cameraMode() = cameramode::Game;
    cameraAt({1, 1.7f, 0.5f});
    scene->updateAmbientSounds();
    Sound* wind = ambient("wind");
    ASSERT_NE(wind, nullptr);
    // The wind has neither a prefix nor a delay, so it goes to channel 2 and loops.
    EXPECT_EQ(wind->channel(), 2);
    EXPECT_TRUE(wind->is(Sound::Loop));
    EXPECT_TRUE(wind->is(1 << 13));
    // Still wanted: the same sound stays.
    scene->updateAmbientSounds();
    // Compares pointers: the second update must neither replace the sound nor add another beside
    // it.
    EXPECT_EQ(ambientSounds(), std::vector<Sound*>{wind});
    // The camera leaves the cellar: the default area has no table, the wind fades out.
    cameraAt({30, 1.7f, 0});
    scene->updateAmbientSounds();
    // The sound is still there to be asked: leaving the area marks it, and the update does not
    // delete it at once.
    EXPECT_TRUE(wind->is(1 << 14));
}

TEST_F(SceneSetupTest, TheWeatherAndDaytimeTableComesFirstWithDelaysAndSwitches)
{
    loadGlobals(cellarSounds("wind"));
    // Weather 2 is rain and the sky is still at day, so the table "ambient_town#rain_day" is used
    // before the plain "ambient_town".
    ASSERT_TRUE(scene->sky()->setWeather(2));
    cameraAt({1, 1.7f, 0.5f});
    scene->updateAmbientSounds();
    Sound* bell = ambient("bell");
    ASSERT_NE(bell, nullptr);
    EXPECT_EQ(bell->channel(), 1);
    // Its delay "5;10" makes the bell a one-shot sound, so it does not loop; channel 1 comes from
    // its "voice:" prefix.
    EXPECT_FALSE(bell->is(Sound::Loop));
    // The switched-off drip makes no sound; the wind of this table loops.
    EXPECT_EQ(ambient("drip"), nullptr);
    ASSERT_NE(ambient("wind"), nullptr);
    EXPECT_TRUE(ambient("wind")->is(Sound::Loop));
    // Starting 5 to 10 seconds on; once it has played and gone, the next
    // update makes it again with a new delay.
    std::vector<double> starts{bell->script().blend.start};
    // Three more rounds, so four start times are compared with the range, the first bell's among
    // them.
    for (int again = 0; again < 3; ++again) {
        // Deleting the bell stands for its having played to the end; the update then finds it
        // missing and makes it anew.
        ASSERT_TRUE(scene->deleteSound("auto#amb@snd=bell", 1));
        // The sound core refuses the resource it made last for 100 ms: a sound
        // of another resource in between lets the bell come at once.
        ASSERT_NE(scene->addSound(0, 0, "scratch", "drip"), nullptr);
        ASSERT_TRUE(scene->deleteSound("scratch", 0));
        scene->updateAmbientSounds();
        bell = ambient("bell");
        ASSERT_NE(bell, nullptr);
        starts.push_back(bell->script().blend.start);
    }
    for (double start : starts) {
        EXPECT_GE(start, 5.0);
        EXPECT_LE(start, 10.0);
    }
    // Shows that the delay is drawn again for each new bell and not kept from the first.
    EXPECT_NE(starts[0], starts[1]);
}

TEST_F(SceneSetupTest, AOneShotAreaValuePlaysOnceAndAnUnmadeSoundEmptiesItsVariable)
{
    loadGlobals(cellarSounds("#voice:bell"));
    cameraAt({1, 1.7f, 0.5f});
    scene->updateAmbientSounds();
    Sound* bell = ambient("bell");
    ASSERT_NE(bell, nullptr);
    // The '#' alone makes it a one-shot sound; no delay is given here.
    EXPECT_FALSE(bell->is(Sound::Loop));

    ScriptVariable* value = variable("sounds.ambient.3d.ambient_town.cellar.default");
    // No packed file has this name, so the sound cannot be made.
    value->setString("thunder");
    LogWatch log;
    scene->updateAmbientSounds();
    EXPECT_EQ(ambient("thunder"), nullptr);
    // The update empties the variable whose sound could not be made. Without that each later
    // update would try the same name and log the same error again.
    EXPECT_EQ(value->asString(), "");
    // Not tried again.
    LogWatch again;
    // A fresh log, still empty after this update, shows that the emptied variable is passed over
    // without a message.
    scene->updateAmbientSounds();
    EXPECT_TRUE(again.texts().empty());
}

TEST_F(SceneSetupTest, NoAmbientSoundsInStillFrameMode)
{
    loadGlobals(cellarSounds("wind"));
    // The same table and camera position give a looping wind in game mode, so the camera mode
    // alone makes the difference here.
    GameCore::instance().cameraMode() = cameramode::Stillframe;
    cameraAt({1, 1.7f, 0.5f});
    scene->updateAmbientSounds();
    EXPECT_TRUE(ambientSounds().empty());
}

// The World's sky, time of day, weather and rain rows from real Lua on the
// game's script engine.
class WorldSceneScript : public SceneSetupTest {
protected:
    void SetUp() override
    {
        SceneSetupTest::SetUp();
        GameCore& core = GameCore::instance();
        // Comes after the base set-up, since the engine takes the package system and that holds
        // the script "entry" once SetUp has written and opened the package.
        ASSERT_TRUE(core.scripts().engine().initialize(core.packages(), core.variables()));
    }
    void TearDown() override
    {
        // The script engine was started on the game's variables and works on the current scene, so
        // it ends before the base class releases both.
        GameCore::instance().scripts().release();
        // The rain tests look up rain data for "town"; it is dropped so that the next test looks
        // again.
        GameCore::instance().render().weather().rainMaps()->releaseAll();
        SceneSetupTest::TearDown();
    }

    // Runs a chunk; the error text, empty when it ran.
    static std::string run(const std::string& code)
    {
        lua_State* L = GameCore::instance().scripts().engine().state();
        const int top = lua_gettop(L);
        // Filled when the chunk does not compile or fails while running; in the first case it is
        // not run at all. An error value that has no text gives "?", so a failure is never taken
        // for the empty string of success.
        std::string error;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0)
            error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        // Takes the error message off the stack again, after it was copied, so that repeated calls
        // leave the stack as they found it.
        lua_settop(L, top);
        return error;
    }
    // The value of an expression as text: "world.weather" runs as "return tostring(world.weather)"
    // and gives "0". A chunk that fails gives "error" without its message; run() is the one to use
    // when the message matters.
    static std::string eval(const std::string& expression)
    {
        lua_State* L = GameCore::instance().scripts().engine().state();
        const int top = lua_gettop(L);
        const std::string code = "return tostring(" + expression + ")";
        std::string out = "error";
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") == 0 && lua_pcall(L, 0, 1, 0) == 0)
            out = lua_tostring(L, -1);
        // The result is copied before this line, as Lua may free the string once it is off the
        // stack.
        lua_settop(L, top);
        return out;
    }
};

TEST_F(WorldSceneScript, WeatherAndTimeOfDayReachTheSkyAndItsLightmaps)
{
    VariableNode tree("root");
    VariableNode& town = tree.array("lightmap").array("lm_town");
    town.array("day").array("rain").number("barrel", 3.0f);
    town.array("nighttime").array("rain").number("barrel", 5.0f);
    loadGlobals(tree);
    EXPECT_EQ(eval("world.weather"), "0");
    EXPECT_EQ(eval("world.light"), "1");
    // Assigning the field also applies the lightmaps: day.rain puts the barrel at 3, and night
    // below moves it to 5 through nighttime.rain.
    EXPECT_EQ(run("world.weather = World.Rain"), "");
    EXPECT_EQ(eval("world.weather"), "2");
    EXPECT_EQ(model("barrel").getTexture(), 3);
    EXPECT_EQ(run("world.light = World.Night"), "");
    EXPECT_EQ(eval("world.light"), "3");
    EXPECT_EQ(model("barrel").getTexture(), 5);
    // Values outside the sky's four are refused by it; the old ones stay.
    for (const char* code : {"world.weather = 4", "world.weather = -1", "world.light = 16"}) {
        // A refused value is no script error: the chunk runs to its end, and only the values read
        // afterwards show that nothing was set.
        SCOPED_TRACE(code);
        EXPECT_EQ(run(code), "");
    }
    EXPECT_EQ(eval("world.weather"), "2");
    EXPECT_EQ(eval("world.light"), "3");
    // Joins six constants into one text: clear 0, clouds 1, fog 3, then morning 0, day 1, evening
    // 2. Rain and night were seen as 2 and 3 above.
    EXPECT_EQ(eval("World.Clear .. World.Clouds .. World.Fog .. World.Morning .. World.Day .. World.Evening"),
              "013012");
}

TEST_F(WorldSceneScript, TheSkyIsShownAndHidden)
{
    EXPECT_EQ(eval("world.sky"), "true");
    EXPECT_EQ(run("world.sky = false"), "");
    EXPECT_EQ(eval("world.sky"), "false");
    // The sky object is asked as well, so that a field which merely remembered the script's value
    // would not pass.
    EXPECT_FALSE(scene->sky()->visible());
    EXPECT_EQ(run("world.sky = true"), "");
    EXPECT_TRUE(scene->sky()->visible());
}

TEST_F(WorldSceneScript, RainIsShownHiddenAndBuiltAnswersTrueWhatever)
{
    EXPECT_EQ(eval("world:rain(true)"), "true");
    ASSERT_NE(scene->rain, nullptr);
    EXPECT_TRUE(scene->rain->visible());
    EXPECT_EQ(eval("world:rain(false)"), "true");
    // Hiding the rain removes the object and does not just make it invisible, so a pointer to it
    // must not be kept across this call.
    EXPECT_EQ(scene->rain, nullptr);
    // Shown again: a new rain object.
    EXPECT_EQ(eval("world:rain(true)"), "true");
    ASSERT_NE(scene->rain, nullptr);
    EXPECT_TRUE(scene->rain->visible());
    // The town has no ".rain" settings: the generation cannot start.
    LogWatch log;
    // The script gets true even though the generation fails; the two errors in the log are the
    // only sign of it.
    EXPECT_EQ(eval("world:build_rain()"), "true");
    EXPECT_TRUE(log.asError("Can't generate rain map [town]: Create rain map setup file first"));
    EXPECT_TRUE(log.asError("Fail to generate rain map"));
}

TEST_F(WorldSceneScript, WithoutASceneEveryRowSaysLoadSceneFirst)
{
    // Only the save game's pointer is cleared. The scene lives on in the fixture, so the last
    // check can show that none of the rows reached it.
    GameCore::instance().saveGame().setCurrentScene(nullptr);
    struct Case {
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"world.weather = World.Rain", "Can't set sky weather: load scene first"},
        {"world.light = World.Evening", "Can't set sky light mode: load scene first"},
        {"r = world:rain(true)", "Can't change rain visibility: load scene first"},
        {"r = world:build_rain()", "Can't generate rain map: load scene first"},
    };
    // Each row logs its message and lets the script go on, so run() gives no error text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        LogWatch log;
        EXPECT_EQ(run(c.code), "");
        EXPECT_TRUE(log.asError(c.message));
    }
    // The variable is a Lua global and outlasts its chunk. It holds the answer of the last row,
    // build_rain, which is true without a scene too.
    EXPECT_EQ(eval("r"), "true");
    // Reading without a scene gives fixed answers in place of an error: 0 and 1, the numbers of
    // clear and day, and a hidden sky.
    EXPECT_EQ(eval("world.weather"), "0");
    EXPECT_EQ(eval("world.light"), "1");
    EXPECT_EQ(eval("world.sky"), "false");
    EXPECT_EQ(scene->sky()->weather(), SkyWeather::Clear);
}

} // namespace
