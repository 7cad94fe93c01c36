// The render core's start-up and frame over the video device.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

#include "render/RenderCore.h"
#include "render/SystemTextures.h"
#include "render/textures/DXTextureHandler.h"
#include "render/textures/ProcScreenShot.h"
#include "render/textures/ProcTexMap.h"
#include "render/textures/TextureManager.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/render/VideoFixture.h"
#include "tests/support/LogWatch.h"

using namespace videotest;

// Starts a render core on the null device and checks what it leaves behind after a plain start,
// after a device that cannot be made again, and with a texture registered early. Where both are
// called, initialize comes before allocate_device. The call log and the texture manager tell what
// happened, while a fatal device loss is reported through the video system's hooks.
TEST(RenderCore, StartUpWithoutASplashImageShowsNothingAndDrawsFrames)
{
    VideoFixture fixture;
    ASSERT_TRUE(fixture.start());
    StillFrameSystem stillFrames;
    RenderCore render(fixture.video, stillFrames);
    ASSERT_TRUE(render.initialize());
    ASSERT_TRUE(render.allocate_device());
    // Start-up calls are dropped, so the counts below belong to the splash and the frame alone.
    fixture.control->clearLog();
    EXPECT_TRUE(render.showSplash());
    EXPECT_EQ(fixture.control->callCount("Present"), 0u);

    EXPECT_TRUE(render.renderFrame());
    EXPECT_EQ(fixture.control->callCount("Clear"), 1u);
    EXPECT_TRUE(fixture.video.device().present());
}

TEST(RenderCore, DeviceThatCannotBeCreatedEndsTheGame)
{
    VideoFixture fixture;
    ASSERT_TRUE(fixture.start());
    StillFrameSystem stillFrames;
    RenderCore render(fixture.video, stillFrames);
    ASSERT_TRUE(render.initialize());
    int exitCode = -1;
    // The hook only notes the failure, so the test process lives on to check it.
    fixture.video.hooks.criticalFailure = [&] { exitCode = 1; };
    fixture.video.hooks.releaseDeviceObjects = [&] { render.deallocate_device(); };

    // The device is lost and neither the requested nor the safe settings work again.
    fixture.control->loseDevices();
    fixture.control->allowRecreate();
    // The count of two covers both attempts; with one, the second would succeed.
    fixture.control->failCall("CreateDevice", 2);
    testsupport::LogWatch log;
    int frames = 0;
    // Bounded, so a failure that never reaches the hook ends in a failed check instead of a hang.
    while (exitCode < 0 && frames < 10) {
        render.renderFrame();
        fixture.video.device().present();
        ++frames;
    }
    EXPECT_EQ(exitCode, 1);
    EXPECT_LT(frames, 10);
    EXPECT_EQ(fixture.video.device().state(), VideoDeviceState::Failed);
    EXPECT_FALSE(fixture.video.hasDevice());
    EXPECT_FALSE(render.deviceObjectsAllocated());
    EXPECT_TRUE(log.saw("Critical D3D error: Can't create D3D Device"));
}

TEST(RenderCore, ATextureRegisteredBeforeTheStartLeavesTheRenderTargetsRegistered)
{
    VideoFixture fixture;
    ASSERT_TRUE(fixture.start());
    StillFrameSystem stillFrames;
    RenderCore render(fixture.video, stillFrames);
    // A texture the manager holds before the render core starts, as one
    // loaded before the first start or kept from an earlier one.
    auto white = std::make_unique<ProcWhiteMap>(render.textures());
    // Taken before the move, which leaves white null.
    const DXTextureHandler* early = white.get();
    ASSERT_TRUE(render.textures().insert(std::move(white)));
    ASSERT_TRUE(render.initialize());
    ASSERT_TRUE(render.allocate_device());
    // The start has to keep the early texture under its name, not put a second one in its place.
    EXPECT_EQ(render.textures().lookup("procwhitemap", 0, true), early);
    for (const std::size_t slot : {SystemTextures::ProcSaveScreenshot, SystemTextures::ProcSHADOW1})
        EXPECT_NE(render.systemTextures()[slot].handler, nullptr) << slot;
    EXPECT_NE(dynamic_cast<ProcScreenShotExport*>(render.systemTextures()[SystemTextures::ProcSaveScreenshot].handler),
              nullptr);
}
