// The main loop's wait after a frame in the demo on the null device: with a
// scene to draw, frames are paced by presenting and no wait follows them;
// without anything to draw the loop waits for the next message or due time.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/app/DemoOnNullDevice.h"

namespace {

using DemoIdleWait = apptest::DemoOnNullDevice;

TEST_F(DemoIdleWait, FramesThatDrawTheirSceneAreFollowedByNoWaitAndOnesWithNothingToDrawWait)
{
    startDemo("");
    GameCore& core = GameCore::instance();
    ScriptEngine& scripts = core.scripts().engine();
    ASSERT_NE(core.effectiveCameraMode(), cameramode::Stillframe);

    const std::vector<std::string> drawn = frame();
    scripts.processEvents();
    ASSERT_EQ(scripts.queuedEvents(), 0u);
    ASSERT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](const std::string& call) {
        return call.rfind("Present", 0) == 0;
    })) << "the scene frame presents";
    EXPECT_EQ(core.mainLoop().idleTime(), 0.0);

    ASSERT_TRUE(core.saveGame().reset());
    ASSERT_EQ(core.saveGame().currentScene(), nullptr);
    frame();
    scripts.processEvents();
    ASSERT_EQ(scripts.queuedEvents(), 0u);
    EXPECT_GE(core.mainLoop().idleTime(), MinimumIdleWait);
}

} // namespace
