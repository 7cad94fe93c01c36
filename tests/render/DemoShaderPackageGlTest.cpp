// The project's own shader package on the OpenGL device of an offscreen window:
// the shader core loads it and every permutation, every entry's code is accepted by the device's
// translator, and the programs the demo draws with are made on the device.
// Skipped where no GL context can be made.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/IniFile.h"
#include "tests/render/GlFixture.h"
#include "tests/render/ShaderFixture.h"
#include "tests/support/LogWatch.h"

namespace {

class DemoShaderPackageGl : public shadertest::GlShaderTestBase {};

TEST_F(DemoShaderPackageGl, LoadsWholeAndTheDemoProgramsAreMadeOnTheDevice)
{
    std::ifstream in(DEMO_SHADER_PACKAGE, std::ios::binary);
    const packwriter::Bytes package{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(package.empty());
    root.initializePaths(enginePaths());
    packwriter::writeFile(root.file("shaders.0050"), package);
    video.setConfig(ini);
    if (const std::string missing = gltest::startGlVideo(video, window); !missing.empty())
        GTEST_SKIP() << missing;
    render = std::make_unique<RenderCore>(video, stillFrames);
    testsupport::LogWatch log;
    if (!render->initialize())
        GTEST_SKIP() << "no OpenGL device";
    EXPECT_FALSE(video.device().isFixedPipeline());
    ShaderCore& shaders = render->shaders();
    ASSERT_TRUE(shaders.initialized());
    shadertest::selectEveryPermutation(shaders);
    EXPECT_EQ(shaders.dynamic().loadedVertexShaders(), 13560u);
    EXPECT_EQ(shaders.dynamic().loadedPixelShaders(), 1316u);
    EXPECT_TRUE(shaders.pixelShader(12).hasCode());

    // Lit diffuse models with no light, a point light and a direct light.
    MultyShaderDynamic20& family = shaders.dynamic();
    for (const int light : {0, 1, 2}) {
        family.setup = {};
        family.setup.light = light;
        family.select();
        render->prepareDraw(shaders.passState(), false);
        ASSERT_NE(shaders.currentVertexShader(), nullptr) << light;
        ASSERT_NE(shaders.currentPixelShader(), nullptr) << light;
        EXPECT_TRUE(shaders.currentVertexShader()->hasDeviceObject()) << shaders.currentVertexShader()->name();
        EXPECT_TRUE(shaders.currentPixelShader()->hasDeviceObject()) << shaders.currentPixelShader()->name();
    }
    // The depth of field's depth pass, plain and with the alpha clip.
    for (const int ambient : {0, 1}) {
        family.setup = {};
        family.setup.depth = 1;
        family.setup.ambient = ambient;
        family.select();
        render->prepareDraw(shaders.passState(), false);
        ASSERT_NE(shaders.currentVertexShader(), nullptr) << ambient;
        ASSERT_NE(shaders.currentPixelShader(), nullptr) << ambient;
        EXPECT_TRUE(shaders.currentVertexShader()->hasDeviceObject()) << shaders.currentVertexShader()->name();
        EXPECT_TRUE(shaders.currentPixelShader()->hasDeviceObject()) << shaders.currentPixelShader()->name();
    }
    // The filters, then the post effects' blur, bright pass and depth of field with its debugging view.
    for (const int slot : {26, 27, 28, 29, 5, 8, 10, 11}) {
        Shader* shader = shaders.selectShader(slot);
        ASSERT_NE(shader, nullptr) << slot;
        render->prepareDraw(shaders.passState(), false);
        EXPECT_TRUE(shader->hasDeviceObject()) << shader->name();
    }
    // Neither the loading nor the device refused any of it.
    for (const LogRecord& record : log.records())
        EXPECT_NE(record.category, LogCategory::Errors) << record.text;
}

} // namespace
