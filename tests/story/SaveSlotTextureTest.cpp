// A listed save's screenshot in a slot texture on the null device: the slot's
// import target holds the picture afterwards and the entry keeps no pixels;
// a slot outside 0..3, a missing file and a broken file each fail with their
// message.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/RenderCore.h"
#include "render/textures/ProcScreenShot.h"
#include "render/textures/TextureManager.h"
#include "story/SaveSlotList.h"
#include "tests/render/FrameDoubles.h"
#include "tests/render/ShaderFixture.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/SaveWriter.h"

using namespace framedoubles;

namespace {

// Starts the renderer with doubles for its services and lists one written save. The assertions in
// SetUp are fatal, and a fatal failure there keeps the test body from running, so the tests may
// use entry 0 without checking it.
struct SaveSlotTextureTest : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(fixture.start());
        render().setFrameServices(&services);
        render().setStillFrameRenderer(&stillFrames);
        ASSERT_TRUE(render().allocate_device());
        packwriter::SaveFile save;
        // Width and height differ, so a picture imported with its sides swapped would be noticed.
        save.jpeg = packwriter::gradientJpeg(40, 30);
        save.body = std::vector<uint8_t>(1200, 3);
        save.mode = packwriter::BlockMode::Stored;
        save.title = u"slot";
        dir.write("save/one.jpg", packwriter::buildSaveFile(save));
        ASSERT_TRUE(scanSaveFolder(list, dir.file("save")));
        ASSERT_EQ(list.count(), 1);
    }

    RenderCore& render() { return fixture.render; }
    // Finds the import target by its texture name, so index 2 looks up "procsavescreenshot2". The
    // cast to a reference throws std::bad_cast when the texture has another type, which fails the
    // test instead of handing on a null pointer.
    ProcScreenShotImport& slot(int index)
    {
        const std::string name = "procsavescreenshot" + std::to_string(index);
        return dynamic_cast<ProcScreenShotImport&>(*render().textures().lookup(name, 0, true));
    }

    // Must stay above the two doubles: members are initialised in the order of declaration, and
    // both take the fixture's video control. Destruction runs the other way round, so the doubles
    // go before the fixture they refer to.
    shadertest::ShaderFixture fixture;
    DoubleServices services{*fixture.video.control};
    DoubleStillFrames stillFrames{*fixture.video.control};
    testsupport::TempDir dir;
    SaveSlotList list;
};

TEST_F(SaveSlotTextureTest, TheScreenshotGoesIntoTheSlotAndTheEntryKeepsNoPixels)
{
    SaveSlotEntry& entry = *list.at(0);
    // The same entry fills one slot after the other. Since it holds no pixels after a round, the
    // next round has to get the picture from the file again.
    for (int index = 0; index < SaveSlotList::SlotCount; ++index) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(mapSaveSlotTexture(entry, index, render()));
        EXPECT_EQ(slot(index).image.width, 40);
        EXPECT_EQ(slot(index).image.height, 30);
        EXPECT_TRUE(slot(index).hasTexture());
        EXPECT_EQ(entry.header.screenshot.pixels(), nullptr);
        EXPECT_EQ(entry.header.title, u"slot");
    }
}

TEST_F(SaveSlotTextureTest, BadSlotsMissingAndBrokenFilesFailWithTheirMessage)
{
    SaveSlotEntry& entry = *list.at(0);
    const testsupport::LogWatch watch;
    // The valid slots are 0 to 3, so 4 and -1 are the nearest values outside on either side. The
    // file is still good here, so the refusal comes from the slot number alone.
    EXPECT_FALSE(mapSaveSlotTexture(entry, 4, render()));
    EXPECT_TRUE(watch.asError("Can't initialize save image texture 4"));
    EXPECT_FALSE(mapSaveSlotTexture(entry, -1, render()));
    EXPECT_TRUE(watch.asError("Can't initialize save image texture -1"));
    EXPECT_EQ(entry.header.screenshot.pixels(), nullptr);

    // The file is replaced after the scan, so the entry still carries the title and path of the
    // good save. Mapping has to cope with a file that changed since it was listed.
    dir.write("save/one.jpg", std::vector<uint8_t>(1500, 9));
    EXPECT_FALSE(mapSaveSlotTexture(entry, 0, render()));
    EXPECT_TRUE(watch.asError("Can't read save file header [" + entry.path + "]"));
    // No mapping has succeeded in this test, so slot 0 must still be without a texture after the
    // failed read.
    EXPECT_FALSE(slot(0).hasTexture());

    // With the file deleted, the failure moves from reading the header to opening the file, and
    // the message changes with it.
    std::remove(entry.path.c_str());
    EXPECT_FALSE(mapSaveSlotTexture(entry, 1, render()));
    EXPECT_TRUE(watch.asError("Can't open save file [" + entry.path + "]"));
}

} // namespace
