// The demo game started inside the test program on the null graphics device of
// a shader-model-2 adapter with the depth of field on, its settings file giving
// the depth pass's alpha clip, and a complete shader package whose depth
// programs read the focus distances and the clip from registers no other
// program has: after a frame the registers hold what the frame's depth pass
// gave them. The distances are those of the scene's camera, which measured the
// focus in its update, and of the scene's sky.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "platform/gfx/Device.h"
#include "platform/window/Window.h"
#include "render/RenderCore.h"
#include "render/VideoDevice.h"
#include "render/VideoSettings.h"
#include "render/VideoSystem.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DemoOnNullDevice.h"
#include "tests/support/ShaderPackageWriter.h"

namespace {

// The registers of the depth programs' focus distances ("vTT0") and alpha clip ("vTT1").
constexpr uint16_t FocusRegister = 10;
constexpr uint16_t ClipRegister = 11;

// Every entry of the package; the depth-of-field pixel programs read the two
// registers above.
const packwriter::Bytes& depthPackage()
{
    static const packwriter::Bytes bytes = packwriter::containerFile(
        testsupport::shaderPackageEntries([](const std::string& entry) {
            if (entry.rfind("ps_", 0) == 0 && entry.find("-DoF") != std::string::npos)
                return std::vector<testsupport::CtabConstant>{testsupport::vectorConstant("vTT0", FocusRegister),
                                                              testsupport::vectorConstant("vTT1", ClipRegister)};
            return testsupport::defaultShaderConstants();
        }),
        packwriter::BlockMode::Stored);
    return bytes;
}

class DemoDepthPass : public apptest::DemoOnNullDevice {
protected:
    void SetUp() override
    {
        platform::window::Window probe;
        if (!probe.startVideo())
            GTEST_SKIP() << "no video";
        ASSERT_TRUE(apptest::writeDemoGame(game, 60.0f));
        packwriter::writeFile(game.root().file("shaders.0050"), depthPackage());
        std::ifstream demoIni(game.root().file("game.ini"), std::ios::binary);
        std::stringstream settings;
        settings << demoIni.rdbuf() << "\r\n[render]\r\nHDR_depth_alpha_clip=51\r\n"
                 << "[video]\r\nwindowMode=true\r\ndetails=high\r\npp_depth=yes\r\n";
        game.writeIni(settings.str());
        enterDemo();
        clocks.install();
    }

    std::vector<std::string> frame()
    {
        clocks.advance(0.05);
        return DemoOnNullDevice::frame();
    }

    // The four floats of a pixel register as the device holds them.
    std::array<float, 4> pixelRegister(uint16_t index)
    {
        std::array<float, 4> out{-99.0f, -99.0f, -99.0f, -99.0f};
        gfx::Device* device = GameCore::instance().video().device().device();
        if (device)
            device->pixelShaderConstantF(index, out);
        return out;
    }

    apptest::CounterClocks clocks;
};

::testing::AssertionResult near(const std::array<float, 4>& actual, const std::array<float, 4>& expected)
{
    for (std::size_t i = 0; i < 4; ++i) {
        if (!(std::fabs(actual[i] - expected[i]) <= 1e-5f * std::max(1.0f, std::fabs(expected[i]))))
            return ::testing::AssertionFailure() << "component " << i << ": " << actual[i] << " against "
                                                 << expected[i];
    }
    return ::testing::AssertionSuccess();
}

bool logged(const std::vector<std::string>& log, const std::string& prefix)
{
    for (const std::string& call : log) {
        if (call.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

TEST_F(DemoDepthPass, TheDepthPassTakesTheCamerasFocusTheSkysValueAndTheSettingsAlphaClip)
{
    if (IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    ASSERT_FALSE(core.video().device().isFixedPipeline());
    ASSERT_TRUE(depthOfFieldInUse(core.video().settingsInForce()));
    std::vector<std::string> log;
    for (int i = 0; i < 3; ++i)
        log = frame();
    ASSERT_TRUE(logged(log, "SetPixelShaderConstantF(" + std::to_string(FocusRegister) + ","))
        << "no depth program drawn";

    // The camera's block: the near limit, focus and far limit it measured this
    // frame, and the sky's fourth value.
    const std::array<float, 8>& block = core.depthOfField();
    EXPECT_EQ(block[3], core.render().skyAtmosphere.depthOfField[3]);
    EXPECT_NE(block[1], core.render().skyAtmosphere.depthOfField[1]) << "the focus is measured, not the sky's";
    const std::array<float, 4> focus{1.0f / (block[1] - block[0]), block[1], 1.0f / (block[2] - block[1]), block[3]};
    EXPECT_TRUE(near(pixelRegister(FocusRegister), focus));
    EXPECT_TRUE(near(pixelRegister(ClipRegister), {51.0f / 255.0f, 0.0f, 0.0f, 0.0f}));
}

} // namespace
