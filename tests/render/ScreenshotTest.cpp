// The save-game pictures on the null device: the export target made at the
// first capture and its size, a capture decoded into an image in the
// screenshot camera mode and back, a capture without a view, and the import
// slots' images across a device loss.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ImageBuffer.h"
#include "render/RenderCore.h"
#include "render/VideoSystem.h"
#include "render/textures/ProcScreenShot.h"
#include "tests/render/FrameDoubles.h"
#include "tests/render/ShaderFixture.h"
#include "tests/support/LogWatch.h"

using namespace framedoubles;

namespace {

struct ScreenshotTest : ::testing::Test {
    // The services and the still-frame renderer go in after the core starts and before the device
    // is allocated. A fatal failure here makes GoogleTest skip the test body.
    void SetUp() override
    {
        ASSERT_TRUE(fixture.start());
        render().setFrameServices(&services);
        render().setStillFrameRenderer(&stillFrames);
        ASSERT_TRUE(render().allocate_device());
    }

    RenderCore& render() { return fixture.render; }
    null::Control& control() { return *fixture.video.control; }
    ProcScreenShotExport& exporter()
    {
        // Looks the handler up on each call, so it stays right after a device is allocated again.
        // Casting a reference throws on a handler of another type, where a pointer cast would give
        // null.
        return dynamic_cast<ProcScreenShotExport&>(*render().systemTextures()[SystemTextures::ProcSaveScreenshot].handler);
    }
    ProcScreenShotImport& slot(int index)
    {
        // Slot 2, for example, is the texture named "procsavescreenshot2".
        const std::string name = "procsavescreenshot" + std::to_string(index);
        return dynamic_cast<ProcScreenShotImport&>(*render().textures().lookup(name, 0, true));
    }

    shadertest::ShaderFixture fixture;
    // Both doubles write to the fixture's control, so they have to be declared after the fixture.
    // Sharing one log also lets a test check the order of calls across them.
    DoubleServices services{*fixture.video.control};
    DoubleStillFrames stillFrames{*fixture.video.control};
};

// A small image of 3-byte pixels, each (blue, green, red) = (i, 2i, 3i).
ImageBuffer smallImage(int width, int height)
{
    ImageBuffer image;
    // setSize() takes the height before the width, the reverse of this function's own parameters.
    image.setSize(false, height, width);
    for (int i = 0; i < width * height; ++i) {
        // The casts keep the low byte only, so 3i wraps from i = 86 on. The 4x2 image used below
        // ends at i = 7 and stays within 21.
        image.pixels()[i * 3] = static_cast<uint8_t>(i);
        image.pixels()[i * 3 + 1] = static_cast<uint8_t>(2 * i);
        image.pixels()[i * 3 + 2] = static_cast<uint8_t>(3 * i);
    }
    image.rebuildHeader();
    return image;
}

} // namespace

TEST_F(ScreenshotTest, TheExportTargetIsMadeAtTheFirstCaptureThreeHundredTwentyByTwoHundredFortyAndOnce)
{
    // The device allocation leaves it to the first capture, as it does after a device loss.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_FALSE(exporter().hasTexture());
        // Cleared before each capture, so the counts belong to that capture alone: one creation
        // for the first, none for the second, which reuses the target.
        control().clearLog();
        ImageBuffer picture;
        ASSERT_TRUE(exporter().capture(picture, false));
        EXPECT_EQ(control().callCount("CreateTexture"), 1u);
        ASSERT_TRUE(exporter().hasTexture());
        EXPECT_EQ(exporter().width, 320);
        EXPECT_EQ(exporter().height, 240);
        EXPECT_EQ(picture.width, 320);
        control().clearLog();
        ASSERT_TRUE(exporter().capture(picture, false));
        EXPECT_EQ(control().callCount("CreateTexture"), 0u);
        // Dropping the device takes the target's texture with it, so the second round and the
        // check after the loop start from an empty target again.
        render().deallocate_device();
        ASSERT_TRUE(render().allocate_device());
    }
    // Makes the target without a capture, so that the direct allocate() below meets an existing
    // texture and is refused.
    ASSERT_TRUE(exporter().makeForDraw());
    testsupport::LogWatch watch;
    EXPECT_FALSE(exporter().allocate());
    EXPECT_TRUE(watch.saw("Can't twice allocate procsavescreenshot texture"));
}

TEST_F(ScreenshotTest, AnExportTargetThatCannotBeMadeReportsAsAFailedAllocationAndTheCaptureFails)
{
    // Refuses as many creations as the longest ladder makes, so no smaller target can be had
    // either. Any refusals left over are cleared before the next capture.
    control().failCall("CreateTexture", 7);
    testsupport::LogWatch watch;
    ImageBuffer picture;
    EXPECT_FALSE(exporter().capture(picture, false));
    // The three messages that follow come from the target, from its allocation as a handler and
    // from the capture, each reporting the same failure.
    EXPECT_FALSE(exporter().hasTexture());
    EXPECT_TRUE(watch.saw("Cant allocate procedure texture [procsavescreenshot]"));
    EXPECT_TRUE(watch.saw("Can't allocate texture handler [procsavescreenshot]"));
    EXPECT_TRUE(watch.saw("Can't save screen shoot to file in memory"));
    // Unlike the mirror, the export target does not remember a refusal, so a working device is
    // enough for the next capture to succeed.
    control().failCall("CreateTexture", 0);
    // The next capture tries again.
    EXPECT_TRUE(exporter().capture(picture, false));
    EXPECT_TRUE(exporter().hasTexture());
}

TEST_F(ScreenshotTest, ACaptureIsAPngDecodedIntoTheImageWithTheCameraModeRestored)
{
    fixture.video.video.frameClear.background = 0x336699;
    // Any mode other than the screenshot's 10 would do; a distinct value shows that the capture
    // puts back the mode it found.
    services.mode = 1;
    ImageBuffer picture;
    control().clearLog();
    ASSERT_TRUE(exporter().capture(picture, false));
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 240);
    ASSERT_EQ(picture.bytesPerPixel, 3);
    // Cleared to the scene's colour: blue, green, red.
    EXPECT_EQ(picture.pixels()[0], 0x99);
    EXPECT_EQ(picture.pixels()[1], 0x66);
    EXPECT_EQ(picture.pixels()[2], 0x33);
    // The screenshot mode has to be set before the camera is updated and drawn. The field of view
    // is set a second time after the old mode returns, so it applies to that mode as well.
    const std::vector<std::string> expected = {"Services.setCameraMode(10)", "Camera.setFov(-1)", "Camera.update",
                                               "Camera.render(2)", "Services.setCameraMode(1)",
                                               "Camera.setFov(-1)"};
    // The StillFrames prefix is let through although none is expected, so a still frame drawn
    // beside the camera view would break the comparison.
    EXPECT_EQ(filtered(control().log(), {"Services.", "Camera.", "StillFrames."}), expected);
    EXPECT_EQ(services.mode, 1);

    // Under a camera stack the game's own mode comes back, not Player, which
    // would stay in force after the stack ends.
    services.stackRunning = true;
    control().clearLog();
    ASSERT_TRUE(exporter().capture(picture, false));
    EXPECT_EQ(filtered(control().log(), {"Services."}),
              (std::vector<std::string>{"Services.setCameraMode(10)", "Services.setCameraMode(1)"}));
    EXPECT_EQ(services.mode, 1);
}

TEST_F(ScreenshotTest, ACaptureWithoutAViewClearsThePictureAndDrawsTheOverlay)
{
    fixture.video.video.frameClear.background = 0x102030;
    ImageBuffer first;
    // Leaves a picture of another colour in the target first, so the colours checked in the loop
    // prove that each capture clears it again.
    ASSERT_TRUE(exporter().capture(first, false));
    // The two ways to have no view: no camera at all, and a camera that exists while the game is
    // loading. In both the still-frame renderer draws and the camera does not.
    for (bool loading : {false, true}) {
        services.hasCamera = loading;
        services.isLoading = loading;
        fixture.video.video.frameClear.background = loading ? 0x0000FF : 0x00FF00;
        control().clearLog();
        ImageBuffer picture;
        EXPECT_TRUE(exporter().capture(picture, false));
        EXPECT_TRUE(control().logged("StillFrames.render"));
        EXPECT_FALSE(control().logged("Camera.render(2)"));
        ASSERT_EQ(picture.width, 320);
        // The first byte of a pixel is blue and the second green, so the background 0x0000FF gives
        // 0xFF here and 0x00FF00 gives 0.
        EXPECT_EQ(picture.pixels()[0], loading ? 0xFF : 0x00);
        EXPECT_EQ(picture.pixels()[1], loading ? 0x00 : 0xFF);
    }
}

TEST_F(ScreenshotTest, AnEmptyImageReleasesTheSlotAndAPictureReturnsAfterADeviceLoss)
{
    ProcScreenShotImport& target = slot(2);
    ImageBuffer empty;
    // Releasing a slot that holds nothing counts as success, so a caller may clear a slot without
    // asking whether it is filled.
    EXPECT_TRUE(target.setImage(empty));
    EXPECT_FALSE(target.hasTexture());

    const ImageBuffer picture = smallImage(4, 2);
    ASSERT_TRUE(target.setImage(picture));
    ASSERT_TRUE(target.hasTexture());
    EXPECT_EQ(target.width, 4);
    EXPECT_EQ(target.height, 2);
    EXPECT_TRUE(target.setImage(empty));
    EXPECT_FALSE(target.hasTexture());

    // A slot shown on a screen is held by a reference; a new device makes it again.
    ASSERT_TRUE(target.setImage(picture));
    // The reference makes the slot part of what allocate_device() brings back; it is released at
    // the end of the test.
    TextureHandlerRef shown;
    shown.set("procsavescreenshot2", 0, 0, 0);
    ASSERT_TRUE(shown.allocate(render().textures(), fixture.video.video.settingsInForce(), 0, false));
    render().deallocate_device();
    EXPECT_FALSE(target.hasTexture());
    ASSERT_TRUE(render().allocate_device());
    // setImage() is not called again after the loss, so the slot restores its picture by itself,
    // at the old width of 4.
    EXPECT_TRUE(target.hasTexture());
    EXPECT_EQ(target.width, 4);
    shown.release(render().textures(), false);
}
