// What scene lights give the elements they light, on the null device: the
// description for the element's environment, the colours and hollywood slots,
// the fill colour, the shader variables of a pass (the shader path) and the
// fixed-function light record (details 0), read back from the device.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/IniFile.h"
#include "core/Time.h"
#include "render/LightShadingSettings.h"
#include "render/RenderCore.h"
#include "render/Shader.h"
#include "scene/Light.h"
#include "scene/Scene.h"
#include "scene/camera/CameraCore.h"
#include "story/SaveGame.h"
#include "tests/render/MaterialFixture.h"
#include "tests/scene/LightFixture.h"
#include "tests/support/LogWatch.h"
#include "tests/support/RecordingProgress.h"

namespace {

using lighttest::describedEntry;
using testsupport::LogWatch;
using Var = ShaderVariablesMapper::Index;

// Light variables in the table shaders the tests draw with: the shadow vertex
// and pixel shaders (slots 16 and 17).
std::vector<testsupport::CtabConstant> lightConstants(const std::string& entry)
{
    using namespace testsupport;
    // The register numbers given here are the ones the shader test reads back: position 0,
    // direction 1 and inverse radius 2. Changing one means changing the checks too.
    if (entry == "vs_2_0VS_SHADOWD")
        return {vectorConstant("vObjectSpaceLightPos", 0), vectorConstant("vLightDirection", 1),
                vectorConstant("vInvLightRadius", 2), matrixConstant("mLightTransform", 4)};
    // Matched by ending, so pixel shader entries with any prefix before PS_SHADOWD get these
    // constants. Sampler numbers 0 to 2 are the texture stages checked on the device.
    if (entry.ends_with("PS_SHADOWD"))
        return {vectorConstant("vColorDiffuse", 0),         vectorConstant("vColorSpecular", 1),
                vectorConstant("vInvLightRadius", 2),       samplerConstant("sLightMaskMap", 0),
                samplerConstant("sLightAttenuationMap", 1), samplerConstant("sLightCubeMap", 2)};
    return {};
}

const packwriter::Bytes& lightPackage()
{
    // Built once on first use and then shared by reference, as the content does not depend on the
    // test.
    static const packwriter::Bytes bytes =
        packwriter::containerFile(testsupport::shaderPackageEntries(lightConstants), packwriter::BlockMode::Stored);
    return bytes;
}

::testing::AssertionResult closeTo(std::span<const float> actual, std::span<const float> expected)
{
    // Compares as many components as are expected. The actual values may be longer but must not be
    // shorter; the first one off by more than 1e-5 is reported.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (std::fabs(actual[i] - expected[i]) > 1e-5f)
            return ::testing::AssertionFailure()
                   << "component " << i << ": " << actual[i] << " against " << expected[i];
    }
    return ::testing::AssertionSuccess();
}

Matrix43 translation(float x, float y, float z)
{
    Matrix43 m = Matrix43::identity();
    m.translation() = Vector{x, y, z};
    return m;
}

class LightShadingTest : public ::testing::Test, protected materialtest::MaterialFixture {
protected:
    void TearDown() override
    {
        // A test may have made the fixture's scene the current one, and that pointer must not
        // outlive the scene. The lights then go before the descriptions they were created from,
        // and the scene last.
        GameCore::instance().saveGame().setCurrentScene(nullptr);
        loose.clear();
        lights.releaseAll();
        scene.release();
    }

    // A light of the record, its description stored as "room.<name>".
    Light& light(const std::string& name, const packwriter::LightRecord& record, const Matrix43* transform = nullptr)
    {
        // The light is created under the short name, its description under "room." and that name.
        // Tests that fetch the entry need the long form, and a test that makes several lights
        // gives each its own name.
        loose.push_back(Light::create(false, describedEntry(lights, "room." + name, record), scene, name.c_str()));
        Light& made = *loose.back();
        if (transform)
            made.setTransform(*transform);
        // Placement comes first, so that the lighting setup and the sub-step see the light at its
        // final place.
        made.setupLighting();
        made.updateSubStep(CurrentTime{}, 0);
        return made;
    }

    // The device's four floats of a vertex (pixel) shader register.
    std::array<float, 4> vertexRegister(uint32_t index)
    {
        // This reads the device and not the shader object, so a new value appears here only after
        // prepareDraw has sent it.
        std::array<float, 4> out{};
        device().vertexShaderConstantF(index, out);
        return out;
    }
    std::array<float, 4> pixelRegister(uint32_t index)
    {
        std::array<float, 4> out{};
        device().pixelShaderConstantF(index, out);
        return out;
    }

    // The order of declaration counts: the clocks and the progress exist before the manager that
    // is given them, and the loose lights, declared last, are destroyed first.
    ClockSet clocks;
    testsupport::RecordingProgress progress;
    LightDataManager lights{ResourceServices{packages, clocks, progress}, render.textures()};
    Scene scene{"room"};
    std::vector<std::unique_ptr<Light>> loose;
};

TEST_F(LightShadingTest, TheDescriptionLightsItsOwnEnvironmentsOnly)
{
    struct Case {
        uint32_t material;
        uint32_t environment;
        bool lights;
    };
    // Material 0 lights environment 0, material 1 lights environment 1, and material 2 lights
    // both.
    const std::vector<Case> cases = {{0, 0, true}, {0, 1, false}, {1, 0, false},
                                     {1, 1, true}, {2, 0, true},  {2, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.material << " on " << c.environment);
        packwriter::LightRecord record = lighttest::pointRecord();
        record.material = c.material;
        Light& lamp = light("lamp" + std::to_string(c.material) + std::to_string(c.environment), record);
        LightingState state;
        state.environment = c.environment;
        EXPECT_EQ(lamp.resolveDescription(state) != nullptr, c.lights);
        EXPECT_EQ(setFixedFunctionLight(render, lamp, state, 0), c.lights);
        addFillLightColor(render, lamp, state);
        // The fill starts at zero, so a skipped light leaves it there. A white light adds 1 times
        // the default multiplier 0.5.
        EXPECT_FLOAT_EQ(state.fillColor[0], c.lights ? 0.5f : 0.0f);
    }
}

TEST_F(LightShadingTest, ALightWhoseEntryLostItsDescriptionIsFlaggedOnceAndSkipped)
{
    Light& lamp = light("lost", lighttest::pointRecord());
    LightDataManager::Slot& entry = *lights.request("room.lost");
    // Dropping the data and the loaded flag together makes the entry look as if it had not been
    // loaded, while the light still refers to it.
    entry.entry.data.reset();
    entry.entry.flags &= ~ResourceEntryBase::headerLoaded;
    LogWatch log;
    const LightingState state;
    EXPECT_EQ(lamp.resolveDescription(state), nullptr);
    EXPECT_TRUE(entry.entry.has(ResourceEntryBase::unavailable));
    EXPECT_TRUE(log.asResourceError("Q7Light[room.lost]: Can't validate light: resource not loaded at this time"));
    EXPECT_EQ(lamp.resolveDescription(state), nullptr);
    EXPECT_FALSE(setFixedFunctionLight(render, lamp, state, 0));
    // Three calls met the lost description. The first set the unavailable flag and logged; the
    // later ones found the flag and failed silently.
    EXPECT_EQ(log.texts().size(), 1u);
}

TEST_F(LightShadingTest, SlotColoursTakeTheHollywoodFactorsScalesAndMultipliers)
{
    packwriter::LightRecord record = lighttest::pointRecord();
    record.mode = 1;
    Light& hollywood = light("star", record);
    Light& plain = light("plain", lighttest::pointRecord());
    for (Light* lamp : {&hollywood, &plain}) {
        lamp->diffuseScale = 0.5f;
        lamp->specularScale = 2.0f;
    }
    LightingState state;
    state.diffuseMult = {1.0f, 0.5f, 2.0f};
    state.specularMult = {1.0f, 1.0f, 0.25f};
    const std::array<float, 3> factors{0.7f, 0.4f, 0.2f};
    // For slot 0 the factor is 0.7. Diffuse is 0.7 times the scale 0.5 times (1, 0.5, 2), which
    // gives (0.35, 0.175, 0.7); specular is 0.7 times 2 times (1, 1, 0.25), or (1.4, 1.4, 0.35).
    for (int slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        const float f = factors[static_cast<std::size_t>(slot)];
        const std::array<float, 3> diffuse{0.5f * f, 0.25f * f, f};
        const std::array<float, 3> specular{2.0f * f, 2.0f * f, 0.5f * f};
        EXPECT_TRUE(closeTo(hollywood.slotColor(slot, state, false), diffuse));
        EXPECT_TRUE(closeTo(hollywood.slotColor(slot, state, true), specular));
        const std::array<float, 3> plainDiffuse{0.5f, 0.25f, 1.0f};
        // Without the hollywood mode the slot does not matter: scale and multipliers apply, the
        // factor does not.
        EXPECT_TRUE(closeTo(plain.slotColor(slot, state, false), plainDiffuse));
    }
}

TEST_F(LightShadingTest, HollywoodSlotsStandAThirdOfATurnApartAroundTheCamera)
{
    packwriter::LightRecord record = lighttest::pointRecord();
    record.mode = 1;
    const Matrix43 at = translation(0.0f, 2.0f, 0.0f);
    Light& star = light("star", record, &at);
    Matrix43 slot;
    star.slotMatrix(1, slot);
    EXPECT_EQ(slot, star.world); // no current scene: no camera to turn around

    // The slots turn around the current camera of the save game's current scene, so a camera, its
    // index and the current scene are all needed before slotMatrix moves anything.
    scene.cameras.push_back(std::make_unique<CameraCore>(&scene, "cam"));
    scene.currentCamera = 0;
    scene.cameras.front()->matrix = translation(10.0f, 0.0f, 0.0f);
    GameCore::instance().saveGame().setCurrentScene(&scene);
    const Vector camera{10.0f, 0.0f, 0.0f};
    const Vector toLight{-10.0f, 0.0f, 0.0f};
    struct Case {
        int slot;
        float height;
        float cosine; // of the angle, seen from the camera, between the light and the slot
    };
    // Slots 1 and 2 stand 120 degrees to either side, where the cosine is -0.5, and lower than the
    // light's height of 2. Slot 3 gets the light's own place, like slot 0.
    for (const Case& c : std::vector<Case>{{0, 2.0f, 1.0f}, {1, 0.4f, -0.5f}, {2, 0.0f, -0.5f}, {3, 2.0f, 1.0f}}) {
        SCOPED_TRACE(c.slot);
        star.slotMatrix(c.slot, slot);
        EXPECT_EQ(slot.axis(2), star.world.axis(2));
        const Vector& p = slot.translation();
        EXPECT_NEAR(p.y, c.height, 1e-5f);
        const Vector flat{p.x - camera.x, 0.0f, p.z - camera.z};
        EXPECT_NEAR(flat.length(), 10.0f, 1e-4f);
        // Both vectors are 10 long, so their product is divided by 100 to leave the cosine.
        EXPECT_NEAR(dot(flat, toLight) / 100.0f, c.cosine, 1e-5f);
    }
    // The two copies stand on either side of the light.
    Matrix43 first;
    Matrix43 second;
    star.slotMatrix(1, first);
    star.slotMatrix(2, second);
    EXPECT_NEAR(first.translation().z, -second.translation().z, 1e-4f);
    // A third of a turn at distance 10 puts the copies about 8.66 off the line from camera to
    // light. The bound of 8 rules out two copies lying on that line, which would pass the mirror
    // check with z = 0.
    EXPECT_GT(std::fabs(first.translation().z), 8.0f);
}

TEST_F(LightShadingTest, TheShaderPathSetsTheLightVariablesAndSamplers)
{
    addTexture("glow", 0xFFFF0000u);
    addTexture("mask", 0xFF00FF00u);
    // Textures and shader package have to be in place before start.
    writePackage(lightPackage());
    ASSERT_TRUE(start());
    packwriter::LightRecord record = lighttest::directRecord();
    record.colour = {1.0f, 0.5f, 0.25f};
    record.textures[0] = packwriter::textureNamed("glow");
    record.textures[1] = packwriter::textureNamed("mask");
    const Matrix43 at = translation(3.0f, 0.0f, 0.0f);
    Light& sun = light("sun", record, &at);
    // Allocated by hand so that the description's textures exist for the samplers; the deallocate
    // at the end of the test is its counterpart.
    ASSERT_TRUE(lights.request("room.sun")->entry.allocate());

    Shader& vs = shaders().vertexShader(16);
    Shader& ps = shaders().pixelShader(17);
    LightingState state;
    state.fillColor = {0.1f, 0.1f, 0.1f};
    // The object stands one unit east: the light is two units east of its origin.
    const Matrix43 inverseObject = translation(-1.0f, 0.0f, 0.0f);
    ASSERT_TRUE(setLightShaderConstants(render, sun, state, inverseObject, &vs, &ps, 0));

    const auto* transform = dynamic_cast<VertexDataMatrix*>(vs.variable(Var::LightTransform));
    ASSERT_NE(transform, nullptr);
    const gfx::Matrix& m = transform->value();
    // Multiplies the point as a row vector, with the matrix's last row as the translation.
    const auto project = [&m](float x, float y, float z) {
        std::array<float, 4> out{};
        for (int col = 0; col < 4; ++col)
            out[static_cast<std::size_t>(col)] = x * m.at(0, col) + y * m.at(1, col) + z * m.at(2, col) + m.at(3, col);
        return out;
    };
    // The light's position maps to the middle of its mask at depth 0, its
    // distance ahead to depth 1, its radius aside to the mask's edge.
    EXPECT_TRUE(closeTo(project(2.0f, 0.0f, 0.0f), std::array<float, 4>{0.5f, 0.5f, 0.0f, 1.0f}));
    EXPECT_TRUE(closeTo(project(2.0f, 0.0f, 10.0f), std::array<float, 4>{0.5f, 0.5f, 1.0f, 1.0f}));
    // The point is 2 to the side in x and -2 in y, halfway along the distance of 10. That gives
    // the mask's corner (1, 0) at depth 0.5.
    EXPECT_TRUE(closeTo(project(4.0f, -2.0f, 5.0f), std::array<float, 4>{1.0f, 0.0f, 0.5f, 1.0f}));

    // What the device receives for the next draw.
    shaders().makeVertexShaderCurrent(&vs);
    shaders().makePixelShaderCurrent(&ps);
    // Until this call the values wait in the shader objects; it sends the current shaders'
    // constants and textures to the device.
    render.prepareDraw(shaders().passState(), false);
    // The samplers hold the description's textures: mask and attenuation, no cube.
    EXPECT_NE(device().texture(0), nullptr);
    EXPECT_NE(device().texture(1), nullptr);
    EXPECT_NE(device().texture(0), device().texture(1));
    EXPECT_EQ(device().texture(2), nullptr);
    EXPECT_TRUE(closeTo(vertexRegister(0), std::array<float, 4>{2.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_TRUE(closeTo(vertexRegister(1), std::array<float, 4>{0.0f, 0.0f, 1.0f, 0.0f}));
    EXPECT_TRUE(closeTo(vertexRegister(2), std::array<float, 4>{0.1f, 0.0f, 0.0f, 0.0f}));
    // The fill colour is taken off the diffuse part: (1, 0.5, 0.25) less 0.1 each is (0.9, 0.4,
    // 0.15). The specular register next to it keeps the full colour.
    EXPECT_TRUE(closeTo(pixelRegister(0), std::array<float, 4>{0.9f, 0.4f, 0.15f, 1.0f}));
    EXPECT_TRUE(closeTo(pixelRegister(1), std::array<float, 4>{1.0f, 0.5f, 0.25f, 1.0f}));
    EXPECT_TRUE(closeTo(pixelRegister(2), std::array<float, 4>{0.1f, 0.0f, 0.0f, 0.0f}));

    // An interior element is not lit by an exterior light: nothing is set.
    packwriter::LightRecord outside = lighttest::pointRecord();
    outside.material = 0;
    Light& porch = light("porch", outside);
    state.environment = 1;
    EXPECT_FALSE(setLightShaderConstants(render, porch, state, inverseObject, &vs, &ps, 0));
    render.prepareDraw(shaders().passState(), false);
    // The register still holds the first light's position, which shows that the refusal came
    // before any variable was changed.
    EXPECT_TRUE(closeTo(vertexRegister(0), std::array<float, 4>{2.0f, 0.0f, 0.0f, 1.0f}));
    lights.request("room.sun")->entry.deallocate(false);
}

TEST_F(LightShadingTest, TheFixedPathFillsADeviceLight)
{
    // Chosen before start, so that the device is set up for the fixed path.
    settings().details = 0;
    ASSERT_TRUE(start());
    struct Case {
        const char* name;
        uint32_t kind;
        uint32_t flags;
        gfx::LightType type;
        float range;
        std::array<float, 3> attenuation;
    };
    // Without the range flag a light reaches 1e10 and does not fade. With it the reach is
    // multiplied by the default 3: the point light's 4 becomes 12, the direct light's 10 becomes
    // 30. The fading factors change for the point light alone.
    const std::vector<Case> cases = {
        {"point", 0, 0, gfx::LightType::POINT, 1e10f, {1.0f, 0.0f, 0.0f}},
        {"limited_point", 0, lightflag::RangeLimited, gfx::LightType::POINT, 12.0f, {0.5f, 0.0f, 0.02f}},
        {"direct", 1, 0, gfx::LightType::DIRECTIONAL, 1e10f, {1.0f, 0.0f, 0.0f}},
        {"limited_direct", 1, lightflag::RangeLimited, gfx::LightType::DIRECTIONAL, 30.0f, {1.0f, 0.0f, 0.0f}},
    };
    uint32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        packwriter::LightRecord record = c.kind == 0 ? lighttest::pointRecord(4.0f) : lighttest::directRecord();
        record.flags = c.flags;
        Matrix43 at = translation(1.0f, 2.0f, 3.0f);
        // The axes are turned a quarter about y and stay at right angles. Axis 2 then points along
        // x, which is the direction expected below.
        at.axis(0) = {0.0f, 0.0f, -1.0f};
        at.axis(2) = {1.0f, 0.0f, 0.0f};
        Light& lamp = light(c.name, record, &at);
        ASSERT_TRUE(setFixedFunctionLight(render, lamp, LightingState{}, index));
        // The call above only requested the light in the state cache; commit is what reaches the
        // device.
        render.stateCache().commit(&device());
        gfx::Light sent;
        ASSERT_TRUE(gfx::succeeded(device().light(index, sent)));
        EXPECT_TRUE(video.control->logged("SetLight(" + std::to_string(index) + "," +
                                          std::to_string(static_cast<int>(c.type)) + ")"));
        EXPECT_EQ(sent.type, c.type);
        // A white light on a white element at the default fpp_diffuse_mult.
        EXPECT_EQ(sent.diffuse, (gfx::ColorValue{0.75f, 0.75f, 0.75f, 0.0f}));
        EXPECT_FLOAT_EQ(sent.range, c.range);
        EXPECT_FLOAT_EQ(sent.falloff, 1.0f);
        EXPECT_FLOAT_EQ(sent.attenuation0, c.attenuation[0]);
        EXPECT_FLOAT_EQ(sent.attenuation1, c.attenuation[1]);
        EXPECT_FLOAT_EQ(sent.attenuation2, c.attenuation[2]);
        EXPECT_EQ(sent.position, (gfx::Vector3{1.0f, 2.0f, 3.0f}));
        EXPECT_EQ(sent.direction, (gfx::Vector3{1.0f, 0.0f, 0.0f}));
        ++index;
    }
    Light& lamp = light("ninth", lighttest::pointRecord());
    // Valid indices end at LightCount - 1, so LightCount itself is refused.
    EXPECT_FALSE(setFixedFunctionLight(render, lamp, LightingState{}, RenderStateCache::LightCount));
}

TEST_F(LightShadingTest, TheLightKeysOfTheRenderSettingsAreRead)
{
    IniFile ini;
    LightShadingSettings defaults;
    // An empty file changes nothing, so these are the values used when a key is absent.
    readLightShadingConfig(ini, defaults);
    EXPECT_FLOAT_EQ(defaults.fillColorDiffuseMult, 0.5f);
    EXPECT_FLOAT_EQ(defaults.ffpDiffuseMult, 1.5f);
    EXPECT_FLOAT_EQ(defaults.ffpLightRadiusMult, 3.0f);
    EXPECT_EQ(defaults.ffpPointAtten, (std::array<float, 3>{0.5f, 0.0f, 0.02f}));

    IniFile edited;
    edited.category("render").variable("fill_color_diffuse_mult", false).setText("0.25");
    IniCategory& ffp = edited.category("render_ffp");
    // The key names must match letter for letter: this one starts with "fpp", the others in the
    // category with "ffp".
    ffp.variable("fpp_diffuse_mult", false).setText("2");
    ffp.variable("ffp_light_radius_mult", false).setText("5");
    ffp.variable("ffp_point_atten0", false).setText("1");
    ffp.variable("ffp_point_atten1", false).setText("0.5");
    ffp.variable("ffp_point_atten2", false).setText("0.125");
    // Read through the renderer, so the values land in the settings that the light functions below
    // use.
    render.readRenderConfig(edited);
    const LightShadingSettings& read = render.lightShading;
    EXPECT_FLOAT_EQ(read.fillColorDiffuseMult, 0.25f);
    EXPECT_FLOAT_EQ(read.ffpDiffuseMult, 2.0f);
    EXPECT_FLOAT_EQ(read.ffpLightRadiusMult, 5.0f);
    EXPECT_EQ(read.ffpPointAtten, (std::array<float, 3>{1.0f, 0.5f, 0.125f}));

    packwriter::LightRecord record = lighttest::pointRecord(4.0f);
    record.flags = lightflag::RangeLimited;
    Light& lamp = light("lamp", record);
    LightingState state;
    addFillLightColor(render, lamp, state);
    EXPECT_FLOAT_EQ(state.fillColor[1], 0.25f);
    ASSERT_TRUE(setFixedFunctionLight(render, lamp, state, 0));
    // Looks at the requested state, so neither a started device nor a commit is needed. The radius
    // 4 times 5 gives the range 20, and the diffuse is half the multiplier 2, just as 1.5 gives
    // 0.75 by default.
    const gfx::Light& requested = render.stateCache().lights.requested[0];
    EXPECT_FLOAT_EQ(requested.diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(requested.range, 20.0f);
    EXPECT_FLOAT_EQ(requested.attenuation2, 0.125f);
}

} // namespace
