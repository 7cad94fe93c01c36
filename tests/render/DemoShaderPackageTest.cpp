// The project's own shader package, as the build puts it beside the game:
// ShaderCore loads it and every permutation on the null device, and the programs the demo draws
// with carry the constants the draw code sets.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/render/ShaderFixture.h"
#include "tests/support/LogWatch.h"

using namespace shadertest;

namespace {

using ShaderVar = ShaderVariablesMapper::Index;

packwriter::Bytes builtPackage()
{
    std::ifstream in(DEMO_SHADER_PACKAGE, std::ios::binary);
    return packwriter::Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether a shader binds exactly these of the variables it is asked about.
void expectBindings(const Shader& shader, std::initializer_list<int> bound, std::initializer_list<int> unbound)
{
    for (const int v : bound)
        EXPECT_NE(shader.variable(v), nullptr) << shader.name() << " variable " << v;
    for (const int v : unbound)
        EXPECT_EQ(shader.variable(v), nullptr) << shader.name() << " variable " << v;
}

} // namespace

TEST(DemoShaderPackage, LoadsWholeThroughShaderCore)
{
    ShaderFixture f;
    f.writePackage(builtPackage());
    testsupport::LogWatch log;
    ASSERT_TRUE(f.start());
    ShaderCore& core = f.shaders();
    ASSERT_TRUE(core.initialized());
    selectEveryPermutation(core);
    expectEveryPermutationLoaded(core);
    EXPECT_TRUE(core.pixelShader(12).hasCode()); // ps_2_aPS_HDR_bloom, the last table entry loaded
    // Every entry's code has a constant table the loader reads without complaint.
    for (const LogRecord& record : log.records()) {
        EXPECT_NE(record.category, LogCategory::Errors) << record.text;
        EXPECT_EQ(record.text.find("Unsupported variable type"), std::string::npos) << record.text;
    }

    // The generic textured program fills the entries the demo does not draw with.
    expectBindings(core.vertexShader(16), {ShaderVar::WorldViewProjection}, {ShaderVar::World});
    expectBindings(core.pixelShader(12), {ShaderVar::DiffuseMap, ShaderVar::ColorAmbient}, {});
    core.water().setup = {};
    core.water().select();
    ASSERT_NE(core.currentPixelShader(), nullptr);
    EXPECT_EQ(core.currentPixelShader()->name(), "ps-water20-river");
    expectBindings(*core.currentPixelShader(), {ShaderVar::DiffuseMap, ShaderVar::ColorAmbient}, {});

    // The still-frame filters of the quad batch take their parameter and the
    // image; the masked ones sample the mask sampler too.
    for (const int slot : {26, 27, 28, 29}) {
        const Shader* shader = core.selectShader(slot);
        ASSERT_NE(shader, nullptr) << slot;
        expectBindings(*shader, {ShaderVar::TT1, ShaderVar::DiffuseMap}, {});
        EXPECT_EQ(shader->variable(ShaderVar::LightMap) != nullptr, slot >= 28) << shader->name();
    }

    // The post effects' passes: the blur takes its taps, the bright pass the
    // sky's bloom values, the depth of field both images and the Poisson taps
    // of each image's size; none of them takes the ambient colour.
    const auto postEffect = [&core](int slot) -> const Shader& { return *core.selectShader(slot); };
    ASSERT_NE(core.selectShader(5), nullptr);
    expectBindings(postEffect(5), {ShaderVar::DiffuseMap, ShaderVar::GaussianFilter}, {ShaderVar::ColorAmbient});
    ASSERT_NE(core.selectShader(8), nullptr);
    expectBindings(postEffect(8), {ShaderVar::DiffuseMap, ShaderVar::TT0}, {ShaderVar::ColorAmbient});
    ASSERT_NE(core.selectShader(10), nullptr);
    expectBindings(postEffect(10),
                   {ShaderVar::DiffuseMap, ShaderVar::LightMap, ShaderVar::DofFilterTaps, ShaderVar::DofFilterTapsLow},
                   {ShaderVar::ColorAmbient, ShaderVar::GaussianFilter});
    ASSERT_NE(core.selectShader(11), nullptr);
    expectBindings(postEffect(11), {ShaderVar::DiffuseMap}, {ShaderVar::ColorAmbient, ShaderVar::LightMap});

    // Lit diffuse models.
    MultyShaderDynamic20& family = core.dynamic();
    auto& control = *f.video.control;

    // One point light.
    family.setup = {};
    family.setup.light = 1;
    family.select();
    ASSERT_NE(core.currentVertexShader(), nullptr);
    ASSERT_NE(core.currentPixelShader(), nullptr);
    EXPECT_EQ(core.currentVertexShader()->name(), "vs-dyn20-+P");
    expectBindings(*core.currentVertexShader(),
                   {ShaderVar::WorldViewProjection, ShaderVar::ObjectSpaceLightPos, ShaderVar::InvLightRadius},
                   {ShaderVar::ColorDiffuse});
    expectBindings(*core.currentPixelShader(), {ShaderVar::DiffuseMap, ShaderVar::ColorDiffuse},
                   {ShaderVar::ColorAmbient});
    control.clearLog();
    f.render.prepareDraw(core.passState(), false);
    EXPECT_EQ(control.callCount("CreateVertexShader"), 1u);
    EXPECT_EQ(control.callCount("CreatePixelShader"), 1u);

    // One direct light.
    family.setup.light = 2;
    family.select();
    EXPECT_EQ(core.currentPixelShader()->name(), "ps-dyn20+D");
    expectBindings(*core.currentPixelShader(),
                   {ShaderVar::DiffuseMap, ShaderVar::ColorDiffuse, ShaderVar::LightDirection}, {});

    // No light: the texture times the ambient colour.
    family.setup.light = 0;
    family.select();
    EXPECT_EQ(core.currentVertexShader()->name(), "vs-dyn20-");
    expectBindings(*core.currentVertexShader(), {ShaderVar::WorldViewProjection}, {ShaderVar::ObjectSpaceLightPos});
    expectBindings(*core.currentPixelShader(), {ShaderVar::DiffuseMap, ShaderVar::ColorAmbient},
                   {ShaderVar::ColorDiffuse});

    // The depth of field's depth pass takes the distances (vTT0); blended and
    // alpha-tested materials also the clip (vTT1) and the texture it tests.
    family.setup = {};
    family.setup.depth = 1;
    family.select();
    ASSERT_NE(core.currentPixelShader(), nullptr);
    EXPECT_EQ(core.currentVertexShader()->name(), "vs-dyn20--DoF");
    expectBindings(*core.currentVertexShader(), {ShaderVar::WorldViewProjection}, {ShaderVar::Bones});
    EXPECT_EQ(core.currentPixelShader()->name(), "ps-dyn20-DoF");
    expectBindings(*core.currentPixelShader(), {ShaderVar::TT0},
                   {ShaderVar::TT1, ShaderVar::DiffuseMap, ShaderVar::ColorAmbient});
    family.setup.ambient = 1;
    family.setup.bones = 1;
    family.select();
    ASSERT_NE(core.currentPixelShader(), nullptr);
    EXPECT_EQ(core.currentVertexShader()->name(), "vs-dyn20-1[B]-DoF");
    expectBindings(*core.currentVertexShader(), {ShaderVar::WorldViewProjection, ShaderVar::Bones}, {});
    EXPECT_EQ(core.currentPixelShader()->name(), "ps-dyn20[B]-DoF");
    expectBindings(*core.currentPixelShader(), {ShaderVar::TT0, ShaderVar::TT1, ShaderVar::DiffuseMap},
                   {ShaderVar::ColorAmbient});
}
