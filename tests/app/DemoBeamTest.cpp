// The demo on the null device: the porch's trigger box gives the flagstone on
// it the light set "demo_porch", and a second into the scene the lights script
// shows the lantern's beam over it, a direct light hidden until then. The beam
// lights the flagstone and nothing outside the porch; on the shader path the
// flagstone is drawn through the package's program of a masked direct light,
// given the beam's colour, its direction, the transform into its box (the
// flagstone's middle under the middle of the mask) and the procedural round
// mask and attenuation; at details 0 the beam is a directional device light
// of a limited range.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "model/Model.h"
#include "model/ModelElement.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/null/NullGfx.h"
#include "render/MaterialPasses.h"
#include "render/MultyShader.h"
#include "render/Q7Light.h"
#include "render/RenderCore.h"
#include "render/Shader.h"
#include "render/ShaderCore.h"
#include "render/VertexData.h"
#include "render/VideoDevice.h"
#include "render/VideoSystem.h"
#include "render/textures/DXTextureHandler.h"
#include "scene/Light.h"
#include "scene/LightSetLibrary.h"
#include "scene/Scene.h"
#include "tests/app/DemoSteps.h"
#include "tests/app/DesktopMode.h"

namespace {

namespace gfx = platform::gfx;
namespace null = platform::gfx::null;

constexpr const char* BeamShown = "log():Demo light [demo.beam] shown";
// The beam in the scene data: over (-3, 0) at a height of 1.5, shining
// down, half a width of 1 and a depth of 3.5; the flagstone lies 0.98 below
// the ground's origin height (0.02 over the ground at -1).
constexpr float BeamX = -3.0f, BeamY = 1.5f, BeamZ = 0.0f;
constexpr float BeamRadius = 1.0f, BeamDepth = 3.5f;
constexpr float StoneY = -0.98f;

bool holds(const ModelElement& element, const Light& light)
{
    return std::any_of(element.lights.begin(), element.lights.end(),
                       [&light](const ObjectHandle handle) { return handle.value() == light.handle().value(); });
}

class DemoBeam : public apptest::DemoSteps {
protected:
    void startAt(const std::string& details)
    {
        startDemo("details=" + details + "\r\n");
        if (IsSkipped() || HasFatalFailure())
            return;
        clocks.install();
        step();
        beam = dynamic_cast<Light*>(scene->findLight("demo.beam").get());
        ASSERT_NE(beam, nullptr);
        stone = sceneModel("flagstone");
        ASSERT_NE(stone, nullptr);
        ASSERT_FALSE(stone->elements.empty());
    }

    void showBeam()
    {
        ASSERT_TRUE(runUntil(BeamShown, 40));
        // The shown light is recomputed and collected at the next frames.
        frames(2);
    }

    // The masked direct light's program the flagstone's first pass asks for:
    // the material keeps its ambient and its normal map, the beam is range
    // limited with an attenuation texture.
    Shader* beamProgram(bool vertex)
    {
        ShaderCore& shaders = GameCore::instance().render().shaders();
        MultyShaderDynamic20& family = shaders.dynamic();
        family.setup = {};
        family.setup.light = 2;
        family.setup.lightMask = 1;
        family.setup.lightMode = 2;
        family.setup.ambient = 1;
        family.setup.normalMap = 1;
        family.select();
        return vertex ? shaders.currentVertexShader() : shaders.currentPixelShader();
    }

    Light* beam = nullptr;
    Model* stone = nullptr;
};

TEST_F(DemoBeam, TheBeamStartsHiddenAndLightsOnlyThePorchOnceTheScriptShowsIt)
{
    startAt("high");
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_TRUE(saw("log():Demo porch lit by [demo_porch]"));
    EXPECT_FALSE(beam->hasFlag(lightobject::Visible)) << "the description starts it hidden";
    EXPECT_STREQ(stone->lightSet, "demo_porch") << "the porch's trigger box chooses its light set";
    Model* crate = sceneModel("crate");
    ASSERT_NE(crate, nullptr);
    EXPECT_STREQ(crate->lightSet, "demo_default");

    showBeam();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(beam->hasFlag(lightobject::Visible));
    for (const uint32_t bit : {lightobject::Direct, lightobject::FirstTexture, lightobject::SecondTexture,
                               lightobject::RangeLimited, lightobject::Registered, lightobject::Pushed})
        EXPECT_TRUE(beam->hasFlag(bit)) << std::hex << bit;
    ASSERT_NE(beam->lightSet(), nullptr);
    EXPECT_STREQ(beam->lightSet()->name, "demo_porch");

    // The beam's box: its half width across, half its depth down, centred
    // half its depth below the lantern.
    const auto* box = dynamic_cast<const IntersectionOBBox*>(beam->bounds());
    ASSERT_NE(box, nullptr);
    const Vector& centre = box->box.frame.translation();
    EXPECT_NEAR(centre.x, BeamX, 1e-4f);
    EXPECT_NEAR(centre.y, BeamY - BeamDepth / 2.0f, 1e-4f);
    EXPECT_NEAR(centre.z, BeamZ, 1e-4f);
    EXPECT_NEAR(box->box.extents.x, BeamRadius, 1e-4f);
    EXPECT_NEAR(box->box.extents.y, BeamRadius, 1e-4f);
    EXPECT_NEAR(box->box.extents.z, BeamDepth / 2.0f, 1e-4f);
    EXPECT_NEAR(beam->inverseRange, 1.0f / BeamDepth, 1e-5f);

    // The flagstone takes the beam; the crate, of the default light set, does not.
    EXPECT_TRUE(holds(*stone->elements[0], *beam));
    ASSERT_FALSE(crate->elements.empty());
    EXPECT_FALSE(holds(*crate->elements[0], *beam));
}

TEST_F(DemoBeam, OnTheShaderPathTheFlagstoneIsDrawnThroughTheMaskedBeamsProgram)
{
    startAt("high");
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_FALSE(GameCore::instance().video().device().isFixedPipeline());
    Shader* pixel = beamProgram(false);
    Shader* vertex = beamProgram(true);
    ASSERT_NE(pixel, nullptr);
    ASSERT_NE(vertex, nullptr);
    // Hidden, the beam draws nothing: the program is not made on the device.
    frame();
    EXPECT_EQ(pixel->pixelObject(), nullptr);

    showBeam();
    if (HasFatalFailure())
        return;
    const std::vector<std::string> lit = frame();
    ASSERT_NE(pixel->pixelObject(), nullptr) << "not drawn with " << pixel->name();
    const std::string setPixel = "SetPixelShader(" + null::idOf(pixel->pixelObject()) + ")";
    const auto set = std::find(lit.begin(), lit.end(), setPixel);
    ASSERT_NE(set, lit.end()) << pixel->name();
    EXPECT_NE(std::find_if(set, lit.end(),
                           [](const std::string& call) { return call.rfind("DrawIndexedPrimitive(", 0) == 0; }),
              lit.end());

    // The beam's colour (1, 0.85, 0.6) and its direction, straight down in
    // the flagstone's space.
    auto* diffuse = dynamic_cast<VertexDataVector*>(pixel->variable(ShaderVariablesMapper::ColorDiffuse));
    ASSERT_NE(diffuse, nullptr);
    const gfx::Vector4& colour = diffuse->value();
    ASSERT_GT(colour[0], 0.0f);
    EXPECT_NEAR(colour[1] / colour[0], 0.85f, 1e-4f);
    EXPECT_NEAR(colour[2] / colour[0], 0.6f, 1e-4f);
    auto* direction = dynamic_cast<VertexDataVector*>(pixel->variable(ShaderVariablesMapper::LightDirection));
    ASSERT_NE(direction, nullptr);
    EXPECT_NEAR(direction->value()[0], 0.0f, 1e-4f);
    EXPECT_NEAR(direction->value()[1], -1.0f, 1e-4f);
    EXPECT_NEAR(direction->value()[2], 0.0f, 1e-4f);

    // The flagstone's middle (its origin) in the beam's box: the middle of
    // the mask, at the depth of the ground below the lantern.
    auto* transform = dynamic_cast<VertexDataMatrix*>(vertex->variable(ShaderVariablesMapper::LightTransform));
    ASSERT_NE(transform, nullptr);
    const gfx::Matrix& m = transform->value();
    const auto at = [&m, transformed = transform->transposed()](int column) {
        return transformed ? m.at(column, 3) : m.at(3, column);
    };
    EXPECT_NEAR(at(0), 0.5f, 1e-4f);
    EXPECT_NEAR(at(1), 0.5f, 1e-4f);
    EXPECT_NEAR(at(2), (BeamY - StoneY) / BeamDepth, 1e-4f);

    // The mask is the procedural round spot, bright in its middle and dark at
    // its corners, and the frame sets it on a stage for the beam's program.
    const TextureHandlerRef* maskRef = beam->description()->texture(0);
    ASSERT_NE(maskRef, nullptr);
    const DXTextureHandler* mask = maskRef->currentHandler();
    ASSERT_NE(mask, nullptr);
    EXPECT_STREQ(mask->name(), "proc2dlightmask");
    auto* texture = dynamic_cast<gfx::Texture*>(mask->texture.get());
    ASSERT_NE(texture, nullptr);
    gfx::SurfaceDesc desc;
    ASSERT_EQ(texture->levelDesc(0, desc), gfx::Result::Ok);
    gfx::LockedRect locked;
    ASSERT_EQ(texture->lockRect(0, locked, nullptr, 0), gfx::Result::Ok);
    const auto* bytes = static_cast<const uint8_t*>(locked.bits);
    const uint8_t middle = bytes[static_cast<std::size_t>(desc.height / 2) * locked.pitch + desc.width / 2];
    const uint8_t corner = bytes[0];
    texture->unlockRect(0);
    EXPECT_GT(middle, 240);
    EXPECT_EQ(corner, 0);
    const std::string id = null::idOf(mask->texture.get());
    EXPECT_NE(std::find_if(lit.begin(), set,
                           [&id](const std::string& call) {
                               return call.rfind("SetTexture(", 0) == 0 &&
                                      call.find("," + id + ")") != std::string::npos;
                           }),
              set);
}

TEST_F(DemoBeam, AtDetailsZeroTheBeamIsADirectionalDeviceLightOfALimitedRange)
{
    startAt("minimum");
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(GameCore::instance().video().device().isFixedPipeline());
    showBeam();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(holds(*stone->elements[0], *beam));
    // With the flagstone the only model drawn, the frame's device light 0 is
    // the beam: a directional light shining down in its colour, switched on
    // for the flagstone's draw, reaching the fixed pipeline's range
    // multiplier (3) times its depth.
    apptest::hideModelsAndParticlesBut([this](const GameObject& object) { return &object == stone; });
    const std::vector<std::string> log = frame();
    const auto set = std::find(log.begin(), log.end(),
                               "SetLight(0," + std::to_string(static_cast<int>(gfx::LightType::DIRECTIONAL)) + ")");
    ASSERT_NE(set, log.end());
    const auto on = std::find(set, log.end(), "LightEnable(0,1)");
    ASSERT_NE(on, log.end());
    EXPECT_NE(std::find(on, log.end(), "DrawIndexedPrimitive(4,0,0,4,0,2)"), log.end());
    gfx::Light light;
    ASSERT_EQ(GameCore::instance().video().device().device()->light(0, light), gfx::Result::Ok);
    EXPECT_EQ(light.type, gfx::LightType::DIRECTIONAL);
    EXPECT_NEAR(light.direction.x, 0.0f, 1e-5f);
    EXPECT_NEAR(light.direction.y, -1.0f, 1e-5f);
    EXPECT_NEAR(light.range, 3.0f * BeamDepth, 1e-3f);
    ASSERT_GT(light.diffuse.r, 0.0f);
    EXPECT_NEAR(light.diffuse.g / light.diffuse.r, 0.85f, 1e-4f);
    EXPECT_NEAR(light.diffuse.b / light.diffuse.r, 0.6f, 1e-4f);
}

} // namespace
