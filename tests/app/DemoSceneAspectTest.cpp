// The demo's frame on a 1920 x 1080 desktop of the null device: the scene's
// part of the buffer and the scene camera's projection take one aspect. With
// [render] "fixed_aspect_ratio" absent that is the fixed 1.25, the scene
// pillarboxed to 1350 pixels; switched off, the desktop's own, the whole buffer.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scene/camera/CameraCore.h"
#include "tests/app/DemoOnNullDevice.h"

namespace {

class DemoSceneAspect : public apptest::DemoOnNullDevice {
protected:
    DemoSceneAspect()
    {
        std::vector<gfx::DisplayMode> modes = videotest::commonModes();
        modes.push_back(videotest::mode(1920, 1080));
        control = std::make_shared<platform::gfx::null::Control>(
            platform::gfx::null::Config{{videotest::adapter("Null Graphics Adapter", modes, true)}});
    }

    // The demo on a 1920 x 1080 desktop with the configuration lines `extra`:
    // written and started the first time, started again over a new game.ini
    // after that.
    void startWith(const std::string& extra)
    {
        if (demoSettings.empty()) {
            startDemo(extra);
            std::ifstream written(game.root().file("game.ini"), std::ios::binary);
            demoSettings.assign(std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>());
            demoSettings.resize(demoSettings.size() - extra.size());
            return;
        }
        apptest::releaseDemoOnNullDevice();
        game.writeIni(demoSettings + extra);
        enterDemo();
    }

    std::string demoSettings;
};

TEST_F(DemoSceneAspect, TheScenesPartAndItsProjectionTakeOneAspect)
{
    struct Case {
        const char* name;
        const char* renderLines;
        std::string viewport;
        float aspect;
    };
    const Case cases[] = {
        {"key absent", "", "SetViewport(285,0,1350,1080,", 1.25f},
        {"switched off", "[render]\r\nfixed_aspect_ratio=no\r\n", "SetViewport(0,0,1920,1080,", 1920.0f / 1080.0f},
        {"switched on", "[render]\r\nfixed_aspect_ratio=yes\r\n", "SetViewport(285,0,1350,1080,", 1.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startWith(c.renderLines);
        if (IsSkipped() || HasFatalFailure())
            return;
        const std::vector<std::string> calls = frame();
        bool found = false;
        for (const std::string& call : calls)
            found = found || call.rfind(c.viewport, 0) == 0;
        EXPECT_TRUE(found) << ::testing::PrintToString(calls);
        CameraCore* camera = scene->camera();
        ASSERT_NE(camera, nullptr);
        ASSERT_GT(camera->scaleX, 0.0f);
        EXPECT_FLOAT_EQ(camera->scaleY / camera->scaleX, c.aspect);
    }
}

} // namespace
