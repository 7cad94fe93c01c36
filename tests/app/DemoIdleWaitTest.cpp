// The main loop's wait after a frame in the demo on the null device: with a
// scene to draw, frames are paced by presenting and no wait follows them,
// unless presenting does not wait for the display, when the frame's rest is
// waited out; without anything to draw the loop waits for the next message or
// due time.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/app/DemoOnNullDevice.h"

namespace {

using DemoIdleWait = apptest::DemoOnNullDevice;

TEST_F(DemoIdleWait, DrawnFramesWaitOutTheirFrameOnlyWherePresentingDoesNotPaceThemAndIdleOnesWait)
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
    EXPECT_EQ(core.mainLoop().idleTime().seconds, 0.0);

    // A period no frame lasts: the wait is what is left of it, served whole.
    constexpr double Period = 600.0;
    control->setMinimumFrameTime(Period);
    frame();
    scripts.processEvents();
    const FrameWait unpaced = core.mainLoop().idleTime();
    EXPECT_GT(unpaced.seconds, 0.0);
    EXPECT_LE(unpaced.seconds, Period);
    EXPECT_FALSE(unpaced.endsOnMessage);

    ASSERT_TRUE(core.saveGame().reset());
    ASSERT_EQ(core.saveGame().currentScene(), nullptr);
    frame();
    scripts.processEvents();
    ASSERT_EQ(scripts.queuedEvents(), 0u);
    const FrameWait idle = core.mainLoop().idleTime();
    EXPECT_GE(idle.seconds, MinimumIdleWait);
    EXPECT_LT(idle.seconds, Period);
    EXPECT_TRUE(idle.endsOnMessage);
}

} // namespace
