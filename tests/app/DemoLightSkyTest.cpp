// The demo game started inside the test program on the null graphics device of
// a shader-model-2 adapter, walked into its scene by its queued event. Its lamp
// is pushed and linked to the scene's light set, which the crate's place
// chooses, and it is the light the crate's light list collects; on the shader
// path a frame draws the sky dome through the sky programs of the demo's
// package and the lamp's colour reaches a lit program of that package as its
// constants. At details 0 the sky draws without programs and the lamp becomes
// a fixed-function light.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/MainLoop.h"
#include "core/GameCore.h"
#include "core/PathTable.h"
#include "platform/gfx/null/NullGfx.h"
#include "platform/window/Window.h"
#include "render/MaterialPasses.h"
#include "render/MultyShader.h"
#include "render/RenderCore.h"
#include "render/RenderStateCache.h"
#include "render/ShaderCore.h"
#include "render/VertexData.h"
#include "render/VideoSettings.h"
#include "render/VideoSystem.h"
#include "scene/Light.h"
#include "scene/LightSetLibrary.h"
#include "scene/Scene.h"
#include "script/Intersection.h"
#include "script/ScriptCore.h"
#include "story/SaveGame.h"
#include "tests/app/GameRun.h"
#include "tests/render/VideoFixture.h"

namespace {

namespace null = platform::gfx::null;

constexpr const char* SkyDomeDraw = "DrawIndexedPrimitive(4,0,0,600,0,1102)";

// Releases the game's cores and gives system initialisation OpenGL back. The
// adapter selection of a game started later in this process begins from the
// settings in force, so they go back to their defaults.
struct ReleaseDemoGame {
    ~ReleaseDemoGame()
    {
        GameCore& core = GameCore::instance();
        core.release();
        core.setGraphicsApi({});
        core.video().settingsInForce() = VideoSettings{};
    }
};

class DemoLightSky : public ::testing::Test {
protected:
    // Writes the demo with its shader package and settings at `details`,
    // starts it on the null device, walks it into its scene and runs a frame
    // (the lamp takes its light set at its first update).
    void startDemo(const std::string& details)
    {
        platform::window::Window probe;
        if (!probe.startVideo())
            GTEST_SKIP() << "no video";
        ASSERT_TRUE(apptest::writeDemoGame(game, 60.0f));
        std::filesystem::copy_file(DEMO_SHADER_PACKAGE, game.root().file("shaders.0050"));
        std::ifstream demoIni(game.root().file("game.ini"), std::ios::binary);
        std::stringstream settings;
        settings << demoIni.rdbuf() << "\r\n[video]\r\nwindowMode=true\r\ndetails=" << details << "\r\n";
        game.writeIni(settings.str());

        GameCore& core = GameCore::instance();
        core.setGraphicsApi([control = control] { return null::createApi(control); });
        const int mode = game.root().initializePaths(core.paths());
        ASSERT_EQ(mode, PathTable::ModeGame);
        ASSERT_TRUE(core.initializeSystem(mode));
        ASSERT_TRUE(core.initializeEngine());
        ASSERT_TRUE(core.scripts().engine().run("game_start"));
        core.scripts().engine().processEvents();
        scene = core.saveGame().currentScene();
        ASSERT_NE(scene, nullptr);
        ASSERT_STREQ(scene->name(), "demo");
        frame();
        lamp = dynamic_cast<Light*>(scene->findLight("demo.lamp").get());
        ASSERT_NE(lamp, nullptr);
    }

    // One frame of the main loop; the device's calls of that frame.
    std::vector<std::string> frame()
    {
        control->clearLog();
        GameCore::instance().mainLoop().frame();
        return control->log();
    }

    static std::size_t count(const std::vector<std::string>& log, const std::string& text)
    {
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), text));
    }

    // The lamp is pushed into its light data, linked to the scene's light set,
    // which the crate's place at the origin takes, and the crate's light list
    // collects it.
    void expectLampLightsTheCrate() const
    {
        EXPECT_TRUE(lamp->hasFlag(lightobject::Registered));
        EXPECT_TRUE(lamp->hasFlag(lightobject::Pushed));
        ASSERT_NE(lamp->lightSet(), nullptr);
        EXPECT_STREQ(lamp->lightSet()->name, "demo_default");
        ModelScene& models = *scene;
        const char* chosen = models.selectModelLightSet(Vector{0.0f, 0.0f, 0.0f});
        ASSERT_NE(chosen, nullptr);
        EXPECT_STREQ(chosen, "demo_default");
        IntersectionSphere crate;
        crate.setTransformRadius(Matrix43::identity(), 1.0f);
        std::vector<ObjectHandle> lights;
        models.collectLinkedLights(chosen, crate, lights);
        ASSERT_EQ(lights.size(), 1u);
        EXPECT_EQ(lights[0].value(), lamp->handle().value());
    }

    std::shared_ptr<null::Control> control = std::make_shared<null::Control>(
        null::Config{{videotest::adapter("Null Graphics Adapter", videotest::commonModes(), true)}});
    apptest::GameRun game;
    ReleaseDemoGame release;
    Scene* scene = nullptr;
    Light* lamp = nullptr;
};

TEST_F(DemoLightSky, OnTheShaderPathTheSkyProgramsDrawTheDomeAndTheLampsColourReachesALitProgram)
{
    startDemo("high");
    if (IsSkipped() || HasFatalFailure())
        return;
    GameCore& core = GameCore::instance();
    ASSERT_FALSE(core.video().device().isFixedPipeline());
    expectLampLightsTheCrate();

    // The dome is drawn once, the last draw of the frame, through the sky's
    // programs of the package: those in force after the frame, and the last
    // ones the frame set on the device before it (a program the device still
    // holds from the frame before is not set again).
    const std::vector<std::string> log = frame();
    const auto dome = std::find(log.begin(), log.end(), SkyDomeDraw);
    ASSERT_NE(dome, log.end());
    EXPECT_EQ(count(log, SkyDomeDraw), 1u);
    ShaderCore& shaders = core.render().shaders();
    Shader* skyVertex = shaders.currentVertexShader();
    Shader* skyPixel = shaders.currentPixelShader();
    ASSERT_TRUE(skyVertex && skyPixel);
    const auto inSlots = [](ShaderCore& all, Shader* shader, bool vertex, int first, int last) {
        for (int slot = first; slot <= last; ++slot) {
            if (shader == (vertex ? &all.vertexShader(slot) : &all.pixelShader(slot)))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(inSlots(shaders, skyVertex, true, 20, 22)) << skyVertex->name();
    EXPECT_TRUE(inSlots(shaders, skyPixel, false, 20, 25)) << skyPixel->name();
    ASSERT_TRUE(skyVertex->vertexObject() && skyPixel->pixelObject());
    const auto lastSet = [&log, dome](const char* call) {
        const auto found = std::find_if(std::make_reverse_iterator(dome), log.rend(),
                                        [call](const std::string& record) { return record.rfind(call, 0) == 0; });
        return found == log.rend() ? std::string() : *found;
    };
    for (const auto& [call, id] : {std::pair{"SetVertexShader(", null::idOf(skyVertex->vertexObject())},
                                   std::pair{"SetPixelShader(", null::idOf(skyPixel->pixelObject())}}) {
        const std::string set = lastSet(call);
        if (!set.empty())
            EXPECT_EQ(set, call + id + ")");
    }

    // The lamp's pass on the package's program of one point light: its colour
    // (1, 0.9, 0.7 in the scene data) goes to the device with the program.
    MultyShaderDynamic20& family = shaders.dynamic();
    family.setup = {};
    family.setup.light = 1;
    family.select();
    Shader* vertex = shaders.currentVertexShader();
    Shader* pixel = shaders.currentPixelShader();
    ASSERT_TRUE(vertex && pixel);
    ASSERT_TRUE(scene->setLightShaderPass(core.render(), lamp->handle(), 0, Matrix43::identity(), vertex, pixel, 0));
    auto* diffuse = dynamic_cast<VertexDataVector*>(pixel->variable(ShaderVariablesMapper::ColorDiffuse));
    ASSERT_NE(diffuse, nullptr);
    const gfx::Vector4& colour = diffuse->value();
    ASSERT_GT(colour[0], 0.0f);
    EXPECT_NEAR(colour[1] / colour[0], 0.9f, 1e-4f);
    EXPECT_NEAR(colour[2] / colour[0], 0.7f, 1e-4f);
    control->clearLog();
    core.render().prepareDraw(shaders.passState(), false);
    EXPECT_TRUE(control->logged("SetVertexShader(" + null::idOf(vertex->vertexObject()) + ")"));
    EXPECT_TRUE(control->logged("SetPixelShader(" + null::idOf(pixel->pixelObject()) + ")"));
    EXPECT_GE(control->callCount("SetPixelShaderConstantF"), 1u);
}

TEST_F(DemoLightSky, AtDetailsZeroTheSkyAndTheLampGoThroughTheFixedPipeline)
{
    startDemo("minimum");
    if (IsSkipped() || HasFatalFailure())
        return;
    GameCore& core = GameCore::instance();
    ASSERT_TRUE(core.video().device().isFixedPipeline());
    expectLampLightsTheCrate();

    // The dome is drawn without programs.
    const std::vector<std::string> log = frame();
    EXPECT_GE(count(log, SkyDomeDraw), 1u);
    for (const std::string& call : log) {
        if (call.rfind("SetVertexShader(", 0) == 0 || call.rfind("SetPixelShader(", 0) == 0)
            EXPECT_TRUE(call.find("(0)") != std::string::npos) << call;
    }

    // The lamp becomes device light 0, a point light.
    ASSERT_TRUE(scene->setFixedLight(core.render(), lamp->handle(), 0, 0));
    control->clearLog();
    RenderStateCache& cache = core.render().stateCache();
    cache.commit(core.video().device().device());
    EXPECT_TRUE(control->logged("SetLight(0,1)"));
}

} // namespace
