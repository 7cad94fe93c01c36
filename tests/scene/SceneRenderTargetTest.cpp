// A scene's push makes the render targets scenes draw with, as the video
// settings in force enable them: on the null device the targets a push needs
// are attached then (read from the device's call log and the system textures),
// those a first frame draws are made, the mirror and the screenshot target
// wait for their first draw, those the settings turn off are given back, and
// without device objects a push makes none.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "render/RenderCore.h"
#include "render/VideoSettings.h"
#include "render/VideoSystem.h"
#include "render/SystemTextures.h"
#include "scene/Scene.h"
#include "scene/SceneContext.h"
#include "scene/SceneDataManager.h"
#include "scene/SkyDataManager.h"
#include "scene/WaypointData.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/render/GameDevice.h"
#include "tests/render/VideoFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/SkyWriter.h"

namespace {

class SceneRenderTargets : public objecttest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        packwriter::Package package;
        package.add(".ms4", "", "room", packwriter::sceneDataFile({.name = "room"}));
        package.add(".sky", "", "room", packwriter::skyFile(packwriter::SkySpec()));
        package.add(".wp", "", "room", packwriter::waypointFile({}), packwriter::BlockMode::Raw);
        // The light set of both paths: without shaders the "-ffp" one is read.
        for (const char* name : {"room_default", "room_default-ffp"}) {
            packwriter::LightSetFileSpec lights;
            lights.set.name = name;
            package.add(".ls", "", name, packwriter::lightSetFile(lights));
        }
        root.writeRules("[pak/s#.pak]\r\n.ms4 >> scenes\r\n.sky >> scenes\r\n.wp >> waypoints\r\n.ls >> lightsets\r\n");
        root.writePackage("pak/s#.pak", 0, package);
        GameCore& core = GameCore::instance();
        root.initializePaths(core.paths());
        ASSERT_TRUE(core.packages().initialize());
    }

    void TearDown() override
    {
        if (scene)
            scene->release();
        scene.reset();
        GameCore& core = GameCore::instance();
        sceneDataManager(core.render())->releaseAll();
        core.skyData().releaseAll();
        core.waypoints().releaseAll();
        if (started) {
            core.render().release();
            core.video().release();
            core.video().settingsInForce() = VideoSettings{};
        }
        ObjectTest::TearDown();
    }

    // GameCore's video on the null device with the settings `edit` gives,
    // and its render core with its device objects.
    template <typename Edit>
    void startDevice(Edit edit)
    {
        // Freed of the textures earlier users of the render core left, so that
        // its start registers the render targets among its textures again.
        GameCore::instance().render().release();
        started = true;
        ASSERT_TRUE(videotest::startGameDevice(control, 640, 480, edit));
    }

    // The scene "room" of its data, initialised.
    void makeScene()
    {
        scene = SceneContext::createScene(sceneDataManager(GameCore::instance().render())->request("room", true));
        ASSERT_NE(scene, nullptr);
        ASSERT_TRUE(scene->initialize(Matrix43::identity()));
    }

    static bool attached(std::size_t slot)
    {
        return GameCore::instance().render().systemTextures()[slot].handler != nullptr;
    }
    static bool made(std::size_t slot)
    {
        const DXTextureHandler* handler = GameCore::instance().render().systemTextures()[slot].handler;
        return handler && handler->hasTexture();
    }

    std::shared_ptr<videotest::null::Control> control = std::make_shared<videotest::null::Control>(
        videotest::null::Config{{videotest::adapter("Null Graphics Adapter", videotest::commonModes())}});
    std::unique_ptr<Scene> scene;
    bool started = false;
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
};

TEST_F(SceneRenderTargets, APushMakesTheTargetsTheSettingsInForceEnableAndGivesBackTheOthers)
{
    startDevice([](VideoSettings& settings) {
        settings.details = 2;
        settings.ppBloom = 1;
        settings.water = 2;
        settings.waterReflection = 1;
        settings.shadows = 1;
    });
    if (HasFatalFailure())
        return;
    makeScene();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(scene->push());
    for (std::size_t slot : {SystemTextures::ProcSaveScreenshot, SystemTextures::ProcHDR3, SystemTextures::ProcMirror,
                             SystemTextures::ProcSHADOW1})
        EXPECT_TRUE(attached(slot)) << slot;
    // Soft shadows are off: no second shadow target.
    EXPECT_FALSE(attached(SystemTextures::ProcSHADOW2));
    // The screenshot target and the mirror wait for their first draw.
    EXPECT_TRUE(made(SystemTextures::ProcHDR3));
    EXPECT_TRUE(made(SystemTextures::ProcSHADOW1));
    EXPECT_FALSE(made(SystemTextures::ProcSaveScreenshot));
    EXPECT_FALSE(made(SystemTextures::ProcMirror));

    // The screenshot target given back (as a lost device leaves it) is
    // attached again by the next push, and still left to its first draw.
    ASSERT_TRUE(scene->pop(0));
    RenderCore& render = GameCore::instance().render();
    render.systemTextures()[SystemTextures::ProcSaveScreenshot].release(render.textures(), true);
    ASSERT_FALSE(attached(SystemTextures::ProcSaveScreenshot));
    control->clearLog();
    ASSERT_TRUE(scene->push());
    EXPECT_TRUE(attached(SystemTextures::ProcSaveScreenshot));
    EXPECT_FALSE(made(SystemTextures::ProcSaveScreenshot));
    EXPECT_EQ(control->callCount("CreateTexture"), 0u);

    // With bloom and reflections off, the next push gives the bloom chain and
    // the mirror back; the screenshot and shadow targets stay.
    ASSERT_TRUE(scene->pop(0));
    VideoSettings& settings = GameCore::instance().video().settingsInForce();
    settings.ppBloom = 0;
    settings.waterReflection = 0;
    ASSERT_TRUE(scene->push());
    EXPECT_FALSE(attached(SystemTextures::ProcHDR3));
    EXPECT_FALSE(attached(SystemTextures::ProcMirror));
    EXPECT_TRUE(attached(SystemTextures::ProcSaveScreenshot));
    EXPECT_TRUE(attached(SystemTextures::ProcSHADOW1));
}

TEST_F(SceneRenderTargets, WithoutDeviceObjectsAPushMakesNoTarget)
{
    makeScene();
    if (HasFatalFailure())
        return;
    ASSERT_FALSE(GameCore::instance().render().deviceObjectsAllocated());
    ASSERT_TRUE(scene->push());
    for (std::size_t slot : {SystemTextures::ProcSaveScreenshot, SystemTextures::ProcHDR3, SystemTextures::ProcMirror,
                             SystemTextures::ProcSHADOW1})
        EXPECT_FALSE(attached(slot)) << slot;
}

} // namespace
