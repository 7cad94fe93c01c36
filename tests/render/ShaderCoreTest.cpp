// Loading the shader package into the table shaders, the families' permutations
// at their first selection, the failures, and the shaders' device objects
// across a device loss.

#include <gtest/gtest.h>

#include <string>

#include "core/Logger.h"
#include "platform/gfx/null/NullGfx.h"
#include "render/VideoErrors.h"
#include "tests/render/ShaderFixture.h"
#include "tests/support/LogWatch.h"

using namespace shadertest;

namespace {

// The complete package without the bloom shader, the last table shader loaded;
// built once for the tests that fail on it.
const packwriter::Bytes& packageWithoutBloom()
{
    static const packwriter::Bytes bytes =
        editedPackage([](auto& entries) { dropEntry(entries, "ps_2_aPS_HDR_bloom"); });
    return bytes;
}

bool anyDefineLogged(const testsupport::LogWatch& log)
{
    for (const std::string& text : log.texts()) {
        if (text.rfind("#define", 0) == 0)
            return true;
    }
    return false;
}

} // namespace

TEST(ShaderCore, FixedPipelineLoadsNothingAndSucceeds)
{
    ShaderFixture f;
    f.video.requested([](VideoSettings& s) { s.details = 0; });
    f.writePackage(packwriter::containerFile({{"vs_2_0VS_SHADOWD", {}}}));
    testsupport::LogWatch log;
    ASSERT_TRUE(f.start());
    EXPECT_TRUE(f.shaders().initialize());
    EXPECT_FALSE(f.shaders().initialized());
    EXPECT_EQ(f.shaders().package().count(), 0);
    EXPECT_FALSE(f.shaders().vertexShader(16).hasCode());
    for (const std::string& text : log.texts())
        EXPECT_EQ(text.find("shaders data package"), std::string::npos) << text;
}

TEST(ShaderCore, FullPackageLoadsTableShadersAndEachPermutationAtItsFirstSelection)
{
    ShaderFixture f;
    f.writePackage(fullPackage());
    testsupport::LogWatch log;
    ASSERT_TRUE(f.start());
    ShaderCore& core = f.shaders();
    ASSERT_TRUE(core.initialized());

    // Start-up reads the table slots of the two passes and no permutation.
    EXPECT_EQ(core.loadCount(), 23 + 30);
    EXPECT_EQ(core.dynamic().loadedVertexShaders(), 0u);
    EXPECT_EQ(core.dynamic().loadedPixelShaders(), 0u);

    core.dynamic().setup = {};
    core.dynamic().setup.light = 1;
    core.dynamic().select();
    Shader* vertex = core.currentVertexShader();
    Shader* pixel = core.currentPixelShader();
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(vertex->name(), "vs-dyn20-+P");
    EXPECT_EQ(pixel->name(), "ps-dyn20+P");
    EXPECT_TRUE(vertex->flags() & Shader::CodeLoaded);
    // A permutation's serial is the load count once its own load is counted.
    EXPECT_EQ(vertex->serial(), 23 + 30 + 1);
    EXPECT_EQ(pixel->serial(), 23 + 30 + 2);
    EXPECT_EQ(core.loadCount(), 23 + 30 + 2);
    // Selected again, it is the same shader, not read again.
    core.resetBindings();
    core.dynamic().select();
    EXPECT_EQ(core.currentVertexShader(), vertex);
    EXPECT_EQ(core.currentPixelShader(), pixel);
    EXPECT_EQ(core.loadCount(), 23 + 30 + 2);

    // Every combination the enumerations visit loads once: the water-normal
    // LMODE 0 and 1 vertex combinations share 315 entries.
    selectEveryPermutation(core);
    expectEveryPermutationLoaded(core);
    EXPECT_EQ(core.loadCount(), 13560 + 1316 + 270 + 43 + 315 + 45 + 40 + 1 + 23 + 30);
    EXPECT_EQ(core.maxBones(), 78);
    EXPECT_EQ(core.maxParticles(), 61);

    const Shader& shadow = core.vertexShader(16);
    EXPECT_EQ(shadow.name(), "VS_SHADOWD");
    EXPECT_TRUE(shadow.flags() & Shader::CodeLoaded);
    EXPECT_EQ(shadow.serial(), 0);
    EXPECT_TRUE(core.pixelShader(12).flags() & Shader::CodeLoaded); // from ps_2_aPS_HDR_bloom
    // Empty slots have no source: never looked up, never loaded.
    EXPECT_FALSE(core.vertexShader(0).flags() & Shader::HasSource);
    EXPECT_FALSE(core.vertexShader(0).hasCode());
    EXPECT_FALSE(core.pixelShader(30).hasCode());
    // Bindings come from each shader's constant table.
    EXPECT_NE(shadow.variable(ShaderVariablesMapper::World), nullptr);
    EXPECT_NE(shadow.variable(ShaderVariablesMapper::ColorDiffuse), nullptr);
    EXPECT_EQ(shadow.variable(ShaderVariablesMapper::Bones), nullptr);
    // Nothing failed: the define list stays out of the log.
    EXPECT_FALSE(anyDefineLogged(log));
}

TEST(ShaderCore, MissingTableShaderFailsTheLoadButStartUpGoesOn)
{
    ShaderFixture f;
    f.writePackage(packageWithoutBloom());
    testsupport::LogWatch log;
    ASSERT_TRUE(f.start()); // the render core starts whatever the shader core says
    ShaderCore& core = f.shaders();
    EXPECT_FALSE(core.initialized());
    EXPECT_TRUE(log.saw("Can't find shader [PS_HDR_bloom]: update you'r shaders DB"));
    EXPECT_TRUE(log.asError("Can't find shader [PS_HDR_bloom]: update you'r shaders DB"));
    EXPECT_TRUE(core.pixelShader(11).hasCode());
    EXPECT_FALSE(core.pixelShader(13).hasCode());
    EXPECT_FALSE(core.initialize());
}

TEST(ShaderCore, MissingPackageIsReported)
{
    ShaderFixture f;
    testsupport::LogWatch log;
    ASSERT_TRUE(f.start());
    EXPECT_FALSE(f.shaders().initialized());
    EXPECT_TRUE(log.saw("Fail to load shaders data package at [" + f.packagePath + "]"));
}

TEST(ShaderCore, MissingPermutationIsReportedWithItsDefinesAtItsFirstSelectionOnly)
{
    ShaderFixture f;
    const std::string missing = "ps_2_0ps-water20-lake+PS";
    f.writePackage(editedPackage([&](auto& entries) { dropEntry(entries, missing); }));
    testsupport::LogWatch log;
    ASSERT_TRUE(f.start());
    ShaderCore& core = f.shaders();
    EXPECT_TRUE(core.initialized());
    EXPECT_FALSE(log.saw("Can't find shader [ps-water20-lake+PS]: update you'r shaders DB"));
    EXPECT_FALSE(anyDefineLogged(log));

    auto& setup = core.water().setup;
    setup = {};
    setup.light = 1;
    setup.specular = 1;
    setup.water = 1;
    core.water().select();
    EXPECT_TRUE(log.asError("Can't find shader [ps-water20-lake+PS]: update you'r shaders DB"));
    for (const char* line :
         {"#define GAME_ENGINE_COMPILATION", "#define VENDOR_NVIDIA", "#define CARD_DEFAULT", "#define MAX_BONES 78",
          "#define MAX_PARTICLES 61", "#define NUM_DOF_TAPS 7", "#define GaussianFilterLength 13", "#define WATER 1",
          "#define LIGHT 1", "#define SPECULAR 1", "#define AMBIENT 0"})
        EXPECT_TRUE(log.saw(line)) << line;
    // The pixel entry stays empty; the vertex entry of the combination loaded.
    EXPECT_EQ(core.currentPixelShader(), nullptr);
    ASSERT_NE(core.currentVertexShader(), nullptr);
    EXPECT_EQ(core.currentVertexShader()->name(), "vs-water20-lake-+PS");
    EXPECT_EQ(setup.water, 1); // the selection is the caller's again

    // Selected again: no new attempt, no new message.
    testsupport::LogWatch again;
    const int loads = core.loadCount();
    core.water().select();
    EXPECT_EQ(core.currentPixelShader(), nullptr);
    EXPECT_EQ(core.loadCount(), loads);
    EXPECT_TRUE(again.texts().empty());
    // Other combinations load as before.
    setup.water = 2;
    core.water().select();
    ASSERT_NE(core.currentPixelShader(), nullptr);
    EXPECT_EQ(core.currentPixelShader()->name(), "ps-water20-ocean+PS");
}

TEST(ShaderCore, EntriesThatAreNotWholeWordsCannotBeRead)
{
    ShaderFixture f;
    f.writePackage(editedPackage([](auto& entries) {
        for (auto& e : entries) {
            if (e.name == "vs_2_0VS_OPS2")
                e.data.push_back(0);
        }
    }));
    testsupport::LogWatch log;
    ASSERT_TRUE(f.start());
    EXPECT_TRUE(log.saw("Can't load cached shader [VS_OPS2]: read failed."));
    EXPECT_FALSE(f.shaders().initialized());
    EXPECT_FALSE(f.shaders().vertexShader(21).hasCode());
}

namespace {

// With the current shaders chosen by `select`: their device objects are made at
// the first draw only, and made again after a device loss without the package.
template <typename Select>
void expectObjectsMadeAtFirstDrawAndAfterADeviceLoss(ShaderFixture& f, Select select)
{
    ShaderCore& core = f.shaders();
    auto& control = *f.video.control;
    control.clearLog();
    select(core);
    Shader* pixel = core.currentPixelShader();
    ASSERT_NE(pixel, nullptr);
    EXPECT_FALSE(pixel->hasDeviceObject()); // selection reads the code; the draw makes the object
    f.render.prepareDraw(core.passState(), false);
    EXPECT_EQ(control.callCount("CreateVertexShader"), 1u);
    EXPECT_EQ(control.callCount("CreatePixelShader"), 1u);
    EXPECT_TRUE(pixel->flags() & Shader::Created);
    EXPECT_TRUE(pixel->flags() & Shader::Bound);
    EXPECT_TRUE(control.logged("SetPixelShader(" + platform::gfx::null::idOf(pixel->pixelObject()) + ")"));

    // A second draw creates nothing and binds nothing again.
    f.render.prepareDraw(core.passState(), false);
    EXPECT_EQ(control.callCount("CreatePixelShader"), 1u);
    EXPECT_EQ(control.callCount("SetPixelShader"), 1u);

    // Device loss: objects go, code stays; the package is not read again.
    f.render.deallocate_device();
    EXPECT_FALSE(pixel->hasDeviceObject());
    EXPECT_TRUE(pixel->hasCode());
    EXPECT_EQ(f.render.stateCache().requestedPixelShader, nullptr);
    f.removePackage();
    control.clearLog();
    select(core);
    EXPECT_EQ(core.currentPixelShader(), pixel);
    f.render.prepareDraw(core.passState(), false);
    EXPECT_EQ(control.callCount("CreateVertexShader"), 1u);
    EXPECT_EQ(control.callCount("CreatePixelShader"), 1u);
    EXPECT_TRUE(pixel->hasDeviceObject());
}

} // namespace

TEST(ShaderCore, DeviceObjectsAreMadeOnFirstUseAndAgainAfterADeviceLoss)
{
    ShaderFixture f;
    f.writePackage(fullPackage());
    ASSERT_TRUE(f.start());
    expectObjectsMadeAtFirstDrawAndAfterADeviceLoss(f, [](ShaderCore& core) {
        core.selectVertexShader(17);
        core.selectShader(16);
    });
}

TEST(ShaderCore, PermutationIsMadeOnceAtItsFirstDrawAndAgainAfterADeviceLoss)
{
    ShaderFixture f;
    f.writePackage(fullPackage());
    ASSERT_TRUE(f.start());
    expectObjectsMadeAtFirstDrawAndAfterADeviceLoss(f, [](ShaderCore& core) {
        core.dynamic().setup = {};
        core.dynamic().setup.light = 2;
        core.dynamic().select();
    });
}

TEST(ShaderCore, ShaderThatCannotBeCreatedIsNotTriedAgain)
{
    ShaderFixture f;
    f.writePackage(fullPackage());
    ASSERT_TRUE(f.start());
    ShaderCore& core = f.shaders();
    auto& control = *f.video.control;
    control.failCall("CreatePixelShader", 1);
    testsupport::LogWatch log;
    core.selectShader(2);
    f.render.prepareDraw(core.passState(), false);
    EXPECT_TRUE(log.saw("Cannot create pixel shader [PS_RAINMAP]: " + std::string(d3dErrorText(gfx::Result::Fail))));
    f.render.prepareDraw(core.passState(), false);
    EXPECT_EQ(control.callCount("CreatePixelShader"), 1u);
    EXPECT_FALSE(core.pixelShader(2).hasDeviceObject());
}

TEST(ShaderCore, AfterAPartialFailureReleaseStillReachesTheLoadedShaders)
{
    ShaderFixture f;
    f.writePackage(packageWithoutBloom());
    ASSERT_TRUE(f.start());
    ShaderCore& core = f.shaders();
    ASSERT_FALSE(core.initialized());
    core.selectVertexShader(2);
    core.selectShader(2);
    f.render.prepareDraw(core.passState(), false);
    ASSERT_TRUE(core.pixelShader(2).hasDeviceObject());
    ASSERT_TRUE(core.vertexShader(2).hasDeviceObject());

    core.releaseDeviceObjects();
    EXPECT_FALSE(core.pixelShader(2).hasDeviceObject());
    EXPECT_FALSE(core.vertexShader(2).hasDeviceObject());
    EXPECT_TRUE(core.pixelShader(2).hasCode());

    core.dynamic().setup = {};
    core.dynamic().setup.light = 1;
    core.dynamic().select();
    ASSERT_NE(core.currentPixelShader(), nullptr);
    f.render.release();
    EXPECT_FALSE(core.pixelShader(2).hasCode());
    EXPECT_FALSE(core.vertexShader(16).hasCode());
    EXPECT_EQ(core.dynamic().loadedVertexShaders(), 0u);
    EXPECT_EQ(core.currentPixelShader(), nullptr);
    EXPECT_EQ(core.package().count(), 0);
}

TEST(ShaderCore, ReleaseEndsTheInitialisationAndTheCoreLoadsAgain)
{
    ShaderFixture f;
    f.writePackage(fullPackage());
    ASSERT_TRUE(f.start());
    ShaderCore& core = f.shaders();
    ASSERT_TRUE(core.initialized());

    core.release();
    EXPECT_FALSE(core.initialized());
    EXPECT_FALSE(core.pixelShader(16).hasCode());
    EXPECT_EQ(core.dynamic().loadedVertexShaders(), 0u);

    // A second initialisation reads the package again and its shaders work on the device.
    ASSERT_TRUE(core.initialize());
    EXPECT_TRUE(core.initialized());
    core.dynamic().setup = {};
    core.dynamic().setup.light = 2;
    core.dynamic().select();
    ASSERT_NE(core.currentPixelShader(), nullptr);
    EXPECT_EQ(core.currentPixelShader()->name(), "ps-dyn20+D");
    core.selectVertexShader(17);
    core.selectShader(16);
    f.render.prepareDraw(core.passState(), false);
    EXPECT_TRUE(core.pixelShader(16).hasDeviceObject());
    EXPECT_TRUE(core.vertexShader(17).hasDeviceObject());
}

TEST(ShaderCore, DebugShaderNameIsReadWithTheRenderSettings)
{
    ShaderFixture f;
    f.video.ini.category("debug").variable("debug_shader_name", false).setText("PS_SHADOWD");
    f.render.readRenderConfig(f.video.ini);
    EXPECT_EQ(f.render.debugShaderName(), "PS_SHADOWD");
    IniFile empty;
    f.render.readRenderConfig(empty);
    EXPECT_EQ(f.render.debugShaderName(), "");
    EXPECT_NE(empty.find("debug"), nullptr);
}
