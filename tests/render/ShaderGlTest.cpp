// The shader path of the render core on the OpenGL device of an offscreen
// window: the device reports shader model 2, so the core takes its shaders from
// the package; code the device refuses is logged with the device's reason and
// the core goes on. Skipped where no GL context can be made.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/IniFile.h"
#include "render/VideoErrors.h"
#include "tests/render/GlFixture.h"
#include "tests/render/ShaderFixture.h"
#include "tests/support/LogWatch.h"

namespace {

namespace gfx = platform::gfx;

class ShaderGl : public shadertest::GlShaderTestBase {};

TEST_F(ShaderGl, CodeTheDeviceRefusesIsLoggedWithItsReason)
{
    // An unknown opcode just before the end token of one pixel program.
    std::size_t badToken = 0;
    const packwriter::Bytes package = shadertest::editedPackage([&](auto& entries) {
        for (auto& e : entries)
            if (e.name == "ps_2_0PS_RAINMAP") {
                badToken = e.data.size() / 4 - 1;
                e.data.insert(e.data.end() - 4, {0x63, 0x00, 0x00, 0x00});
            }
    });
    ASSERT_NE(badToken, 0u);
    root.initializePaths(enginePaths());
    packwriter::writeFile(root.file("shaders.0050"), package);
    video.setConfig(ini);
    if (const std::string missing = gltest::startGlVideo(video, window); !missing.empty())
        GTEST_SKIP() << missing;
    render = std::make_unique<RenderCore>(video, stillFrames);
    if (!render->initialize())
        GTEST_SKIP() << "no OpenGL device";
    EXPECT_FALSE(video.device().isFixedPipeline());
    ShaderCore& shaders = render->shaders();
    ASSERT_TRUE(shaders.initialized());

    testsupport::LogWatch log;
    shaders.selectShader(2);
    render->prepareDraw(shaders.passState(), false);
    EXPECT_TRUE(log.saw("Cannot create pixel shader [PS_RAINMAP]: " + std::string(d3dErrorText(gfx::Result::InvalidCall)) +
                        ": token " + std::to_string(badToken) + ": unknown opcode 99"));
    EXPECT_FALSE(shaders.pixelShader(2).hasDeviceObject());
    // The next program of the package is made.
    shaders.selectShader(3);
    render->prepareDraw(shaders.passState(), false);
    EXPECT_TRUE(shaders.pixelShader(3).hasDeviceObject());
}

}  // namespace
