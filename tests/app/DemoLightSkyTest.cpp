// The demo game started inside the test program on the null graphics device of
// a shader-model-2 adapter, walked into its scene by its queued event. Its lamp
// is pushed and linked to the scene's light set, which the crate takes in its
// frame for its place, and the crate's light list collects the lamp. On the
// shader path a frame draws the crate through the package's program of one
// point light, whose constants carry the lamp's colour, and the sky dome
// through the sky programs. At details 0 the frame makes the lamp a
// fixed-function light for the crate and draws the sky without programs.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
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
#include "model/Model.h"
#include "model/ModelDataManager.h"
#include "render/MaterialPasses.h"
#include "render/MultyShader.h"
#include "render/RenderCore.h"
#include "render/ShaderCore.h"
#include "render/VertexData.h"
#include "render/VideoSettings.h"
#include "render/VideoSystem.h"
#include "scene/Light.h"
#include "scene/LightSetLibrary.h"
#include "scene/Scene.h"
#include "scene/SceneSky.h"
#include "script/ScriptCore.h"
#include "story/SaveGame.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DemoOnNullDevice.h"
#include "tests/app/GameRun.h"
#include "tests/render/VideoFixture.h"

namespace {

namespace null = platform::gfx::null;

constexpr const char* SkyDomeDraw = "DrawIndexedPrimitive(4,0,0,600,0,1102)";
// The crate's square: four vertices, two triangles.
constexpr const char* CrateDraw = "DrawIndexedPrimitive(4,0,0,4,0,2)";

class DemoLightSky : public apptest::DemoOnNullDevice {
protected:
    // Starts the demo at `details` and runs a frame (the lamp takes its light
    // set at its first update).
    void startAt(const std::string& details)
    {
        startDemo("details=" + details + "\r\n");
        if (IsSkipped() || HasFatalFailure())
            return;
        // Frames of a twentieth of a second, however loaded the machine: the
        // demo's own timed steps (the crate hidden and shown) stay out of the
        // frames looked at.
        clocks.install();
        frame();
        lamp = dynamic_cast<Light*>(scene->findLight("demo.lamp").get());
        ASSERT_NE(lamp, nullptr);
    }

    std::vector<std::string> frame()
    {
        clocks.advance(0.05);
        return DemoOnNullDevice::frame();
    }

    static std::size_t count(const std::vector<std::string>& log, const std::string& text)
    {
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), text));
    }

    // The lamp is pushed into its light data and linked to the scene's light
    // set; the crate took that set in its frame and its element's light list
    // holds the lamp.
    void expectLampLightsTheCrate() const
    {
        EXPECT_TRUE(lamp->hasFlag(lightobject::Registered));
        EXPECT_TRUE(lamp->hasFlag(lightobject::Pushed));
        ASSERT_NE(lamp->lightSet(), nullptr);
        EXPECT_STREQ(lamp->lightSet()->name, "demo_default");
        auto* crate = dynamic_cast<Model*>(scene->findModel("crate").get());
        ASSERT_NE(crate, nullptr);
        EXPECT_STREQ(crate->lightSet, "demo_default");
        ASSERT_FALSE(crate->elements.empty());
        const auto& lights = crate->elements[0]->lights;
        ASSERT_EQ(lights.size(), 1u);
        EXPECT_EQ(lights[0].value(), lamp->handle().value());
    }

    // The demo brings a picture for each part of its sky: the dome finds the
    // one of its weather, clear or rain (a missing picture is asked for again,
    // and logged, every frame).
    void expectSkyPicturesFound()
    {
        SceneSky* sky = scene->sky();
        ASSERT_NE(sky, nullptr);
        for (const auto& [weather, part] : {std::pair{0, SceneSky::MainPart}, std::pair{2, SceneSky::RainPart}}) {
            ASSERT_TRUE(sky->setWeather(weather));
            frame();
            EXPECT_NE(sky->part(part).handler, nullptr) << "weather " << weather;
        }
    }

    apptest::CounterClocks clocks;
    Light* lamp = nullptr;
};

TEST_F(DemoLightSky, OnTheShaderPathTheSkyFindsThePicturesItDrawsWith)
{
    startAt("high");
    if (IsSkipped() || HasFatalFailure())
        return;
    expectSkyPicturesFound();
}

TEST_F(DemoLightSky, OnTheFixedPipelineTheSkyFindsThePicturesItDrawsWith)
{
    startAt("minimum");
    if (IsSkipped() || HasFatalFailure())
        return;
    expectSkyPicturesFound();
}

TEST_F(DemoLightSky, OnTheShaderPathTheSkyProgramsDrawTheDomeAndTheLampsColourReachesALitProgram)
{
    startAt("high");
    if (IsSkipped() || HasFatalFailure())
        return;
    GameCore& core = GameCore::instance();
    ASSERT_FALSE(core.video().device().isFixedPipeline());
    expectLampLightsTheCrate();

    // The dome is drawn once, through the sky's programs of the package: the
    // last ones the frame set on the device before it (the rain draws after
    // the dome with its own).
    const std::vector<std::string> log = frame();
    const auto dome = std::find(log.begin(), log.end(), SkyDomeDraw);
    ASSERT_NE(dome, log.end());
    EXPECT_EQ(count(log, SkyDomeDraw), 1u);
    ShaderCore& shaders = core.render().shaders();
    const auto lastSet = [&log, dome](const char* call) {
        const auto found = std::find_if(std::make_reverse_iterator(dome), log.rend(),
                                        [call](const std::string& record) { return record.rfind(call, 0) == 0; });
        return found == log.rend() ? std::string() : *found;
    };
    const auto setFromSlots = [&shaders](const std::string& set, bool vertex, int first, int last) {
        for (int slot = first; slot <= last; ++slot) {
            const std::string id = vertex ? null::idOf(shaders.vertexShader(slot).vertexObject())
                                          : null::idOf(shaders.pixelShader(slot).pixelObject());
            if (id != "0" && set == (vertex ? "SetVertexShader(" : "SetPixelShader(") + id + ")")
                return true;
        }
        return false;
    };
    EXPECT_TRUE(setFromSlots(lastSet("SetVertexShader("), true, 20, 22)) << lastSet("SetVertexShader(");
    EXPECT_TRUE(setFromSlots(lastSet("SetPixelShader("), false, 20, 25)) << lastSet("SetPixelShader(");

    // The crate's pass on the package's program of one point light (its
    // material asks for the ambient and normal-map switches too): the frame
    // sets it on the device before the crate's draw and gives it the lamp's
    // colour (1, 0.9, 0.7 in the scene data), cleared before the frame.
    MultyShaderDynamic20& family = shaders.dynamic();
    family.setup = {};
    family.setup.light = 1;
    family.setup.ambient = 1;
    family.setup.normalMap = 1;
    family.select();
    Shader* pixel = shaders.currentPixelShader();
    ASSERT_NE(pixel, nullptr);
    auto* diffuse = dynamic_cast<VertexDataVector*>(pixel->variable(ShaderVariablesMapper::ColorDiffuse));
    ASSERT_NE(diffuse, nullptr) << pixel->name();
    setShaderVector(pixel, ShaderVariablesMapper::ColorDiffuse, 0.0f, 0.0f, 0.0f, 0.0f);
    const std::vector<std::string> lit = frame();
    ASSERT_NE(pixel->pixelObject(), nullptr) << "not drawn with";
    const auto set = std::find(lit.begin(), lit.end(), "SetPixelShader(" + null::idOf(pixel->pixelObject()) + ")");
    ASSERT_NE(set, lit.end());
    EXPECT_NE(std::find(set, lit.end(), CrateDraw), lit.end());
    const gfx::Vector4& colour = diffuse->value();
    ASSERT_GT(colour[0], 0.0f);
    EXPECT_NEAR(colour[1] / colour[0], 0.9f, 1e-4f);
    EXPECT_NEAR(colour[2] / colour[0], 0.7f, 1e-4f);
}

TEST_F(DemoLightSky, AtDetailsZeroTheSkyAndTheLampGoThroughTheFixedPipeline)
{
    startAt("minimum");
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

    // The crate's fixed pass draws with lighting on and the lamp as device
    // light 0, switched on: a point light above the crate in the lamp's
    // colour (1, 0.9, 0.7 in the scene data).
    const std::vector<std::string> lit = frame();
    const std::string lighting = "SetRenderState(" + std::to_string(static_cast<int>(gfx::RenderState::LIGHTING));
    const auto on = std::find(lit.begin(), lit.end(), lighting + ",1)");
    ASSERT_NE(on, lit.end());
    const auto crate = std::find(on, lit.end(), CrateDraw);
    ASSERT_NE(crate, lit.end());
    // The last switch of light 0 before the crate's draw turned it on (the
    // pond's fixed-function water, drawn later, draws without lights).
    const auto lampSwitch = std::find_if(std::make_reverse_iterator(crate), lit.rend(), [](const std::string& call) {
        return call.rfind("LightEnable(0,", 0) == 0;
    });
    ASSERT_NE(lampSwitch, lit.rend());
    EXPECT_EQ(*lampSwitch, "LightEnable(0,1)");
    gfx::Device& device = *core.video().device().device();
    gfx::Light light;
    ASSERT_EQ(device.light(0, light), gfx::Result::Ok);
    EXPECT_EQ(light.type, gfx::LightType::POINT);
    EXPECT_NEAR(light.position.y, 4.0f, 1e-5f);
    ASSERT_GT(light.diffuse.r, 0.0f);
    EXPECT_NEAR(light.diffuse.g / light.diffuse.r, 0.9f, 1e-4f);
    EXPECT_NEAR(light.diffuse.b / light.diffuse.r, 0.7f, 1e-4f);
}

} // namespace
