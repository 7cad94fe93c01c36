// The adapter enumeration and the resolution list built from it.

#include <gtest/gtest.h>

#include "tests/render/VideoFixture.h"
#include "tests/support/LogWatch.h"

using namespace videotest;

namespace {

// Copies the entries' texts out in list order, so a test can compare contents and order at once.
// The cast is there because device() is not callable on a const system; the list is only read.
std::vector<std::string> texts(const VideoSystem& video)
{
    std::vector<std::string> out;
    for (const ResolutionRecord& record : const_cast<VideoSystem&>(video).device().resolutions())
        out.emplace_back(record.text);
    return out;
}

// The first device record of an adapter is the hardware one; the tests below find the reference
// device at index 1 and the software device at index 2. The result points into the enumeration and
// lasts no longer than it.
const DeviceRecord& hal(VideoSystem& video, int adapterIndex = 0)
{
    return video.device().enumeration().adapters[static_cast<std::size_t>(adapterIndex)].devices[0];
}

} // namespace

TEST(ResolutionList, ModesBelowTheMinimumAreDroppedAndRatesShareOneEntry)
{
    VideoFixture fixture(null::Config{{adapter("Null", {mode(640, 400), mode(800, 600), mode(1024, 768, 60),
                                                         mode(1024, 768, 75), mode(1024, 768, 60)})}});
    ASSERT_TRUE(fixture.start());

    EXPECT_EQ(texts(fixture.video), (std::vector<std::string>{"800x600", "1024x768"}));
    // The duplicate 60 Hz mode is listed once; both rates give combos.
    const auto& modes = fixture.video.device().enumeration().adapters[0].displayModes;
    // The three are 800x600 and 1024x768 at 60 and at 75 Hz. Rates are kept apart here, while the
    // resolution list folds them into one entry.
    EXPECT_EQ(modes.size(), 3u);
    int combos1024 = 0;
    for (const DeviceCombo& combo : hal(fixture.video).combos) {
        // Fixing one back-buffer format and leaving out windowed combos makes the refresh rate the
        // only difference between those counted.
        if (combo.mode.width == 1024 && !combo.windowed && combo.backBufferFormat == gfx::Format::X8R8G8B8)
            ++combos1024;
    }
    EXPECT_EQ(combos1024, 2);
}

TEST(ResolutionList, SecondAdapterEntriesCarryTheOrdinal)
{
    VideoFixture fixture(null::Config{{adapter("First", {mode(1024, 768), mode(800, 600)}),
                                       adapter("Second", {mode(1024, 768)})}});
    ASSERT_TRUE(fixture.start());

    // The prefix is the adapter's index plus one, so adapter 1 reads "2) "; entries of the first
    // adapter carry none.
    EXPECT_EQ(texts(fixture.video), (std::vector<std::string>{"800x600", "1024x768", "2) 1024x768"}));
    const auto list = fixture.video.device().resolutions();
    EXPECT_EQ(list[2].adapter, 1);
    // The size occurs at index 1 and, for the second adapter, at index 2; the search gives the
    // first. A size not in the list gives -1.
    EXPECT_EQ(fixture.video.device().findResolution(1024, 768), 1);
    EXPECT_EQ(fixture.video.device().findResolution(1152, 864), -1);
}

TEST(ResolutionList, OrderSortsOnlyWhereAllKeysAgree)
{
    // 1280x720 against 1024x768: wider but lower, so the two keep their order.
    VideoFixture fixture(null::Config{{adapter("Null", {mode(1280, 1024), mode(1280, 720), mode(1024, 768)})}});
    ASSERT_TRUE(fixture.start());
    // 1280x1024 is at least as large as both others in width and height, so it moves from first to
    // last. The other two have no order between them and stay as they were given.
    EXPECT_EQ(texts(fixture.video), (std::vector<std::string>{"1280x720", "1024x768", "1280x1024"}));
}

TEST(ResolutionList, UnavailableReferenceDeviceGetsUncheckedCombos)
{
    null::AdapterConfig config = adapter("Null", {mode(800, 600)});
    config.refCaps = gfx::Result::NotAvailable;
    VideoFixture fixture(null::Config{{config}});
    // Must exist before start(), because the message is written during the enumeration.
    testsupport::LogWatch log;
    ASSERT_TRUE(fixture.start());

    const DeviceRecord& ref = fixture.video.device().enumeration().adapters[0].devices[1];
    // Without this check an empty list would let the loop pass without testing anything.
    ASSERT_FALSE(ref.combos.empty());
    for (const DeviceCombo& combo : ref.combos) {
        // No capabilities could be read, so the combos carry fixed fallbacks: one depth format,
        // one multisample entry with a single quality level, the default interval and no vertex
        // processing.
        EXPECT_EQ(combo.depthStencilFormats, std::vector<gfx::Format>{gfx::Format::D16});
        ASSERT_EQ(combo.multiSamples.size(), 1u);
        EXPECT_EQ(combo.multiSamples[0].type, 0u);
        EXPECT_EQ(combo.multiSamples[0].qualityLevels, 1u);
        EXPECT_TRUE(combo.vertexProcessingTypes.empty());
        EXPECT_EQ(combo.presentIntervals, std::vector<uint32_t>{gfx::present::INTERVAL_DEFAULT});
    }
    // The 2 is the Direct3D device type of the reference device, not its index in the records,
    // which is 1.
    EXPECT_TRUE(log.saw("Can't get device(0,2) [REF] caps: This device does not support the queried technique"));
}

TEST(ResolutionList, InvalidDeviceIsMarkedUnusable)
{
    null::AdapterConfig config = adapter("Null", {mode(800, 600)});
    // This result is treated more strictly than the NotAvailable of the reference device: the
    // record keeps its place, but gets the ordinal -1 and no combos.
    config.swCaps = gfx::Result::InvalidDevice;
    VideoFixture fixture(null::Config{{config}});
    ASSERT_TRUE(fixture.start());
    const DeviceRecord& sw = fixture.video.device().enumeration().adapters[0].devices[2];
    EXPECT_EQ(sw.adapterOrdinal, -1);
    EXPECT_TRUE(sw.combos.empty());
}

TEST(ResolutionList, CombosListWhatTheDeviceOffers)
{
    VideoFixture fixture(null::Config{{adapter("Null", {mode(800, 600)})}});
    ASSERT_TRUE(fixture.start());
    const DeviceRecord& device = hal(fixture.video);
    ASSERT_FALSE(device.combos.empty());
    for (const DeviceCombo& combo : device.combos) {
        // Hardware transform and a pure device: every vertex-processing type.
        EXPECT_EQ(combo.vertexProcessingTypes, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
        // The selection asks for 16 depth bits: D15S1 never qualifies.
        for (const gfx::Format format : combo.depthStencilFormats)
            EXPECT_NE(format, gfx::Format::D15S1);
        // Presenting at every second refresh is offered to fullscreen combos alone, so its
        // presence has to match the combo's mode exactly.
        const bool hasTwo = std::find(combo.presentIntervals.begin(), combo.presentIntervals.end(),
                                      gfx::present::INTERVAL_TWO) != combo.presentIntervals.end();
        EXPECT_EQ(hasTwo, !combo.windowed);
        EXPECT_EQ(combo.presentIntervals[0], gfx::present::INTERVAL_IMMEDIATE);
    }
}

TEST(ResolutionList, NoAdapterFailsWithTheMessages)
{
    // A layer that works but reports no adapter. The failure passes up through the steps and each
    // logs its own message, so all three are expected from one start.
    VideoFixture fixture(null::Config{});
    testsupport::LogWatch log;
    EXPECT_FALSE(fixture.start());
    EXPECT_TRUE(log.saw("Can't find valid video adapters for game render"));
    EXPECT_TRUE(log.saw("Can't enumerate video adapter modes"));
    EXPECT_TRUE(log.saw("Can't find valid resolutions for this render device"));
}

TEST(ResolutionList, MissingLayerCannotEnumerate)
{
    VideoFixture fixture;
    testsupport::LogWatch log;
    // A null runtime replaces the layer before anything is enumerated, so the search fails at
    // initialisation and leaves the device in the Failed state.
    fixture.video.loadRuntime(nullptr);
    EXPECT_FALSE(fixture.video.findResolutions());
    EXPECT_TRUE(log.saw("DirectX9 not present on this PC"));
    EXPECT_TRUE(log.saw("Can't initialize DirectX9"));
    EXPECT_EQ(fixture.video.device().state(), VideoDeviceState::Failed);
}
