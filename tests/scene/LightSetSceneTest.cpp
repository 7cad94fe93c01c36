// A scene's light sets from written ".ls" files: the defaults by time of day,
// trigger volumes and camera names chosen for a model's place, the 2d mode's
// screen entry, the messages of every refused operation, and the saved record
// (refused when damaged, kept by name when a set is missing).

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "render/RenderCore.h"
#include "scene/LightSetLibrary.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/SceneContext.h"
#include "scene/SceneDataManager.h"
#include "scene/SceneSky.h"
#include "scene/WaypointData.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "story/SaveGame.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/scene/StreamBytes.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/ActionsWriter.h"
#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/SkyWriter.h"

namespace {

using packwriter::Bytes;
using scenetest::bytesOf;
using scenetest::streamOf;
using testsupport::LogWatch;

// The 2d test assigns this to the core's camera mode. That mode belongs to the shared GameCore, so
// TearDown writes back the value saved in savedCameraMode.
constexpr int32_t CameraMode2d = 9;

// Each set tells itself apart by its shadow power.
Bytes lightSetNamed(float power)
{
    // The spec itself is given no name: a set is found by the name of its package entry. Every
    // other field stays at the spec's default, so two sets with the same power could not be told
    // apart by these tests.
    packwriter::LightSetSpec set;
    set.shadowPower = power;
    return packwriter::lightSetFile({.set = set});
}

// A sphere of no size: the light set of a point.
BoundingSphere pointAt(const Vector& point)
{
    BoundingSphere sphere;
    buildSphereAt(sphere, point, 0.0f);
    return sphere;
}

// The size of a pose counts from its centre to each side. A half size of 2 around x = 10 covers x
// from 8 to 12, and the faces themselves belong to the volume.
std::unique_ptr<Q7Pose_Trigger> volumePose(const char* name, const Vector& centre, const Vector& halfSize)
{
    auto pose = std::make_unique<Q7Pose_Trigger>();
    pose->setName(name);
    pose->matrix = Matrix43::identity();
    pose->matrix.translation() = centre;
    pose->size = halfSize;
    return pose;
}

// Each test writes its own packages to a temporary directory but works on the one shared GameCore.
// Whatever a test leaves there has to be undone in TearDown: the current scene, the camera mode,
// loaded data, scripts and light sets.
class LightSetSceneTest : public objecttest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        // True leaves "attic" out, so that a test can ask for a set that is missing and supply it
        // later with writePackages(false).
        writePackages(true);
        GameCore::instance().lightSets().reset();
    }

    void TearDown() override
    {
        GameCore& core = GameCore::instance();
        // The save game was handed a raw pointer by sceneWithScreens. It is cleared before the
        // scenes are destroyed, or it would point at a dead scene.
        core.saveGame().setCurrentScene(nullptr);
        // Scenes go before the data managers below, because they were built from the managers'
        // data. Each one is released explicitly before its destructor runs.
        for (auto& scene : scenes) {
            scene->release();
            scene.reset();
        }
        sceneDataManager(core.render())->releaseAll();
        core.skyData().releaseAll();
        core.waypoints().releaseAll();
        core.cameraMode() = savedCameraMode;
        core.sceneActionDataManager().release();
        core.questLogic().release();
        core.scripts().release();
        // The library's records outlive no scene that points into them.
        core.lightSets().reset();
        ObjectTest::TearDown();
    }

    // The town's data, sky and screens, and the light sets: "town_default",
    // one per time of day, "cellar" and "porch"; "attic" only when asked.
    void writePackages(bool withoutAttic)
    {
        // May be called again in the middle of a test: it writes rules and package anew and
        // initializes the core's package system over them. Names kept from a failed lookup can
        // then be resolved.
        packwriter::Package package;
        package.add(".ms4", "", "town", packwriter::sceneDataFile({.name = "town"}));
        package.add(".sky", "", "town", packwriter::skyFile(packwriter::SkySpec()));
        package.add(".ms4", "", "moor", packwriter::sceneDataFile({.name = "moor"}));
        package.add(".sky", "", "moor", packwriter::skyFile(packwriter::SkySpec()));
        package.add(".as", "", "town", packwriter::actionsFile({{"hall", {}, {}}}));
        package.add(".lua", "", "entry", scripttest::EntryFunctions);
        // The powers are chosen to be unmistakable. The sets of the four times of day are 10 plus
        // their mode, so dusk, mode 2, is 12; sets for volumes and cameras start at 20, and the
        // scene's own default is 1.
        const std::pair<const char*, float> sets[] = {{"town_default", 1.0f}, {"dawn", 10.0f}, {"noon", 11.0f},
                                                      {"dusk", 12.0f},        {"night", 13.0f}, {"cellar", 20.0f},
                                                      {"porch", 21.0f},       {"hall", 22.0f}};
        for (const auto& [name, power] : sets)
            package.add(".ls", "", name, lightSetNamed(power));
        if (!withoutAttic)
            package.add(".ls", "", "attic", lightSetNamed(30.0f));
        // The section names the same pattern that writePackage is given below, and each extension
        // added above has its rule here. A new kind of entry needs a rule as well.
        root.writeRules("[pak/s#.pak]\r\n.ms4 >> scenes\r\n.sky >> scenes\r\n.as >> actions\r\n.lua >> scripts\r\n"
                        ".ls >> lightsets\r\n");
        root.writePackage("pak/s#.pak", 0, package);
        root.initializePaths(GameCore::instance().paths());
        // ASSERT_TRUE returns from this helper only, which is why the helper is void. The calling
        // test goes on, with the failure recorded.
        ASSERT_TRUE(GameCore::instance().packages().initialize());
    }

    // A scene of the written data, with its sky.
    Scene& sceneOfData(const char* name)
    {
        // The vector owns the scene through a pointer. The returned reference therefore stays good
        // when a later call makes the vector grow, and tests can hold two scenes at once.
        scenes.push_back(
            SceneContext::createScene(sceneDataManager(GameCore::instance().render())->request(name, true)));
        EXPECT_NE(scenes.back(), nullptr);
        return *scenes.back();
    }

    // A scene with its screens, the current one, its screen "hall" selected.
    Scene& sceneWithScreens()
    {
        GameCore& core = GameCore::instance();
        // The steps build on each other: the script engine starts first, then the scene is made
        // with a factory for its screen actions, then it becomes the current one, and last the
        // core selects a screen by name.
        EXPECT_TRUE(core.scripts().engine().initialize(core.packages(), core.variables()));
        scenes.push_back(
            std::make_unique<Scene>("town", [](Scene& town) { return GameCore::instance().createScreenActions(town); }));
        core.saveGame().setCurrentScene(scenes.back().get());
        EXPECT_TRUE(core.selectActionsScreen("hall"));
        return *scenes.back();
    }

    // A missing set gives -1, which no written set has. A comparison then fails with a readable
    // number instead of reading through a null pointer.
    static float power(const LightSet* set) { return set ? set->shadowPower : -1.0f; }

    std::vector<std::unique_ptr<Scene>> scenes;
    // Read while the fixture is constructed, so before SetUp or a test body can change the mode.
    int32_t savedCameraMode = GameCore::instance().cameraMode();
    // The directory is declared before the data root built on it, so it is constructed first and
    // destroyed last.
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
};

TEST_F(LightSetSceneTest, TheDefaultOfEveryTimeOfDayIsTheScenesOwnSet)
{
    Scene& town = sceneOfData("town");
    // No default was set by hand. The name comes from the scene's own, "town" giving
    // "town_default", and fills the slots of all four modes.
    ASSERT_TRUE(town.lightSets.initialize());
    for (int32_t mode = 0; mode < 4; ++mode) {
        EXPECT_STREQ(town.lightSets.defaults[static_cast<std::size_t>(mode)].name, "town_default");
        EXPECT_EQ(power(town.lightSets.getDefault(mode)), 1.0f);
    }
    // Any change marks the lighting dirty.
    EXPECT_EQ(town.flags & Scene::LightingDirtyBits, Scene::LightingDirtyBits);

    // The packages hold the data and sky of "moor" but no "moor_default". The failure thus comes
    // from the light set and not from the scene's data.
    Scene& moor = sceneOfData("moor");
    LogWatch log;
    EXPECT_FALSE(moor.lightSets.initialize());
    EXPECT_TRUE(log.saw("--------------------- CRITICAL -----------------"));
    EXPECT_TRUE(log.saw("Required default lightset [moor_default]"));
    EXPECT_EQ(moor.lightSets.getDefault(1), nullptr);
}

TEST_F(LightSetSceneTest, ASceneWithoutItsDefaultSetDoesNotInitialise)
{
    Scene& moor = sceneOfData("moor");
    LogWatch log;
    // The refusal passes upwards: the light sets report the missing name, and the scene then adds
    // a message with its own name and fails too.
    EXPECT_FALSE(moor.initialize(Matrix43::identity()));
    EXPECT_TRUE(log.saw("Required default lightset [moor_default]"));
    EXPECT_TRUE(log.saw("Can't initialize scene [moor]: light sets not initialized"));
}

TEST_F(LightSetSceneTest, TheTimeOfDayChoosesTheSet)
{
    Scene& town = sceneOfData("town");
    const char* byMode[] = {"dawn", "noon", "dusk", "night"};
    for (int32_t mode = 0; mode < 4; ++mode)
        ASSERT_TRUE(town.setDefaultLightSet(byMode[mode], mode));
    // The volume covers x from 8 to 12 and y and z from -2 to 2. The point (11, 1, -1) lies within
    // it and the origin outside.
    auto cellar = volumePose("cellar", {10.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f});
    // Modes 1 and 3 get a set for the volume, modes 0 and 2 none. The loop below therefore also
    // compares null with null for the inside point.
    ASSERT_TRUE(town.setAreaLightSet(1, *cellar, "cellar"));
    ASSERT_TRUE(town.setAreaLightSet(3, *cellar, "porch"));
    const Vector outside{0.0f, 0.0f, 0.0f};
    const Vector inside{11.0f, 1.0f, -1.0f};
    for (int32_t mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(town.sky()->setLightMode(mode));
        EXPECT_EQ(power(town.selectModelLightSet(mode, pointAt(outside))), 10.0f + static_cast<float>(mode));
        // Mode 5 is the sky's.
        EXPECT_EQ(town.selectModelLightSet(5, pointAt(outside)), town.selectModelLightSet(mode, pointAt(outside)));
        EXPECT_EQ(town.selectModelLightSet(5, pointAt(inside)), town.selectModelLightSet(mode, pointAt(inside)));
    }
    // Inside the volume its set for the mode decides, null where it has none.
    EXPECT_EQ(power(town.selectModelLightSet(1, pointAt(inside))), 20.0f);
    EXPECT_EQ(power(town.selectModelLightSet(3, pointAt(inside))), 21.0f);
    // Mode 0 has the default "dawn", yet it is not used: a volume that holds the point decides
    // even with an empty slot.
    EXPECT_EQ(town.selectModelLightSet(0, pointAt(inside)), nullptr);
}

// Modes 0 to 3 and 5 are taken; every operation refuses the others with its message.
TEST_F(LightSetSceneTest, ModesOutsideTheFourAreRefusedWithTheOperationsMessage)
{
    Scene& town = sceneOfData("town");
    // Mode 5 is looked up in the sky, so the sky is given a known mode first. With 2 here, an
    // operation called with 5 must act on slot 2.
    ASSERT_TRUE(town.sky()->setLightMode(2));
    auto cellar = volumePose("cellar", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
    struct Case {
        const char* what;
        std::function<bool(int32_t)> run;  // true when the operation succeeded
        const char* refusal;
    };
    // The order of the rows matters. The two getters read what the setters stored for modes 0, 3
    // and 2 (through 5), and "get area" needs the "cellar" entry that the "area" row creates.
    const Case cases[] = {
        {"default", [&](int32_t mode) { return town.lightSets.setDefault(mode, "dusk"); },
         "Can't set default lightset [dusk]: mode out of bounds"},
        {"area", [&](int32_t mode) { return town.setAreaLightSet(mode, *cellar, "dusk"); },
         "Can't set lightset [dusk] on trigger [cellar]: mode out of bounds"},
        {"camera", [&](int32_t mode) { return town.setCameraLightSet(mode, "dusk", "crane"); },
         "Can't set lightset [dusk] on camera [crane]: mode out of bounds"},
        {"get default", [&](int32_t mode) { return town.lightSets.getDefault(mode) != nullptr; },
         "Can't get default lightset: mode out of bounds"},
        {"get area", [&](int32_t mode) { return town.lightSets.findArea("cellar")->get(mode) != nullptr; },
         "Can't get lightset from trigger [cellar]: mode out of bounds"},
    };
    for (const Case& c : cases) {
        for (int32_t mode : {0, 3, 5}) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(mode));
            LogWatch log;
            EXPECT_TRUE(c.run(mode));
            EXPECT_TRUE(log.texts().empty());
        }
        // These are the values just beyond what is taken: 4 lies between the last mode and the
        // sky's 5, 6 comes after it, and -1 lies below zero.
        for (int32_t mode : {4, 6, -1}) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(mode));
            LogWatch log;
            EXPECT_FALSE(c.run(mode));
            EXPECT_TRUE(log.saw(c.refusal));
        }
    }
    // Mode 5 acted on the sky's mode, evening.
    EXPECT_STREQ(town.lightSets.defaults[2].name, "dusk");
    EXPECT_STREQ(town.lightSets.findArea("cellar")->sets[2].name, "dusk");
    EXPECT_STREQ(town.lightSets.findArea("crane")->sets[2].name, "dusk");
    // No row ran with mode 1, so a write that landed in a neighbouring slot would show here.
    EXPECT_STREQ(town.lightSets.defaults[1].name, "");
}

TEST_F(LightSetSceneTest, AMissingSetIsReportedAndItsNameKept)
{
    Scene& town = sceneOfData("town");
    auto cellar = volumePose("cellar", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
    struct Case {
        std::function<bool()> run;
        const char* message;
        // A function rather than a pointer, because the area and camera entries do not exist until
        // run has created them.
        std::function<const char*()> kept;
    };
    // Each operation uses another slot: default 0, area 1, camera 2. The lookups at the end of the
    // test can then tell which kept name was resolved.
    const Case cases[] = {
        {[&] { return town.setDefaultLightSet("attic", 0); }, "Can't set default scene lightset to [attic]: LightSet not found",
         [&] { return town.lightSets.defaults[0].name; }},
        {[&] { return town.setAreaLightSet(1, *cellar, "attic"); }, "Can't set area scene lightset to [attic]: LightSet not found",
         [&] { return town.lightSets.findArea("cellar")->sets[1].name; }},
        {[&] { return town.setCameraLightSet(2, "attic", "crane"); },
         "Can't set camera [crane] scene lightset to [attic]: LightSet not found",
         [&] { return town.lightSets.findArea("crane")->sets[2].name; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        LogWatch log;
        EXPECT_FALSE(c.run());
        EXPECT_TRUE(log.saw(c.message));
        EXPECT_STREQ(c.kept(), "attic");
    }
    {
        LogWatch log;
        EXPECT_FALSE(town.setDefaultLightSet("", 3));
        EXPECT_TRUE(log.saw("Can't request lightset with empty NAME!! []"));
    }
    // "attic" is still absent from the packages, so trying the kept names again must report
    // failure.
    EXPECT_FALSE(town.lightSets.resolveAll());
    // Once the packages hold the set, the kept names find it.
    writePackages(false);
    // No setter is called again. The names alone lead to the set, and all three places now hold
    // the power 30 of "attic".
    EXPECT_TRUE(town.lightSets.resolveAll());
    EXPECT_EQ(power(town.lightSets.getDefault(0)), 30.0f);
    EXPECT_EQ(power(town.lightSets.findArea("cellar")->get(1)), 30.0f);
    EXPECT_EQ(power(town.lightSets.findArea("crane")->get(2)), 30.0f);
}

TEST_F(LightSetSceneTest, TheFirstVolumeHoldingThePointDecidesAndCamerasHoldNone)
{
    Scene& town = sceneOfData("town");
    ASSERT_TRUE(town.setDefaultLightSet("noon", 1));
    // Along x the cellar covers -4 to 4 and the porch 1 to 5. They overlap from 1 to 4, where the
    // order in which they were added decides.
    auto cellar = volumePose("cellar", {0.0f, 0.0f, 0.0f}, {4.0f, 4.0f, 4.0f});
    auto porch = volumePose("porch", {3.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f});
    ASSERT_TRUE(town.setAreaLightSet(1, *cellar, "cellar"));
    ASSERT_TRUE(town.setAreaLightSet(1, *porch, "porch"));
    ASSERT_TRUE(town.setCameraLightSet(1, "hall", "crane"));
    struct Case {
        Vector point;
        float power;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, 20.0f},   // the cellar alone
        {{3.5f, 0.0f, 0.0f}, 20.0f},   // both: the cellar came first
        {{4.0f, 4.0f, -4.0f}, 20.0f},  // the cellar's corner counts as inside
        {{4.5f, 0.0f, 0.0f}, 21.0f},   // the porch alone
        {{9.0f, 0.0f, 0.0f}, 11.0f},   // neither: the default
        {{0.0f, 4.5f, 0.0f}, 11.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point.x);
        EXPECT_EQ(power(town.selectModelLightSet(1, pointAt(c.point))), c.power);
    }
    // A camera of the cellar's name takes its entry away to the far box.
    ASSERT_TRUE(town.setCameraLightSet(1, "dusk", "cellar"));
    // The entry was reused by name, so there are still three: cellar, porch and crane. A second
    // entry of the same name would leave the old volume in force.
    EXPECT_EQ(town.lightSets.areas().size(), 3u);
    // With the cellar's box gone, the origin lies in no volume, as the porch starts at x = 1, and
    // gets the default noon. The point at 3.5 now belongs to the porch.
    EXPECT_EQ(power(town.selectModelLightSet(1, pointAt({0.0f, 0.0f, 0.0f}))), 11.0f);
    EXPECT_EQ(power(town.selectModelLightSet(1, pointAt({3.5f, 0.0f, 0.0f}))), 21.0f);
}

TEST_F(LightSetSceneTest, TriggerVolumesFollowTheirPosesWhenUpdated)
{
    Scene& town = sceneOfData("town");
    ASSERT_TRUE(town.setDefaultLightSet("noon", 1));
    auto cellar = volumePose("cellar", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
    ASSERT_TRUE(town.setAreaLightSet(1, *cellar, "cellar"));
    ASSERT_TRUE(town.setCameraLightSet(1, "hall", "crane"));
    town.waypointData = std::make_unique<WaypointDataInstance>();
    // Another pose object with the same name. The entry is matched by name, so it moves from the
    // origin to x = 50 although its first pose has not changed.
    town.waypointData->add(volumePose("cellar", {50.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}));
    // Setting the light sets above has already marked the lighting. The bits are cleared so that
    // the check below proves the update sets them itself.
    town.flags = 0;
    LogWatch log;
    town.lightSets.updateTriggerAreas();
    EXPECT_EQ(town.flags & Scene::LightingDirtyBits, Scene::LightingDirtyBits);
    EXPECT_EQ(power(town.selectModelLightSet(1, pointAt({50.0f, 0.5f, 0.0f}))), 20.0f);
    // The old place must be given up as well: the origin falls back to the default.
    EXPECT_EQ(power(town.selectModelLightSet(1, pointAt({0.0f, 0.0f, 0.0f}))), 11.0f);
    // The camera's name is no pose: reported, its box stays far away.
    EXPECT_FALSE(log.texts().empty());
    // The point is taken from the camera's far box. Finding power 22 there shows that the failed
    // lookup neither moved nor removed the entry.
    EXPECT_EQ(power(town.selectModelLightSet(1, pointAt({-100000.5f, -100000.0f, -100000.0f}))), 22.0f);
}

TEST_F(LightSetSceneTest, In2dTheSelectedScreensEntryGoesFirst)
{
    Scene& town = sceneWithScreens();
    GameCore::instance().cameraMode() = CameraMode2d;
    ASSERT_TRUE(town.setDefaultLightSet("noon", 1));
    auto cellar = volumePose("cellar", {0.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f});
    ASSERT_TRUE(town.setAreaLightSet(1, *cellar, "cellar"));
    // No entry named like the screen "hall": the volumes and the default decide.
    EXPECT_EQ(power(town.selectModelLightSet(1, pointAt({0.0f, 0.0f, 0.0f}))), 20.0f);
    EXPECT_EQ(power(town.selectModelLightSet(1, pointAt({9.0f, 0.0f, 0.0f}))), 11.0f);
    // The screen's camera entry wins wherever the model is.
    ASSERT_TRUE(town.setCameraLightSet(1, "hall", "hall"));
    EXPECT_EQ(power(town.selectModelLightSet(1, pointAt({0.0f, 0.0f, 0.0f}))), 22.0f);
    EXPECT_EQ(power(town.selectModelLightSet(1, pointAt({9.0f, 0.0f, 0.0f}))), 22.0f);
    // Outside the 2d mode the camera entry holds no model.
    GameCore::instance().cameraMode() = 0;
    EXPECT_EQ(power(town.selectModelLightSet(1, pointAt({9.0f, 0.0f, 0.0f}))), 11.0f);
}

// The saved record: what the writer writes reads back and writes the same bytes.
TEST_F(LightSetSceneTest, TheRecordRoundTripsAndResolvesItsNames)
{
    packwriter::SceneLightSetsSpec spec;
    spec.defaults = {"dawn", "noon", "dusk", "night"};
    // Around (1, 2, 3) with extents 2, 1 and 0.5, the box covers x -1 to 3, y 1 to 3 and z 2.5 to
    // 3.5. The point (2, 2.5, 3) used below lies inside.
    spec.areas.push_back({{"", "cellar", "", "porch"}, "cellar", packwriter::pvsBox({1.0f, 2.0f, 3.0f}, {2.0f, 1.0f, 0.5f})});
    spec.areas.push_back({{"hall", "", "", ""}, "crane", packwriter::farLightSetBox()});
    // 127 characters is the longest name that is taken; the test of damaged records shows 128
    // refused.
    spec.areas.push_back({{"", "", "", ""}, std::string(127, 'n'), packwriter::pvsBox({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f})});
    const Bytes saved = packwriter::sceneLightSets(spec);

    Scene& town = sceneOfData("town");
    auto stream = streamOf(saved);
    LogWatch log;
    // Reading returns the number of bytes it used, so equality with the whole size shows that
    // nothing was left over.
    ASSERT_EQ(town.lightSets.read(*stream), static_cast<int>(saved.size()));
    EXPECT_TRUE(log.texts().empty());
    EXPECT_EQ(power(town.lightSets.getDefault(3)), 13.0f);
    EXPECT_EQ(power(town.selectModelLightSet(3, pointAt({2.0f, 2.5f, 3.0f}))), 21.0f);
    EXPECT_EQ(power(town.selectModelLightSet(1, pointAt({2.0f, 2.5f, 3.0f}))), 20.0f);
    EXPECT_EQ(power(town.lightSets.findArea("crane")->get(0)), 22.0f);

    MemoryStream again;
    EXPECT_EQ(town.lightSets.write(again), static_cast<int>(saved.size()));
    EXPECT_EQ(bytesOf(again), saved);

    // A camera entry made by the scene writes the writer's far box.
    Scene& other = sceneOfData("town");
    ASSERT_TRUE(other.setCameraLightSet(0, "hall", "crane"));
    packwriter::SceneLightSetsSpec camera;
    camera.areas.push_back({{"hall", "", "", ""}, "crane", packwriter::farLightSetBox()});
    MemoryStream cameraBytes;
    other.lightSets.write(cameraBytes);
    // Comparing whole records also covers the box, which the scene makes by itself and the writer
    // from its own constants.
    EXPECT_EQ(bytesOf(cameraBytes), packwriter::sceneLightSets(camera));
}

TEST_F(LightSetSceneTest, ARestoreWithAMissingSetGoesOnAndResolvesItLater)
{
    packwriter::SceneLightSetsSpec spec;
    spec.defaults = {"attic", "noon", "attic", "night"};
    spec.areas.push_back({{"", "attic", "", ""}, "cellar", packwriter::pvsBox({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f})});
    const Bytes saved = packwriter::sceneLightSets(spec);
    Scene& town = sceneOfData("town");
    auto stream = streamOf(saved);
    {
        LogWatch log;
        // Missing sets are not damage: the read still returns the full size and logs a message.
        // Damaged records give a negative result instead.
        EXPECT_EQ(town.lightSets.read(*stream), static_cast<int>(saved.size()));
        EXPECT_TRUE(log.saw("Fail to restore lightset links for light areas"));
    }
    EXPECT_EQ(town.lightSets.getDefault(0), nullptr);
    EXPECT_EQ(power(town.lightSets.getDefault(1)), 11.0f);
    MemoryStream kept;
    town.lightSets.write(kept);
    // The record is written from the names, not from the sets found, so saving while "attic" is
    // missing loses nothing.
    EXPECT_EQ(bytesOf(kept), saved);

    // The scene's refresh resolves the names again once the set exists.
    writePackages(false);
    // Set by hand so that setupLighting has a reason to refresh; the names are resolved as part of
    // that.
    town.flags |= Scene::LightingDirtyBits;
    EXPECT_TRUE(town.setupLighting());
    EXPECT_EQ(power(town.lightSets.getDefault(2)), 30.0f);
    EXPECT_EQ(power(town.selectModelLightSet(1, pointAt({0.0f, 0.0f, 0.0f}))), 30.0f);
}

TEST_F(LightSetSceneTest, ADamagedRecordIsRefusedAndChangesNothing)
{
    packwriter::SceneLightSetsSpec good;
    good.defaults = {"dawn", "noon", "dusk", "night"};
    good.areas.push_back({{"", "cellar", "", ""}, "cellar", packwriter::pvsBox({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f})});
    const Bytes full = packwriter::sceneLightSets(good);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(packwriter::SceneLightSetsSpec&)> damage;
    };
    const Case cases[] = {
        {"a default name over 127", [](auto& s) { s.defaults[1] = std::string(128, 'd'); }},
        {"an area's set name over 127", [](auto& s) { s.areas[0].sets[3] = std::string(300, 's'); }},
        {"an entry name over 127", [](auto& s) { s.areas[0].name = std::string(128, 'e'); }},
        {"a count the record cannot hold", [](auto& s) { s.countOverride = 2; }},
        {"a huge count", [](auto& s) { s.countOverride = 0xFFFFFFFFu; }},
        {"a box centre that is not a number", [nan](auto& s) { s.areas[0].box.transform[10] = nan; }},
        {"an infinite extent",
         [](auto& s) { s.areas[0].box.extents[0] = std::numeric_limits<float>::infinity(); }},
        {"a box axis of length zero", [](auto& s) { s.areas[0].box.transform[0] = 0.0f; }},
        {"an infinite radius", [](auto& s) { s.areas[0].box.radius = std::numeric_limits<float>::infinity(); }},
        {"sphere axes too short to be made unit",
         [](auto& s) {
             // Indices 0, 4 and 8 are the diagonal of the three axes. Squared, -1e-21 gives 1e-42,
             // below the smallest normal float of about 1.2e-38, so the length is no use for
             // scaling the axis to 1.
             for (int i = 0; i < 9; i += 4)
                 s.areas[0].box.sphereTransform[static_cast<std::size_t>(i)] = -1.0e-21f;
         }},
        {"cut inside the box", [&](auto& s) { s.cut = full.size() - 5; }},
        {"cut inside a name", [](auto& s) { s.cut = 5; }},
    };
    Scene& town = sceneOfData("town");
    // The scene starts with sets that differ from the record's. Had a refused read stored its
    // defaults first, mode 0 would show dawn's 10 instead of porch's 21.
    ASSERT_TRUE(town.setDefaultLightSet("porch", 0));
    auto porch = volumePose("porch", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
    ASSERT_TRUE(town.setAreaLightSet(2, *porch, "porch"));
    MemoryStream before;
    town.lightSets.write(before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy, so a refusal has one cause.
        packwriter::SceneLightSetsSpec damaged = good;
        c.damage(damaged);
        auto stream = streamOf(packwriter::sceneLightSets(damaged));
        EXPECT_LT(town.lightSets.read(*stream), 0);
        MemoryStream after;
        town.lightSets.write(after);
        EXPECT_EQ(bytesOf(after), bytesOf(before));
        EXPECT_EQ(power(town.lightSets.getDefault(0)), 21.0f);
    }
}

// The scene's record carries its light sets after its flags.
TEST_F(LightSetSceneTest, TheScenesRecordKeepsItsLightSets)
{
    Scene& town = sceneOfData("town");
    ASSERT_TRUE(town.setDefaultLightSet("dusk", 2));
    ASSERT_TRUE(town.setCameraLightSet(0, "hall", "crane"));
    MemoryStream saved;
    ASSERT_GT(town.write(saved), 0);
    MemoryStream lightSets;
    town.lightSets.write(lightSets);
    // Checked before the next line builds a range from the raw data, which would otherwise run
    // past the end. The 4 bytes in front are the flags.
    ASSERT_GE(saved.size(), 4 + lightSets.size());
    EXPECT_EQ(Bytes(saved.data() + 4, saved.data() + 4 + lightSets.size()), bytesOf(lightSets));

    Scene& copy = sceneOfData("town");
    // Writing left the position at the end; reading has to start from the first byte.
    saved.setPosition(0);
    ASSERT_EQ(copy.read(saved), saved.size());
    EXPECT_EQ(power(copy.lightSets.getDefault(2)), 12.0f);
    EXPECT_EQ(power(copy.lightSets.findArea("crane")->get(0)), 22.0f);
}

} // namespace
